// File queries for Java on the path a TLFile names: existence, kind,
// deletion, directory creation, last-write time and length.
#include "files/file_queries.h"

#include <windows.h>
#include <stdlib.h>

#include "files/file_path.h"

// The attributes of the path, INVALID_FILE_ATTRIBUTES when it is refused
// (filePathOf) or cannot be queried.
static DWORD attributesOf(JavaHandle *self)
{
    char *path = filePathOf(self);
    if (!path)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = GetFileAttributesA(path);
    free(path);
    return attributes;
}

// Fills info from a handle opened for reading beside other readers only, so
// a file that someone holds open for writing, and a directory, give false.
static bool informationOf(JavaHandle *self, BY_HANDLE_FILE_INFORMATION *info)
{
    char *path = filePathOf(self);
    if (!path)
        return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    free(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BOOL read = GetFileInformationByHandle(file, info);
    // A handle opened only for reading has nothing to lose on close.
    CloseHandle(file);
    return read != 0;
}

/* TLFile.nativeExists */
int32_t nativeExists(JavaHandle *self)
{
    return attributesOf(self) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

/* TLFile.nativeIsDirectory */
int32_t nativeIsDirectory(JavaHandle *self)
{
    DWORD attributes = attributesOf(self);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

/* TLFile.nativeDelete */
int32_t nativeDelete(JavaHandle *self)
{
    char *path = filePathOf(self);
    if (!path)
        return 0;
    BOOL deleted = DeleteFileA(path);
    free(path);
    return deleted ? 1 : 0;
}

/* TLFile.nativeMkdir */
int32_t nativeMkdir(JavaHandle *self)
{
    char *path = filePathOf(self);
    if (!path)
        return 0;
    BOOL made = CreateDirectoryA(path, nullptr);
    free(path);
    return made ? 1 : 0;
}

/* TLFile.nativeLastModified */
int32_t nativeLastModified(JavaHandle *self)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationOf(self, &info))
        return 0;
    return static_cast<int32_t>(info.ftLastWriteTime.dwLowDateTime);
}

/* TLFile.nativeGetFileLength */
int32_t nativeGetFileLength(JavaHandle *self)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationOf(self, &info))
        return 0;
    // Only the low half of the size reaches Java, as a signed int.
    return static_cast<int32_t>(info.nFileSizeLow);
}
