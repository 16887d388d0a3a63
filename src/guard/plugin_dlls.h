// The DLLs that plug-ins bring: the loader's notification of every newly
// mapped DLL tells which were first mapped while a plug-in module loaded or
// one of its calls ran, so that their imports are rewritten like the
// plug-in's (before their DLL entry runs) and a fault in one of the
// plug-in's own is contained as the plug-in's (plugin_modules.h says which
// DLLs are its own).
#pragma once
#include <windows.h>

// Around the library's load of a plug-in module on the calling thread: the
// DLLs mapped meanwhile (the module's imports, and what its DLL entry
// loads) are the module's; null when the load failed. The first begin
// registers the notification; where the platform offers none, DLLs are
// nobody's, as before.
void beginPluginLoad();
void endPluginLoad(HMODULE module);
// Removes the notification, when the library is unloaded from a process
// that goes on (from its DLL entry, under the loader's lock).
void stopWatchingPluginDlls();
