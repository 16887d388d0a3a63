// The library's entry procedure: what happens when a process loads and
// unloads it. The C runtime calls it after its own start-up on attach and
// before its own shutdown on detach.
#include "binding/library_instance.h"
#include "discovery/plugin_registry.h"
#include "guard/plugin_dlls.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        LibraryInstance = instance;
    } else if (reason == DLL_PROCESS_DETACH) {
        releasePluginList();
        // Unloaded from a process that goes on: the loader must not call
        // into the unmapped image at the next DLL it maps.
        if (!reserved)
            stopWatchingPluginDlls();
    }
    // Loading never fails on the library's account.
    return TRUE;
}
