// Left-button clicks on the plug-in's window, as the system delivers a
// click of the mouse.
#pragma once
#include <windows.h>

struct Click {
    int x, y;   // in the plug-in window's client area
    long atMs;  // after the stream has been delivered
};

// Parses "X,Y" or "X,Y@MS"; false for anything else.
bool parseClick(const char *text, Click *click);
// Presses and releases the left button at the point of the plug-in's child
// window "Plugin Window" in the host window; false when there is none or
// the messages cannot be posted.
bool sendClick(HWND hostWindow, const Click &click);
