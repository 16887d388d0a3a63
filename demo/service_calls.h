// What the service thread is running, as the host program sees it from
// outside the library: a hook on that thread notes every message sent to it
// (the library's requests, which name the plug-in entry they call, and the
// messages other threads send to the plug-in's windows) and every message
// its loops retrieve (WM_PAINT, WM_TIMER, input). Hooks are the platform's
// own way of watching a thread's messages; the plug-in does not see them.
#pragma once
#include <windows.h>

// Starts watching the thread; false when the hooks cannot be set.
bool watchServiceThread(DWORD threadId);
void stopWatchingServiceThread();
DWORD watchedServiceThread();

// The name of what the thread runs now or ran last ("NPP_New", "WM_PAINT"),
// null before anything. Changes on the service thread at every message, so
// that a fault's watcher can copy it with one read.
extern "C" const char *volatile ServiceThreadCall;

// True for the name of the library's request that loads a module.
bool isModuleLoad(const char *call);

// True when the thread answers a message sent to it within the time: it
// waits in its loop, so nothing it ran last is still running.
bool serviceThreadAnswers(DWORD milliseconds);
