// A plug-in module's own folder, searched first for the DLLs the module
// needs while the service thread loads and initialises it.
#pragma once
#include <windows.h>

// The search order of one module's load: its absolute path, and the
// process's DLL directory as it was before, to be put back afterwards.
struct ModuleFolder {
    char fullPath[MAX_PATH];          // empty when the module path is unusable
    char previousDirectory[MAX_PATH]; // empty when none was set
    bool directorySet;                // the DLL directory now names the module's folder
};

// Makes modulePath absolute against the current directory and sets the
// process's DLL directory to the module's folder, so that the DLLs that the
// module loads by bare name are found there. A path that cannot be made
// absolute within MAX_PATH, or that names no file, leaves fullPath empty and
// changes nothing. A previous DLL directory too long to be saved stays in
// place, and so does one that cannot be replaced: the DLLs that the module's
// import table names are found beside it all the same.
void enterModuleFolder(ModuleFolder *folder, const char *modulePath);

// Loads the module by its absolute path, the DLLs that its import table
// names looked for in its own folder first; null when it cannot be loaded,
// and when the path was unusable.
HMODULE loadModuleInFolder(const ModuleFolder *folder);

// Puts back the DLL directory that enterModuleFolder replaced.
void leaveModuleFolder(const ModuleFolder *folder);
