// What the platform makes of a procedure value, for the wrap files: the
// service threads whose windows are wrapped, each with its probe window, and
// the links learnt from a write on a probe or read from a window.
// registerServiceThread and unregisterServiceThread (window_wraps.h) are
// defined in wrap_probe.cpp too. Includes only wrap_records.h of the wrap
// files.
#pragma once
#include <windows.h>

#include "guard/wrap_records.h"

// The probe of the service thread that owns the window, or null when no
// service thread owns it. Called with the lock held.
HWND serviceProbeOf(HWND window);

// What a window would read back, and which character set it would have,
// after the value is written to it through the character set: the same
// write made on the probe, whose own procedure is then put back. Nobody
// sends the probe anything, and a write of a procedure sends no message.
// Called with the lock held, which serialises the probe's use.
WrapLink learnWrite(HWND probe, LONG_PTR value, bool unicode);

// A window's procedure as it stands, read from the window itself.
WrapLink currentLink(HWND window);

// The module a procedure is guarded as: the plug-in module whose image
// holds it, or for code in memory of no module (a thunk the plug-in made)
// the plug-in module that wrote it; null for anything else.
HMODULE guardedOwner(LONG_PTR procedure, HMODULE writer);

// Whether two links are the same procedure through both character sets.
bool sameProcedure(const WrapLink &a, const WrapLink &b);
