// Folders and files for the test programs and the benchmark: the program's own
// folder, fresh folders under the temporary path and their removal.
#include "folders.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

std::string programFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

// The temporary folder as it was when the program started: tests may point
// TMP elsewhere, and removeTree must never reach outside what they made.
static const std::string startupTempFolder = [] {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    return std::string(temp, length < MAX_PATH ? length : 0);
}();

static bool insideTempFolder(const std::string &path)
{
    return startupTempFolder.size() > 3 && path.size() > startupTempFolder.size() &&
           _strnicmp(path.c_str(), startupTempFolder.c_str(), startupTempFolder.size()) == 0 &&
           path.find("..") == std::string::npos;
}

std::string makeTempFolder(const char *prefix)
{
    static LONG serial = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%s%s-%lu-%ld", startupTempFolder.c_str(), prefix, GetCurrentProcessId(),
                 InterlockedIncrement(&serial));
        if (CreateDirectoryA(name, nullptr))
            return name;
    }
    return std::string();
}

void removeTree(const std::string &path)
{
    if (!insideTempFolder(path))
        return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::string readFile(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return bytes;
}
