// A plug-in module's own folder, searched first for the DLLs the module
// needs while a service thread loads and initialises it, one module at a
// time across all service threads.
#pragma once
#include <windows.h>

// The search order of one module's load: its absolute path, and the
// process's DLL directory as it was before, to be put back afterwards.
struct ModuleFolder {
    char fullPath[MAX_PATH];          // empty when the module path is unusable
    char previousDirectory[MAX_PATH]; // empty when none was set
    bool locked;                      // this thread holds the folder lock for the window
    bool directorySet;                // the DLL directory now names the module's folder
};

// Makes modulePath absolute against the current directory, waits until no
// other service thread is between its own enterModuleFolder and
// leaveModuleFolder, and sets the process's DLL directory to the module's
// folder, so that the DLLs that the module loads by bare name are found
// there. The calling thread may already be inside such a window (an init
// nested in a plug-in's modal loop); the inner one then saves and puts back
// the outer module's folder. While it waits, the thread answers the messages
// sent to it, since the thread inside the window may be sending to it.
//
// A path that cannot be made absolute within MAX_PATH, or that names no
// file, leaves fullPath empty and changes nothing. The DLL directory stays as
// it is, and the module's bare-name loads miss its folder, when the lock
// cannot be had, when the previous DLL directory is too long to be saved, and
// when it cannot be replaced: the DLLs that the module's import table names
// are found beside it all the same.
void enterModuleFolder(ModuleFolder *folder, const char *modulePath);

// Loads the module by its absolute path, the DLLs that its import table
// names looked for in its own folder first; null when it cannot be loaded,
// and when the path was unusable.
HMODULE loadModuleInFolder(const ModuleFolder *folder);

// Puts back the DLL directory that enterModuleFolder replaced, and lets the
// next service thread in.
void leaveModuleFolder(const ModuleFolder *folder);
