// Window procedures of plug-in code entered through wrappers of the
// library's own, so that a fault in one ends inside the callback it belongs
// to (the message answered as the default procedure would, the module
// quarantined) instead of unwinding across the platform's callback frames.
//
// A wrapped window runs one wrapper on top; the procedures that plug-ins put
// on it go under that wrapper as a chain of links, each with the module
// whose code it is. What a plug-in reads back, and what its writes answer,
// is what the platform would give without the wrapper: the library learns
// it by making the same write on a probe window of its own. Only windows
// that a service thread owns are wrapped.
//
// Defined across the wrap files, each calling only the ones named before
// it: wrap_records (the records, their thunks, wrapCounts), wrap_probe (the
// service threads and what the platform answers), wrap_windows
// (wrapPluginWindow, wrapMadeWindow), wrap_chain (running the chain under a
// wrapper), wrap_answers (the three wrapped functions) and wrap_silence
// (silenceModuleWindows). The one turn back is the thunks' jump to the
// wrapper's body in wrap_chain, which wrap_records.h declares.
#pragma once
#include <windows.h>

// Makes the calling thread a service thread: its windows may be wrapped,
// and `probe` (a window of the library's own on this thread, never sent
// anything) answers what the platform makes of a procedure value. False
// when no room is left; the thread's windows are then left alone.
bool registerServiceThread(HWND probe);
// Undoes it, on the same thread, before the probe goes.
void unregisterServiceThread();

// Wraps a window of the calling thread when its procedure, read with the
// window's own character set, is code the library guards (a plug-in
// module's, or memory of no module while a plug-in call runs) and no
// wrapper of ours is on top of it: code the library did not patch put it
// there. A window whose procedure is a quarantined module's gets the
// default procedure. Windows of other threads are left alone.
void wrapPluginWindow(HWND window);
// The same for a window being made (before its first message), which is
// also wrapped when a plug-in's call runs on the thread and its procedure
// is a thunk in memory of no module, or a runtime DLL's from outside the
// Windows folder; both are guarded as the calling module's, and every fault
// under the runtime's procedure is declined (its frames may hold its
// locks) unless the runtime is a DLL of the plug-in's own.
void wrapMadeWindow(HWND window);

// The patched imports of plug-in modules (plugin_imports.h) come here. Each
// acts as the platform's function of the character set (`unicode`) would
// for a window without our wrapper, and keeps the wrapper on top.
// `writer` is the module whose code made the call.
LONG_PTR wrappedGetProcedure(HWND window, bool unicode);
LONG_PTR wrappedSetProcedure(HWND window, LONG_PTR value, bool unicode, HMODULE writer);
LRESULT wrappedCallProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             bool unicode);

// How many wrap records are in use (live on a window, or retired because a
// plug-in may still hold their address), and the bytes taken by their pages.
struct WrapCounts {
    LONG inUse;
    SIZE_T bytes;
};
WrapCounts wrapCounts();

// Puts back, on every window of the process that runs code of the module
// outside any wrapper, the procedure its class gives, or the default one
// when that too is the module's. Wrapped windows need nothing: their
// wrappers pass over links of a module that is no longer callable.
// Message-only windows and Unicode windows are included.
void silenceModuleWindows(HMODULE module);
