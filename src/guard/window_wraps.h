// Window procedures of plug-in code entered through wrappers of the
// library's own, so that a fault in one ends inside the callback it belongs
// to (the message answered as the default procedure would, the module
// quarantined) instead of unwinding across the platform's callback frames.
// Windows are wrapped where the service thread makes them (a thread-local
// hook sees every creation, before the first message) and again after each
// plug-in call, which may have subclassed a window or subclassed it anew.
#pragma once
#include <windows.h>

// Starts watching the windows that the calling thread makes; null when the
// hook cannot be installed (plug-in windows then run unwrapped, under the
// loop's guard alone).
HHOOK watchThreadWindows();
// Stops it; null is ignored.
void stopWatchingThreadWindows(HHOOK hook);

// Wraps the window when its procedure, read with the window's own character
// set, is code of a plug-in module that is not quarantined and no wrapper
// of ours covers it yet. Windows of other threads are left alone.
void wrapPluginWindow(HWND window);
// Runs wrapPluginWindow over every window the calling thread watches whose
// procedure changed since it was last looked at.
void wrapChangedWindows();

// True when the procedure value is one of our wrappers; its module is then
// the one whose code the wrapper calls (null when it calls none).
bool isWindowWrapper(LONG_PTR procedure, HMODULE *module);

// Puts back, on every window of the process whose procedure is code of the
// module (or a wrapper of it), the procedure its class gives, or the default
// one when that too is the module's; wrappers of the module call nothing of
// it again. Message-only windows and Unicode windows are included.
void silenceModuleWindows(HMODULE module);
