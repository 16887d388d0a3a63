// A plug-in module's own folder searched first while it loads: plug-ins were
// shipped with helper DLLs beside them, named in their import tables or
// loaded by bare name from NP_Initialize, and a plain LoadLibraryA of the
// module's path looks for neither beside the module.
#include "hosting/module_folder.h"

#include <string.h>

/* enterModuleFolder */
void enterModuleFolder(ModuleFolder *folder, const char *modulePath)
{
    folder->directorySet = false;
    folder->previousDirectory[0] = '\0';
    char *fileName = nullptr;
    DWORD length = GetFullPathNameA(modulePath, MAX_PATH, folder->fullPath, &fileName);
    // 0 is a failure; MAX_PATH or more is the size a longer path would need.
    if (length == 0 || length >= MAX_PATH || !fileName) {
        folder->fullPath[0] = '\0';
        return;
    }
    if (GetDllDirectoryA(MAX_PATH, folder->previousDirectory) >= MAX_PATH)
        return;
    // The folder with its closing separator, which the DLL search accepts.
    char directory[MAX_PATH];
    size_t directoryLength = static_cast<size_t>(fileName - folder->fullPath);
    memcpy(directory, folder->fullPath, directoryLength);
    directory[directoryLength] = '\0';
    folder->directorySet = SetDllDirectoryA(directory) != 0;
}

/* loadModuleInFolder */
HMODULE loadModuleInFolder(const ModuleFolder *folder)
{
    if (!folder->fullPath[0])
        return nullptr;
    // With an absolute path, the altered search looks in the module's folder
    // where the standard one looks in the program's.
    return LoadLibraryExA(folder->fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

/* leaveModuleFolder */
void leaveModuleFolder(const ModuleFolder *folder)
{
    if (!folder->directorySet)
        return;
    // GetDllDirectoryA answers an empty string when none was set; null puts
    // the standard search order back. A failure leaves nothing else to try.
    SetDllDirectoryA(folder->previousDirectory[0] ? folder->previousDirectory : nullptr);
}
