// The silencing of a module whose last load the library releases: no
// window is left running code that is about to be unmapped. (A quarantine
// needs no such step: the wrappers of its windows pass over its procedures,
// and the loop kills its timers when they next fire.)
#pragma once
#include <windows.h>

// Before the library releases its last load of a module: every window whose
// procedure lies in the module outside any wrapper gets back the procedure
// its class gives, or the default one, so that no message reaches unmapped
// code; wrapped windows pass over the module's links once it is gone. Runs
// on the thread that owns the windows, while the module is still loaded.
void releasePluginModuleWindows(HMODULE module);
