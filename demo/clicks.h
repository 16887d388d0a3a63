// Left-button clicks on the plug-in's window, made through the platform's
// input as a click of the mouse is.
#pragma once
#include <windows.h>

struct Click {
    int x, y;   // in the plug-in window's client area
    long atMs;  // after the stream has been delivered
};

// Parses "X,Y" or "X,Y@MS" with X and Y from 0 on; false for anything else.
bool parseClick(const char *text, Click *click);
// Puts the pointer on the point of the plug-in's window in the host window, which comes to the front, and presses and
// releases the left button there; screen receives the point on the screen.
// False when there is no such window or the input is not taken.
bool sendClick(HWND hostWindow, const Click &click, POINT *screen);
