// The library's own module instance handle, recorded when the process loads it.
#pragma once
#include <windows.h>

// Written once at process attach, before any stub can run; read when the
// service window's class and window are made.
extern HINSTANCE LibraryInstance;
