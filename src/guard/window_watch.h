// The watch over the windows of a service thread, for the code that the
// library did not patch: a thread-local hook wraps the windows the thread
// makes before their first message, and after each request the windows made
// during it and the child windows handed to plug-ins are looked at again.
// Nothing walks every window the thread has.
#pragma once
#include <windows.h>

struct ThreadWatch {
    HHOOK creations; // null when the hook could not be installed
    HWND probe;      // the window that answers what the platform makes of a procedure value
};

// Makes the calling thread a service thread and starts watching the windows
// it makes. What cannot be set up is left null: plug-in windows then run
// unwrapped, under the loop's guard alone.
void watchThreadWindows(ThreadWatch *watch);
// Ends it, on the same thread.
void stopWatchingThreadWindows(ThreadWatch *watch);

// The child window handed to a plug-in, looked at after every request of
// the calling thread while it lives.
void watchHandedWindow(HWND window);
// After a request: the windows the thread made since the last look and the
// handed windows are wrapped where unpatched code put plug-in code on them.
void lookAgainAfterRequest();
