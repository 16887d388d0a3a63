// The native record of one plug-in instance, attached to its TLPlugin object.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "binding/java_classes.h"
#include "binding/java_runtime.h"
#include "hosting/npapi.h"

// Made zeroed by the module-initialisation request; owns the NPP_t, the
// plug-in table and the window description. The host table is shared by
// every record and outlives them all (see netscape_funcs.h).
struct PluginRecord {
    NPP instance;
    NPPluginFuncs *pluginFuncs;
    NPNetscapeFuncs *browserFuncs;
    HMODULE module;       // one load of the module; null when loading failed
    NPWindow *npWindow;   // the current window description
    int32_t windowSet;    // 1 once a window request has succeeded
    HWND parentWindow;    // the host window the current child was made in
    HWND childWindow;     // the last child window made for the plug-in
};
static_assert(sizeof(PluginRecord) == 32, "PluginRecord is eight words");

// The PluginRecord that a TLPlugin object's nativeRecord names, or null.
inline PluginRecord *pluginRecordOf(JavaHandle *plugin)
{
    if (!plugin)
        return nullptr;
    return reinterpret_cast<PluginRecord *>(static_cast<intptr_t>(javaField(plugin, TLPlugin_nativeRecord)));
}
