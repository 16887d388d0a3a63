// Registration's walk: the entries of one directory, the candidates among
// them, and the "MIMEType" string of each candidate's version resource.
// Modules are only read as files here, never loaded.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "discovery/plugin_registry.h"
#include "discovery/version_block.h"

/* isPluginCandidate */
int32_t isPluginCandidate(const char *name)
{
    size_t length = name ? strlen(name) : 0;
    if (length < 6)
        return 0;
    const char *suffix = name + length - 4;
    return (name[0] == 'n' || name[0] == 'N') && (name[1] == 'p' || name[1] == 'P') && suffix[0] == '.' &&
           (suffix[1] == 'd' || suffix[1] == 'D') && (suffix[2] == 'l' || suffix[2] == 'L') &&
           (suffix[3] == 'l' || suffix[3] == 'L');
}

static bool endsInSeparator(const char *text, size_t length) { return length > 0 && text[length - 1] == '\\'; }

/* scanPluginDirectory */
int32_t scanPluginDirectory(PointerList *list, const char *directory)
{
    if (!list || !directory)
        return 0;
    // The ANSI file functions take paths of at most MAX_PATH characters with
    // the zero; a longer directory is skipped rather than cut to another one.
    size_t length = strlen(directory);
    bool separated = endsInSeparator(directory, length);
    char pattern[MAX_PATH];
    char withSeparator[MAX_PATH];
    if (length + (separated ? 3 : 4) >= MAX_PATH)
        return 0;
    memcpy(withSeparator, directory, length);
    if (!separated)
        withSeparator[length++] = '\\';
    withSeparator[length] = '\0';
    memcpy(pattern, withSeparator, length);
    memcpy(pattern + length, "*.*", 4);

    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    // No entry at all, not even "." and "..", is the empty root of a drive.
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        registerPluginModule(list, withSeparator, entry.cFileName);
    } while (FindNextFileA(search, &entry));
    // Nothing is left to do with the search whether or not closing succeeds.
    FindClose(search);
    return 1;
}

/* registerPluginModule */
void registerPluginModule(PointerList *list, const char *directoryWithSeparator, const char *name)
{
    if (!list || !directoryWithSeparator || !name || !isPluginCandidate(name))
        return;
    size_t directoryLength = strlen(directoryWithSeparator);
    size_t nameLength = strlen(name);
    if (directoryLength + nameLength >= MAX_PATH)
        return;
    char modulePath[MAX_PATH];
    memcpy(modulePath, directoryWithSeparator, directoryLength);
    memcpy(modulePath + directoryLength, name, nameLength + 1);

    void *block = readVersionBlock(modulePath);
    if (!block)
        return;
    char *value = nullptr;
    UINT valueLength = 0;
    if (VerQueryValueA(block, "\\StringFileInfo\\040904E4\\MIMEType", reinterpret_cast<void **>(&value),
                       &valueLength))
        splitMimeTypes(list, modulePath, value, valueLength);
    free(block);
}
