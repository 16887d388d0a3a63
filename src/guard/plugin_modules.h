// The plug-in modules that the library has loaded, as images: where each
// lies, how many loads the library holds of it, and whether it has faulted;
// and the DLLs first mapped while a plug-in's load or one of its calls ran,
// which may be the plug-in's own code.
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
// module is quarantined (its loads are never released), and the range its
// image lay in is remembered as released.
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
// True when the address lies where the image of a plug-in module lay whose
// last load the library released. A range is kept until its entry is needed
// for a module loaded later, when no empty entry is left.
bool releasedPluginImageAt(const void *address);
// True for a plug-in module that may be called: loaded and not quarantined.
bool pluginModuleCallable(HMODULE module);
// True once the module has faulted; false for null and for any other module.
bool pluginModuleQuarantined(HMODULE module);
// Marks the module as never to be called again: the requests find the mark,
// the wrappers of its windows pass over its procedures, and the loop kills
// its timers when they next fire. False when the module is no plug-in.
bool markPluginModuleQuarantined(HMODULE module);

// The hash of the folder of a full path (the part before its last
// separator), compared without regard to case; never 0.
DWORD pluginFolderHash(const WCHAR *path, size_t length);
// The hash of a file name, without regard to case; never 0.
DWORD pluginNameHash(const WCHAR *name, size_t length);

// Notes a DLL that was first mapped while the calling thread ran a call of
// `owner`'s, or while it loads a plug-in module (owner null: the owner is
// settled when the load returns); `plugin` when the DLL is a plug-in module
// itself; `name` is the pluginNameHash of its file name. Called from the loader's notification, under its lock: it waits
// for nothing but the table's writers and calls no loader function. False
// when no memory is left (the DLL is then nobody's).
bool rememberPluginDll(HMODULE dll, DWORD size, HMODULE owner, DWORD folder, DWORD name, bool plugin);
// After the calling thread's load of a plug-in module: the DLLs it mapped
// meanwhile are the module's (null: the load failed, and they are nobody's).
void settlePluginDlls(HMODULE owner);
// The DLL was unmapped.
void forgetPluginDll(HMODULE dll);
// A load of the DLL by another module than its owner (`loader`; null for a
// module that imports it): from now on it is shared. False when the DLL is
// not noted or the loader is its owner.
bool markPluginDllShared(HMODULE dll, HMODULE loader);
// A module that is neither the DLLs' owner nor one of its DLLs (`importer`
// is its owner, or null) names a file of that name in its import table:
// every noted DLL of the name is shared from now on.
void markImportedPluginDlls(DWORD name, HMODULE importer);
// The plug-in module that a noted DLL was first mapped for, or null.
HMODULE pluginDllOwner(HMODULE dll);
// The plug-in module whose own DLL holds the address, or null. A DLL is a
// plug-in's own when it was first mapped during the plug-in's load or
// calls, lies in the plug-in's folder (or in that of a plug-in module that
// the plug-in loaded, as the tracing proxy loads the real one), no other
// plug-in module that the library loaded lies in that folder, and nothing
// else loads or imports it. From the table alone, for a fault filter.
HMODULE pluginDllOwnerAt(const void *address);
// The plug-in module whose code holds the address: its own image, or a DLL
// of its own; null for any other address.
HMODULE guardedModuleAt(const void *address);
// The DLLs noted as first mapped for the module, at most `room` of them.
int pluginDllsOf(HMODULE owner, HMODULE *dlls, int room);
// True for a full path inside the Windows folder (which holds the system
// folder), compared without regard to case.
bool inWindowsFolder(const WCHAR *path, size_t length);
