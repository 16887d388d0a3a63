// The quarantine of a plug-in module whose code has faulted, and the
// silencing of a module whose last load the library releases: from then on
// neither the library nor its loop calls any of its code.
#pragma once
#include <windows.h>

// Marks the module as never to be called again and puts the procedure of
// every window of this process that runs its code back to the one its class
// gives (or the default one). Its timers are killed by the loop when they
// next fire. A null module, or one that is no plug-in, is ignored.
void quarantinePluginModule(HMODULE module);

// Before the library releases its last load of a module: every window whose
// procedure lies in the module gets back the procedure it was made with, or
// the default one, so that no message reaches unmapped code. Runs on the
// thread that owns the windows, while the module is still loaded.
void releasePluginModuleWindows(HMODULE module);
