// The interception of a plug-in module's imports: the few functions of the
// platform whose answers the library's guard would change, rewritten in the
// module's import table so that its calls reach the library first and
// answer what the platform would answer without the guard.
#pragma once
#include <windows.h>

// Rewrites the module's import slots of the intercepted functions. Called
// after every load of a plug-in module and before its first entry runs: a
// module freed and loaded again comes back with its slots as the loader
// wrote them. The library takes a load of itself with each call, so that it
// stays loaded while the patched module may call into it. False when the
// module is no readable image (nothing is taken then).
bool interceptPluginImports(HMODULE module);
// Looks up the platform's functions that the rewrites put back or chain
// to; before the first rewrite, outside the loader's lock. Idempotent.
void prepareImportInterception();
// The rewrite alone, with no load taken: for a DLL mapped during a
// plug-in's load or calls, from the loader's notification (under its lock,
// calling no loader function). prepareImportInterception must have run.
void patchModuleImports(HMODULE module);

// After the library released one load of the module that it patched: when
// it was the library's last (the module is no plug-in to it any more), the
// slots of the module, when something else keeps it mapped, and of the
// DLLs first mapped for it that are still mapped, get back the platform's
// functions, for whoever still holds them; then the library's load of
// itself taken for it goes. Until then the module's own code, its DllMain
// as it is unloaded included, still reaches the library: a plug-in that
// gives its windows back there reads what it set. The caller must itself
// run inside a load of the library (a Java stub's call does).
void releasePluginImports(HMODULE module, bool lastLoad);
