// The benchmark program: runs every item in a fresh folder under the
// temporary path and prints the item table and the platform's own costs.
#include <windows.h>
#include <stdio.h>

#include <string>

#include "bench_items.h"

namespace {

void removeTree(const std::string &path)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

std::string makeWorkFolder()
{
    char temp[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, temp))
        return std::string();
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%stljvbench-%lu", temp, GetCurrentProcessId());
    return CreateDirectoryA(name, nullptr) ? name : std::string();
}

void printMachine()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    char processor[128] = "unknown processor";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
        DWORD size = sizeof processor - 1;
        // A missing name leaves the placeholder; the figures do not depend on it.
        RegQueryValueExA(key, "ProcessorNameString", nullptr, nullptr, reinterpret_cast<BYTE *>(processor), &size);
        RegCloseKey(key);
    }
    printf("machine: %s, %lu processors; %d rounds per item, alternating, medians\n\n", processor,
           system.dwNumberOfProcessors, BenchRounds);
}

} // namespace

int main()
{
    std::string work = makeWorkFolder();
    if (work.empty()) {
        fprintf(stderr, "tljvbench: no work folder under the temporary path\n");
        return 1;
    }
    printMachine();
    std::vector<ItemRow> items;
    std::vector<CostRow> costs;
    benchRequests(&items, &costs);
    benchDiscovery(work, &items);
    benchFiles(work, &items, &costs);
    removeTree(work);

    printItemTable(items);
    printf("\n");
    printCostTable(costs);
    return 0;
}
