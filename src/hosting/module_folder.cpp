// A plug-in module's own folder searched first while it loads: plug-ins were
// shipped with helper DLLs beside them, named in their import tables or
// loaded by bare name from NP_Initialize, and a plain LoadLibraryA of the
// module's path looks for neither beside the module. The DLL directory is
// one setting for the whole process, so the window in which it names a
// module's folder is held by one service thread at a time: two inits that
// overlapped would each save the other's folder as the setting to put back,
// and their bare-name loads would search whichever folder was set last.
#include "hosting/module_folder.h"

#include <string.h>

// The folder lock: a mutex, so that an init nested in another on the same
// thread gets in again, and so that a waiting thread can wait for it and
// for sent messages at once. Made on first use and kept for the process's
// life, one per loaded image of the library.
static HANDLE FolderLock = nullptr;

// The folder lock, made by whichever thread comes first; null when it cannot
// be made. Two threads may make one at the same moment: the one that does
// not get stored is closed again.
static HANDLE folderLock()
{
    HANDLE lock = InterlockedCompareExchangePointer(&FolderLock, nullptr, nullptr);
    if (lock)
        return lock;
    HANDLE made = CreateMutexA(nullptr, FALSE, nullptr);
    if (!made)
        return nullptr;
    lock = InterlockedCompareExchangePointer(&FolderLock, made, nullptr);
    if (!lock)
        return made;
    CloseHandle(made); // another thread's is in place; ours was never shared
    return lock;
}

// Waits for the folder lock, answering the messages sent to this thread in
// the meantime: the thread inside the window may be in NP_Initialize, and a
// plug-in's window creation, broadcast or cross-thread send waits for this
// thread's answer. Posted messages stay queued for the loop. True once the
// lock is held.
static bool takeFolderLock()
{
    HANDLE lock = folderLock();
    if (!lock)
        return false;
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjectsEx(1, &lock, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        // An abandoned lock is held all the same: its last owner ended inside
        // a module's init, and what it set is this window's to replace.
        if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0)
            return true;
        if (woken != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE); // runs the sent ones only
    }
}

/* enterModuleFolder */
void enterModuleFolder(ModuleFolder *folder, const char *modulePath)
{
    folder->locked = false;
    folder->directorySet = false;
    folder->previousDirectory[0] = '\0';
    char *fileName = nullptr;
    DWORD length = GetFullPathNameA(modulePath, MAX_PATH, folder->fullPath, &fileName);
    // 0 is a failure; MAX_PATH or more is the size a longer path would need.
    if (length == 0 || length >= MAX_PATH || !fileName) {
        folder->fullPath[0] = '\0';
        return;
    }
    folder->locked = takeFolderLock();
    if (!folder->locked)
        return;
    // GetDllDirectoryA answers an empty string both when none is set and
    // when "" was set; the two search alike but for the current directory,
    // and the empty answer is put back as none.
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
    // Null puts the standard search order back. A failure leaves nothing
    // else to try.
    if (folder->directorySet)
        SetDllDirectoryA(folder->previousDirectory[0] ? folder->previousDirectory : nullptr);
    // Held by this thread since enterModuleFolder, so the release succeeds.
    if (folder->locked)
        ReleaseMutex(FolderLock);
}
