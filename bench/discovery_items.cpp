// Discovery: nativeRegisterPlugins over the candidate folder against a bare
// directory search with the same version-resource reads and splitting, and
// nativeFindPlugin of the last registered type against a bare strcmp walk
// over the PluginList's own type strings.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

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

// The PluginList's strings as a bare walk sees them: the very same type and
// path pointers, each kind in a plain array of its own.
struct PlainPairs {
    std::vector<const char *> types;
    std::vector<const char *> paths;
};

PlainPairs plainPairsOf(PointerList *list)
{
    PlainPairs pairs;
    for (int32_t slot = 1; slot < pointerListCount(list); slot += 2) {
        pairs.types.push_back(static_cast<const char *>(pointerListGet(list, slot)));
        pairs.paths.push_back(static_cast<const char *>(pointerListGet(list, slot - 1)));
    }
    return pairs;
}

// Whether a lookup's answer is the expected path; gives the string back.
bool foundExpected(JavaHandle *found, const std::string &expected)
{
    bool right = found && javaStringText(found) == expected;
    javaReleasePlainString(found);
    return right;
}

// Both sides make their result strings as plain blocks (javaPlainStrings).
double libraryLookups(JavaHandle *request, const std::string &expected)
{
    double start = benchNow();
    bool right = true;
    for (int i = 0; i < Lookups; i++)
        right = foundExpected(nativeFindPlugin(nullptr, request), expected) && right;
    double seconds = benchNow() - start;
    return right ? seconds : -1;
}

double bareLookups(const PlainPairs &pairs, JavaHandle *request, const std::string &expected)
{
    double start = benchNow();
    bool right = true;
    const char *const *types = pairs.types.data();
    int32_t count = static_cast<int32_t>(pairs.types.size());
    for (int i = 0; i < Lookups; i++) {
        char wanted[256];
        javaString2CString(request, wanted, sizeof wanted);
        JavaHandle *found = nullptr;
        for (int32_t k = 0; k < count; k++) {
            if (strcmp(types[k], wanted) == 0) {
                const char *path = pairs.paths[k];
                found = makeJavaString(path, static_cast<int32_t>(strlen(path)));
                break;
            }
        }
        right = foundExpected(found, expected) && right;
    }
    double seconds = benchNow() - start;
    return right ? seconds : -1;
}

} // namespace

void benchDiscovery(const std::string &workFolder, std::vector<ItemRow> *items)
{
    const char *registration = "registration (500 modules + 500 other files)";
    const char *lookup = "lookup (last of 5000 types)";
    const double lookupGoal = 1.05;
    std::string folder = workFolder + "\\plugins";
    if (!CreateDirectoryA(folder.c_str(), nullptr) || !makeModuleFolder(folder)) {
        items->push_back(unmeasuredRow(registration, TimeAtMost, 1.10, "the module folder could not be made"));
        items->push_back(unmeasuredRow(lookup, TimeAtMost, lookupGoal, "the module folder could not be made"));
        return;
    }
    static BareList bare;
    JavaHandle *directories = javaNewStringArray({folder.c_str()});
    Comparison registered = compareAlternating(
        BenchRounds, [&]() { return libraryRegistration(directories); },
        [&]() { return bareRegistration(folder, &bare); });
    items->push_back(comparisonRow(registration, registered, 1, 1e-3, "ms per scan", TimeAtMost, 1.10));
    bareListClear(&bare);
    if (!registered.ok) {
        items->push_back(unmeasuredRow(lookup, TimeAtMost, lookupGoal, "registration failed"));
        return;
    }
    // The type registered last is the one every walk has to reach.
    PlainPairs pairs = plainPairsOf(PluginList);
    std::string lastType = pairs.types.back();
    std::string lastPath = pairs.paths.back();
    JavaHandle *request = javaNewString(lastType.c_str());
    javaPlainStrings(true);
    Comparison found = compareAlternating(
        BenchRounds, [&]() { return libraryLookups(request, lastPath); },
        [&]() { return bareLookups(pairs, request, lastPath); });
    javaPlainStrings(false);
    items->push_back(comparisonRow(lookup, found, Lookups, 1e-6, "us per lookup", TimeAtMost, lookupGoal));
    releasePluginList();
}
