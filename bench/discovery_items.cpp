// Discovery: nativeRegisterPlugins over the candidate folder against a bare
// directory search with the same version-resource reads and splitting, and
// nativeFindPlugin of the last registered type against a bare strcmp walk.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench_items.h"
#include "discovery/plugin_registry.h"
#include "javai.h"
#include "module_fixture.h"

namespace {

const int Lookups = 400;

// What a bare registration keeps: (path, type) strings in pairs, in an array
// that doubles as it grows.
struct BareList {
    char **items;
    int32_t count;
    int32_t capacity;
};

void bareListClear(BareList *list)
{
    for (int32_t i = 0; i < list->count; i++)
        free(list->items[i]);
    free(list->items);
    *list = BareList{nullptr, 0, 0};
}

bool bareListAppend(BareList *list, char *item)
{
    if (list->count == list->capacity) {
        int32_t capacity = list->capacity ? list->capacity * 2 : 16;
        char **items = static_cast<char **>(realloc(list->items, capacity * sizeof(char *)));
        if (!items)
            return false;
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = item;
    return true;
}

char *copyBytes(const char *bytes, size_t count)
{
    char *copy = static_cast<char *>(malloc(count + 1));
    if (copy) {
        memcpy(copy, bytes, count);
        copy[count] = 0;
    }
    return copy;
}

bool isCandidateName(const char *name)
{
    size_t length = strlen(name);
    if (length < 6)
        return false;
    const char *tail = name + length - 4;
    return (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'p' && tail[0] == '.' && (tail[1] | 0x20) == 'd' &&
           (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

void bareRegisterModule(BareList *list, const std::string &path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size)
        return;
    void *block = malloc(size);
    if (!block)
        return;
    void *value = nullptr;
    UINT valueLength = 0;
    if (GetFileVersionInfoA(path.c_str(), handle, size, block) &&
        VerQueryValueA(block, "\\StringFileInfo\\040904E4\\MIMEType", &value, &valueLength)) {
        const char *text = static_cast<const char *>(value);
        UINT start = 0;
        for (;;) {
            UINT stop = start;
            while (stop < valueLength && text[stop] != '|')
                stop++;
            bareListAppend(list, copyBytes(path.c_str(), path.size()));
            bareListAppend(list, copyBytes(text + start, stop - start));
            if (stop + 1 >= valueLength)
                break;
            start = stop + 1;
        }
    }
    free(block);
}

double bareRegistration(const std::string &folder, BareList *list)
{
    double start = benchNow();
    bareListClear(list);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (isCandidateName(entry.cFileName))
                bareRegisterModule(list, folder + "\\" + entry.cFileName);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    double seconds = benchNow() - start;
    return list->count == 2 * CandidateModules * TypesPerModule ? seconds : -1;
}

double libraryRegistration(JavaHandle *directories)
{
    double start = benchNow();
    nativeRegisterPlugins(nullptr, directories);
    double seconds = benchNow() - start;
    return pointerListCount(PluginList) == 2 * CandidateModules * TypesPerModule ? seconds : -1;
}

double libraryLookups(JavaHandle *request, const std::string &expected)
{
    double start = benchNow();
    JavaHandle *found = nullptr;
    for (int i = 0; i < Lookups; i++)
        found = nativeFindPlugin(nullptr, request);
    double seconds = benchNow() - start;
    return found && javaStringText(found) == expected ? seconds : -1;
}

double bareLookups(const BareList *list, JavaHandle *request, const std::string &expected)
{
    double start = benchNow();
    JavaHandle *found = nullptr;
    for (int i = 0; i < Lookups; i++) {
        char wanted[256];
        javaString2CString(request, wanted, sizeof wanted);
        found = nullptr;
        for (int32_t slot = 1; slot < list->count; slot += 2) {
            if (strcmp(list->items[slot], wanted) == 0) {
                const char *path = list->items[slot - 1];
                found = makeJavaString(path, static_cast<int32_t>(strlen(path)));
                break;
            }
        }
    }
    double seconds = benchNow() - start;
    return found && javaStringText(found) == expected ? seconds : -1;
}

} // namespace

void benchDiscovery(const std::string &workFolder, std::vector<ItemRow> *items)
{
    const char *registration = "registration (500 modules + 500 other files)";
    const char *lookup = "lookup (last of 5000 types)";
    std::string folder = workFolder + "\\plugins";
    if (!CreateDirectoryA(folder.c_str(), nullptr) || !makeModuleFolder(folder)) {
        items->push_back(unmeasuredRow(registration, TimeAtMost, 1.10, "the module folder could not be made"));
        items->push_back(unmeasuredRow(lookup, TimeAtMost, 1.20, "the module folder could not be made"));
        return;
    }
    static BareList bare;
    JavaHandle *directories = javaNewStringArray({folder.c_str()});
    Comparison registered = compareAlternating(
        BenchRounds, [&]() { return libraryRegistration(directories); },
        [&]() { return bareRegistration(folder, &bare); });
    items->push_back(comparisonRow(registration, registered, 1, 1e-3, "ms per scan", TimeAtMost, 1.10));
    if (!registered.ok) {
        items->push_back(unmeasuredRow(lookup, TimeAtMost, 1.20, "registration failed"));
        return;
    }
    // Both lists hold the pairs in the directory search's order; the type
    // registered last is the one every walk has to reach.
    std::string lastType = bare.items[bare.count - 1];
    std::string lastPath = bare.items[bare.count - 2];
    JavaHandle *request = javaNewString(lastType.c_str());
    Comparison found = compareAlternating(
        BenchRounds, [&]() { return libraryLookups(request, lastPath); },
        [&]() { return bareLookups(&bare, request, lastPath); });
    items->push_back(comparisonRow(lookup, found, Lookups, 1e-6, "us per lookup", TimeAtMost, 1.20));
    bareListClear(&bare);
    releasePluginList();
}
