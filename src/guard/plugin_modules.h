// The plug-in modules that the library has loaded, as images: where each
// lies, how many loads the library holds of it, and whether it has faulted.
// Lookups never wait and never call the loader, so that a fault filter can
// make them on a thread that holds any lock.
#pragma once
#include <windows.h>

// Notes one load of a module by the library (its LoadLibrary succeeded).
// Several threads may note modules at once; there is no limit on their
// number. False only when the module is not an image or no memory is left
// for the entry, and it then counts as no plug-in.
bool rememberPluginModule(HMODULE module);
// Notes that the library is about to release one load of the module, and
// answers how many it holds after that. At 0 the entry goes, unless the
// module is quarantined (its loads are never released).
LONG forgetPluginLoad(HMODULE module);
// How many loads of the module the library holds; 0 for any other module.
LONG pluginModuleLoads(HMODULE module);

// True for a module noted and still loaded at its address as the same
// image (its size and time stamp); false for null.
bool isPluginModule(HMODULE module);
// The plug-in module whose image holds the address, or null.
HMODULE pluginModuleAt(const void *address);
// The same from the table alone, asking the system nothing, for a filter
// with little stack left: the noted span of an image that the library still
// holds a load of (or has quarantined), so it is mapped.
HMODULE pluginModuleSpanning(const void *address);
// True for a plug-in module that may be called: loaded and not quarantined.
bool pluginModuleCallable(HMODULE module);
// True once the module has faulted; false for null and for any other module.
bool pluginModuleQuarantined(HMODULE module);
// Marks the module as never to be called again: the requests find the mark,
// the wrappers of its windows pass over its procedures, and the loop kills
// its timers when they next fire. False when the module is no plug-in.
bool markPluginModuleQuarantined(HMODULE module);
