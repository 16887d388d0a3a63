// Rewrites slots of a loaded module's import address table, so that the
// module's calls of a function of another DLL reach a replacement first. The
// one mechanism behind every interception of a module's imports: the
// library's own and the workbench's.
#pragma once
#include <windows.h>

// Points every slot of `module`'s imports that takes `function` from `dll`
// at `replacement`. The DLL's name is compared without regard to case (it
// appears as "USER32.dll" and "user32.dll" alike). A slot is known by the
// name in the module's import name table; a module linked without one (its
// table bound in place) is matched by the slot's value instead, which must
// then equal `expected` (the function's own address; null matches nothing).
// The table may lie in a read-only page: it is made writable around the
// write and its protection put back. Answers the value the first rewritten
// slot held before, so that a second interception of the same slot can
// chain to what lay there, or null when no slot matched (also for a module
// that is no readable image).
void *patchImport(HMODULE module, const char *dll, const char *function, const void *expected, void *replacement);
