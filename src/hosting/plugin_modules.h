// The plug-in modules that the library has loaded, and the quarantine of a
// module whose code has faulted: its calls run under the guard, and once one
// of them faults the module is never called again.
#pragma once
#include <windows.h>

#include "guard/guard.h"
#include "hosting/plugin_record.h"

// Notes a module that a REQ_INIT_MODULE loaded, so that a fault in the
// message loop can be placed in it. Loading it again notes nothing new.
void rememberPluginModule(HMODULE module);
// True for a module noted by rememberPluginModule; false for null.
bool isPluginModule(HMODULE module);
// True once the module has faulted; false for null and for any other module.
bool pluginModuleQuarantined(HMODULE module);
// Marks the module as never to be called again, and puts the procedure of
// every window of this process that runs the module's code back to the
// default one, so that no message reaches that code either. A null module is
// ignored.
void quarantinePluginModule(HMODULE module);

// The entry as the caller may use it: null once the record's module is
// quarantined, so that the request ends as it does for an entry that the
// plug-in never offered.
template <typename Entry> Entry pluginEntry(const PluginRecord *record, Entry entry)
{
    return pluginModuleQuarantined(record->module) ? nullptr : entry;
}

// Runs body, a call into the module's code, under the guard. True when it
// returned; false when an exception that the plug-in did not handle ended
// it, and the module is then quarantined. The fault is the module's wherever
// the faulting instruction lies: inside its call, a system function handed a
// bad pointer or a Java method called back from a host service runs on its
// behalf.
template <typename Body> bool callPlugin(HMODULE module, Body &&body)
{
    if (guardCall(guardTakeAll, nullptr, nullptr, body))
        return true;
    quarantinePluginModule(module);
    return false;
}
