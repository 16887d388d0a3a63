// The service loop's watch over plug-in code on its thread: the windows the
// thread makes (wrapped where they run plug-in code), and the timer
// messages whose procedures are plug-in code, which the loop calls itself
// under the guard rather than dispatching them (the platform swallows
// faults in dispatched timer procedures).
#pragma once
#include <windows.h>

#include "guard/window_watch.h"

struct LoopWatch {
    ThreadWatch windows; // the thread's windows
    HWND ansiProbe;    // two windows of ours that turn the platform's procedure handles into addresses
    HWND unicodeProbe;
};

// Starts the watch on the calling thread. What cannot be set up is left
// null, and the loop runs without that part.
void startLoopWatch(LoopWatch *watch);
// Ends it, on the same thread.
void endLoopWatch(LoopWatch *watch);

// For a WM_TIMER message that names a timer procedure: true when the loop
// is done with it: the procedure, plug-in code, was called under the guard;
// or it lies in a quarantined module or where a released plug-in module lay,
// and the timer was killed; or the lParam names no code at all, and the
// message was dropped, no timer killed. False for every other message, which
// is dispatched as usual.
bool runPluginTimer(const LoopWatch *watch, const MSG *message);
