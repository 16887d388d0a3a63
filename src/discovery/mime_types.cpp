// The pairs of one module: its "MIMEType" value split at every "|".
#include <stdlib.h>
#include <string.h>

#include "discovery/plugin_registry.h"

// A new zero-terminated block holding the count bytes at bytes.
static char *copyBytes(const char *bytes, uint32_t count)
{
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(count) + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, bytes, count);
    copy[count] = '\0';
    return copy;
}

// Stores one pair whole or not at all: both copies exist and the list has
// room for both before either is appended, so the path/type alternation
// that lookups rely on always holds.
static void appendPair(PointerList *list, const char *modulePath, const char *type, uint32_t typeLength)
{
    char *path = copyBytes(modulePath, static_cast<uint32_t>(strlen(modulePath)));
    char *piece = copyBytes(type, typeLength);
    if (!path || !piece || !pointerListReserve(list, 2)) {
        free(path);
        free(piece);
        return;
    }
    pointerListAppend(list, path);
    pointerListAppend(list, piece);
}

/* splitMimeTypes */
void splitMimeTypes(PointerList *list, const char *modulePath, const char *value, uint32_t valueLength)
{
    if (!list || !modulePath)
        return;
    if (!value)
        valueLength = 0;
    uint32_t start = 0;
    for (;;) {
        uint32_t stop = start;
        while (stop < valueLength && value[stop] != '|')
            stop++;
        appendPair(list, modulePath, value ? value + start : "", stop - start);
        // A final "|" opens one more, empty piece only when a counted byte
        // follows it.
        if (stop + 1 >= valueLength)
            return;
        start = stop + 1;
    }
}
