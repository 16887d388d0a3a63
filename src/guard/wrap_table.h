// The record of the wrapper that is on top of each wrapped window, found by
// the window's handle without a walk of all records. The caller serialises
// every access (the wrap files hold WrapsLock of wrap_records.h, shared for
// finds).
#pragma once
#include <windows.h>

struct WindowWrap;

// The window's wrap, or null.
WindowWrap *wrapTableFind(HWND window);
// Makes `wrap` the window's. False when the table cannot grow: the window
// then runs its wrapper, whose chain only its thunk reaches.
bool wrapTableSet(HWND window, WindowWrap *wrap);
// Forgets the window's wrap when it is `wrap`.
void wrapTableRemove(HWND window, const WindowWrap *wrap);
