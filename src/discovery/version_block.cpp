// A module's version block is data from a file: VerQueryValueA trusts the
// lengths written in it and walks by them. Truncated or garbage data would
// lead that walk out of the block, so the tree is checked first.
#include "discovery/version_block.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "guard/guard.h"

// Every node: wLength, wValueLength, wType, then the key in UTF-16 with its
// zero, padding to 4 bytes, the value, padding to 4 bytes, the children.
static const uint32_t nodeHeaderSize = 6;
// Real version resources nest four deep (root, StringFileInfo, string
// table, string); the limit bounds the recursion on crafted data.
static const int maxNodeDepth = 8;

static uint32_t readWord(const uint8_t *bytes, uint32_t offset)
{
    uint16_t word;
    memcpy(&word, bytes + offset, sizeof word);
    return word;
}

static uint32_t alignToDword(uint32_t offset) { return (offset + 3) & ~3u; }

// Checks the node at offset, which must end by parentEnd; values may reach
// to rootEnd, as some resource compilers count a string value's length in
// bytes instead of characters.
static bool nodeIsSound(const uint8_t *bytes, uint32_t offset, uint32_t parentEnd, uint32_t rootEnd, int depth)
{
    if (depth > maxNodeDepth || parentEnd - offset < nodeHeaderSize)
        return false;
    uint32_t length = readWord(bytes, offset);
    uint32_t valueLength = readWord(bytes, offset + 2);
    uint32_t type = readWord(bytes, offset + 4);
    if (length < nodeHeaderSize || length > parentEnd - offset || type > 1)
        return false;
    uint32_t end = offset + length;

    uint32_t key = offset + nodeHeaderSize;
    while (key + 2 <= end && readWord(bytes, key) != 0)
        key += 2;
    if (key + 2 > end)
        return false; // the key has no terminating zero inside its node
    uint32_t value = alignToDword(key + 2);
    uint32_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    if (value > rootEnd || valueBytes > rootEnd - value)
        return false;

    uint32_t child = alignToDword(value + valueBytes);
    while (child < end) {
        if (!nodeIsSound(bytes, child, end, rootEnd, depth + 1))
            return false;
        child = alignToDword(child + readWord(bytes, child));
    }
    return true;
}

/* versionBlockIsSound */
int32_t versionBlockIsSound(const void *block, uint32_t size)
{
    if (!block || size < nodeHeaderSize)
        return 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    uint32_t rootLength = readWord(bytes, 0);
    // VerQueryValueA writes the ANSI form of a text value into the space
    // behind the tree, as far again as the tree's own length plus four
    // bytes: that space must be part of the block too.
    if (rootLength > size || static_cast<uint64_t>(rootLength) * 2 + 4 > size)
        return 0;
    return nodeIsSound(bytes, 0, rootLength, rootLength, 1) ? 1 : 0;
}

/* readVersionBlock */
void *readVersionBlock(const char *modulePath)
{
    if (!modulePath)
        return nullptr;
    // The platform's version functions walk the file's resource directory by
    // the offsets and sizes written in it, and some damaged directories (an
    // entry or the version data past the end of the file, data whose address
    // and size overflow together) make them fault. They run under the guard,
    // which catches any such fault, rather than behind a check of our own that
    // would have to foresee every way the platform's walk can go wrong; a
    // fault makes the file unreadable, like any other module without a usable
    // version block.
    DWORD handle = 0;
    DWORD size = 0;
    if (!guardCall(guardTakeAll, nullptr, nullptr, [&] { size = GetFileVersionInfoSizeA(modulePath, &handle); }))
        return nullptr;
    if (size == 0)
        return nullptr;
    // Zeroed, so that bytes the platform does not fill read as nothing.
    void *block = calloc(1, size);
    if (!block)
        return nullptr;
    BOOL read = FALSE;
    bool returned = guardCall(guardTakeAll, nullptr, nullptr,
                              [&] { read = GetFileVersionInfoA(modulePath, handle, size, block); });
    if (!returned || !read || !versionBlockIsSound(block, size)) {
        free(block);
        return nullptr;
    }
    return block;
}
