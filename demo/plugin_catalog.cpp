// Reads the plug-in catalog with the library's discovery code (the directory
// scan, the candidate test, the checked version block and the "|" split), so
// that it shows exactly what the library registers and skips what it skips.
#include "plugin_catalog.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "discovery/plugin_registry.h"
#include "discovery/pointer_list.h"
#include "discovery/version_block.h"

namespace {

const char StringTable[] = "\\StringFileInfo\\040904E4\\";

// A string of the block's U.S. English, Windows Latin 1 table, up to its
// first zero byte; empty when the module has none.
std::string versionString(void *block, const char *name)
{
    std::string path = std::string(StringTable) + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, path.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
        return "";
    std::string text(value, length);
    return text.substr(0, text.find('\0'));
}

// The pieces of a parallel list ("FileExtents", "FileOpenName"), split on
// "|" by the same rule as the module's "MIMEType" value; false when the
// module has no such list (or memory for the split runs out).
bool versionList(void *block, const char *name, std::vector<std::string> *pieces)
{
    std::string path = std::string(StringTable) + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, path.c_str(), reinterpret_cast<void **>(&value), &length))
        return false;
    PointerList *pairs = pointerListCreate(10, 10);
    if (!pairs)
        return false;
    splitMimeTypes(pairs, "", value, length);
    for (int32_t slot = 1; slot < pointerListCount(pairs); slot += 2)
        pieces->push_back(static_cast<const char *>(pointerListGet(pairs, slot)));
    pointerListDestroy(pairs);
    return true;
}

// Notes a list that the module has but whose groups do not match its types
// one to one.
void checkListLength(PluginModule *module, const char *name, const std::vector<std::string> &groups)
{
    if (groups.size() == module->types.size())
        return;
    ListMismatch mismatch = {name, groups.size(), {}};
    if (groups.size() > module->types.size())
        mismatch.leftOver.assign(groups.begin() + static_cast<long>(module->types.size()), groups.end());
    module->mismatches.push_back(mismatch);
}

// One "FileExtents" entry may name several extensions, split on ","; spaces
// around them and a leading "." are not part of the extension.
std::vector<std::string> splitExtensions(const std::string &entry)
{
    std::vector<std::string> extensions;
    size_t start = 0;
    for (;;) {
        size_t stop = entry.find(',', start);
        std::string piece = entry.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        size_t first = piece.find_first_not_of(' ');
        if (first != std::string::npos) {
            piece = piece.substr(first, piece.find_last_not_of(' ') + 1 - first);
            if (piece[0] == '.')
                piece.erase(0, 1);
            if (!piece.empty())
                extensions.push_back(piece);
        }
        if (stop == std::string::npos)
            return extensions;
        start = stop + 1;
    }
}

// Fills in what the module's version resource says beside its types.
void describeModule(PluginModule *module)
{
    void *block = readVersionBlock(module->path.c_str());
    if (!block)
        return; // gone since the scan read it: the types stand alone
    module->productName = versionString(block, "ProductName");
    module->description = versionString(block, "FileDescription");
    module->version = versionString(block, "FileVersion");
    std::vector<std::string> extents, openNames;
    if (versionList(block, "FileExtents", &extents))
        checkListLength(module, "FileExtents", extents);
    if (versionList(block, "FileOpenName", &openNames))
        checkListLength(module, "FileOpenName", openNames);
    for (size_t i = 0; i < module->types.size(); ++i) {
        if (i < extents.size())
            module->types[i].extensions = splitExtensions(extents[i]);
        if (i < openNames.size())
            module->types[i].openName = openNames[i];
    }
    free(block);
}

// Why the scan could not read the directory's entries.
std::string unreadReason(const std::string &directory)
{
    if (directory.size() + 4 >= MAX_PATH)
        return "its path is too long";
    DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_ACCESS_DENIED ? "it cannot be read" : "there is no such folder";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "it is a file, not a folder";
    return "it cannot be read";
}

bool registered(const std::vector<PluginModule> &modules, size_t from, const std::string &path)
{
    for (size_t i = from; i < modules.size(); ++i)
        if (modules[i].path == path)
            return true;
    return false;
}

// The candidates of the directory that the scan left out: a missing or
// damaged version block is skipped just as the registry skips it.
void findSkipped(const std::string &directory, PluginCatalog *catalog, size_t firstModule)
{
    std::string prefix = directory;
    if (prefix.empty() || prefix.back() != '\\')
        prefix += '\\';
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((prefix + "*.*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string path = prefix + entry.cFileName;
        if (!isPluginCandidate(entry.cFileName) || registered(catalog->modules, firstModule, path))
            continue;
        void *block = readVersionBlock(path.c_str());
        catalog->skipped.push_back({path, block ? "its version resource declares no MIMEType"
                                                : "no sound version resource"});
        free(block);
    } while (FindNextFileA(search, &entry));
    // The listing is complete whether or not closing succeeds.
    FindClose(search);
}

} // namespace

/* readPluginCatalog */
bool readPluginCatalog(const std::vector<std::string> &directories, PluginCatalog *catalog)
{
    *catalog = PluginCatalog();
    for (const std::string &directory : directories) {
        PointerList *pairs = pointerListCreate(10, 10);
        if (!pairs)
            return false;
        size_t firstModule = catalog->modules.size();
        if (!scanPluginDirectory(pairs, directory.c_str()))
            catalog->unread.push_back({directory, unreadReason(directory)});
        // A module's pairs stand together, each with its own copy of the path.
        for (int32_t slot = 0; slot + 1 < pointerListCount(pairs); slot += 2) {
            std::string path = static_cast<const char *>(pointerListGet(pairs, slot));
            std::string type = static_cast<const char *>(pointerListGet(pairs, slot + 1));
            if (catalog->modules.size() == firstModule || catalog->modules.back().path != path)
                catalog->modules.push_back({path, "", "", "", {}, {}});
            catalog->modules.back().types.push_back({type, {}, ""});
        }
        pointerListDestroy(pairs);
        for (size_t i = firstModule; i < catalog->modules.size(); ++i)
            describeModule(&catalog->modules[i]);
        findSkipped(directory, catalog, firstModule);
    }
    return true;
}

/* findDeclaredType */
bool findDeclaredType(const PluginCatalog &catalog, const std::string &extension, std::string *mimeType,
                      std::string *modulePath)
{
    for (const PluginModule &module : catalog.modules)
        for (const DeclaredType &type : module.types)
            for (const std::string &declared : type.extensions)
                if (_stricmp(declared.c_str(), extension.c_str()) == 0) {
                    *mimeType = type.mimeType;
                    *modulePath = module.path;
                    return true;
                }
    return false;
}
