// The service window: a hidden window owned by one Java thread, whose message
// loop runs every call into plug-in code.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "binding/java_runtime.h"

// The current service window; 0 before nativeInitialize or when it could not
// be made. Never reset, not even when the loop ends and the window goes.
extern HWND ServiceWindow;

// Makes the ServiceWindow on the calling thread; always 1 (a failed window
// leaves ServiceWindow 0).
int32_t nativeInitialize(JavaHandle *self);
// Runs the message loop until a quit message, destroys the window; always 0.
int32_t nativeHandleEvents(JavaHandle *self);
// 1 when a ServiceWindow handle is recorded; else 0.
int32_t nativeServiceCheck(JavaHandle *self);

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
