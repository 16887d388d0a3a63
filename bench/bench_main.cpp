// The benchmark program: runs every item in a fresh folder under the
// temporary path and prints the item table and the platform's own costs.
#include <windows.h>
#include <stdio.h>

#include <string>

#include "bench_items.h"
#include "folders.h"

namespace {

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
    std::string work = makeTempFolder("tljvbench");
    if (work.empty()) {
        fprintf(stderr, "tljvbench: no work folder under the temporary path\n");
        return 1;
    }
    printMachine();
    std::vector<ItemRow> items;
    std::vector<CostRow> costs;
    benchRequests(&items, &costs);
    benchWindows(&items);
    benchDiscovery(work, &items);
    benchFiles(work, &items, &costs);
    removeTree(work);

    printItemTable(items);
    printf("\n");
    printCostTable(costs);
    return 0;
}
