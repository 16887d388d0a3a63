// The service window: a hidden window owned by one Java thread, whose message
// loop runs every call into plug-in code.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "binding/java_runtime.h"

// The current service window; 0 before nativeInitialize or when it could not
// be made. Never reset, not even when the loop ends and the window goes.
extern HWND ServiceWindow;

int32_t nativeInitialize(JavaHandle *self);
int32_t nativeHandleEvents(JavaHandle *self);
int32_t nativeServiceCheck(JavaHandle *self);

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
