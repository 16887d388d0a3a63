// Running the chain of links under a wrapper, for the wrap files: the body
// of every wrapper (wrapEntry, declared in wrap_records.h because each thunk
// holds its address) and CallWindowProc's calls of a link (wrap_answers.cpp)
// both come here. Includes only wrap_records.h of the wrap files.
#pragma once
#include <windows.h>

#include "guard/wrap_records.h"

// Calls link `index` of the chain, passing over links whose module may not
// be called (quarantined, or its last load released) to what lay below;
// the default procedure when nothing is left. A guarded link runs as a
// plug-in call of its module; the message is in the character set
// `unicode`.
LRESULT runChain(WindowWrap *wrap, int index, bool unicode, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam);
