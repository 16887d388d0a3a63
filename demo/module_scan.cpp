// Reads the MIME types of the plug-in modules in a list of directories.
#include "module_scan.h"

#include <windows.h>

#include <ctype.h>

static bool isPluginName(const std::string &name)
{
    size_t n = name.size();
    return n >= 6 && tolower((unsigned char)name[0]) == 'n' && tolower((unsigned char)name[1]) == 'p' &&
           name[n - 4] == '.' && tolower((unsigned char)name[n - 3]) == 'd' &&
           tolower((unsigned char)name[n - 2]) == 'l' && tolower((unsigned char)name[n - 1]) == 'l';
}

// The "MIMEType" value of the U.S. English, Windows Latin 1 string table, as
// counted bytes; false when the module has none.
static bool readMimeTypes(const std::string &path, std::string *value)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return false;
    std::vector<char> block(size);
    void *text = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\MIMEType", &text, &length))
        return false;
    value->assign(static_cast<const char *>(text), length);
    return true;
}

// The types of a counted value, split as the registry splits them: after a
// final "|" a further, empty type only when a counted byte follows it; a
// zero byte ends the type it stands in.
static std::vector<std::string> splitTypes(const std::string &value)
{
    std::vector<std::string> types;
    size_t start = 0;
    for (;;) {
        size_t stop = value.find('|', start);
        std::string piece = value.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        types.push_back(piece.substr(0, piece.find('\0')));
        if (stop == std::string::npos || stop + 1 >= value.size())
            return types;
        start = stop + 1;
    }
}

std::vector<PluginRow> scanPluginRows(const std::vector<std::string> &directories)
{
    std::vector<PluginRow> rows;
    for (const std::string &directory : directories) {
        std::string prefix = directory;
        if (prefix.empty() || prefix.back() != '\\')
            prefix += '\\';
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((prefix + "*.*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            std::string name = entry.cFileName;
            std::string value;
            if (!isPluginName(name) || !readMimeTypes(prefix + name, &value))
                continue;
            for (const std::string &type : splitTypes(value))
                rows.push_back({type, prefix + name});
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    return rows;
}
