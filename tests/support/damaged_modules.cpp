// Damaged copies of a built test module, for the tests that check that a
// scan of plug-in folders skips them.
#include "damaged_modules.h"

#include <stdint.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <utility>

namespace {

// Where a UTF-16 key of the version resource starts in a module's bytes.
size_t keyOffset(const std::string &bytes, const char *key)
{
    std::string wide;
    for (const char *c = key; *c; c++) {
        wide += *c;
        wide += '\0';
    }
    return bytes.find(wide);
}

std::string randomBytes(std::mt19937 &random, size_t count)
{
    std::string bytes(count, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

uint32_t wordAt(const std::string &bytes, size_t offset, size_t size = 4)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size && offset + i < bytes.size(); i++)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

void putWord(std::string &bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; i++)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Where a module's version resource is reached from: the resource
// directory's place in the file and in memory, the entry of the language
// level that names the version's data entry, and that data entry (its data's
// address in memory and its size). The module has one version resource.
struct ResourceLayout {
    size_t directory;  // file offset of the root directory
    uint32_t address;  // its address relative to the image
    uint32_t size;     // the resource section's size as the header gives it
    size_t langEntry;  // file offset of the language-level entry
    size_t dataEntry;  // file offset of the data entry
};

bool findResources(const std::string &module, ResourceLayout *layout)
{
    if (module.size() < 0x40)
        return false;
    size_t pe = wordAt(module, 0x3C);
    size_t sections = wordAt(module, pe + 6, 2);
    size_t optional = pe + 24;
    size_t sectionTable = optional + wordAt(module, pe + 20, 2);
    // The resource entry is the third of the optional header's data directories.
    layout->address = wordAt(module, optional + 96 + 2 * 8);
    layout->size = wordAt(module, optional + 96 + 2 * 8 + 4);
    layout->directory = 0;
    for (size_t i = 0; i < sections; i++) {
        size_t section = sectionTable + 40 * i;
        uint32_t start = wordAt(module, section + 12);
        uint32_t extent = std::max(wordAt(module, section + 8), wordAt(module, section + 16));
        if (layout->address >= start && layout->address < start + extent)
            layout->directory = wordAt(module, section + 20) + (layout->address - start);
    }
    if (!layout->directory)
        return false;
    // Each level: a 16-byte header, then 8-byte entries (name or id, offset);
    // the first entry of the version's type (16) and then the first of each level.
    size_t root = layout->directory;
    size_t entries = wordAt(module, root + 12, 2) + wordAt(module, root + 14, 2);
    size_t typeEntry = 0;
    for (size_t i = 0; i < entries; i++)
        if (wordAt(module, root + 16 + 8 * i) == 16)
            typeEntry = root + 16 + 8 * i;
    if (!typeEntry)
        return false;
    size_t names = layout->directory + (wordAt(module, typeEntry + 4) & 0x7FFFFFFF);
    size_t languages = layout->directory + (wordAt(module, names + 16 + 4) & 0x7FFFFFFF);
    layout->langEntry = languages + 16;
    layout->dataEntry = layout->directory + wordAt(module, layout->langEntry + 4);
    return layout->dataEntry + 8 <= module.size();
}

} // namespace

/* damagedVersionResources */
std::vector<DamagedModule> damagedVersionResources(const std::string &module)
{
    size_t key = keyOffset(module, "VS_VERSION_INFO");
    size_t mimeKey = keyOffset(module, "MIMEType");
    if (key == std::string::npos || mimeKey == std::string::npos || key < 6)
        return {};
    // The root node's header (length, value length, type) comes before its key.
    size_t root = key - 6;
    size_t rootLength = wordAt(module, root, 2);
    if (rootLength <= mimeKey - root || root + rootLength > module.size())
        return {};

    std::mt19937 random(9);
    auto garbled = [&](size_t from, size_t count) {
        std::string bytes = module;
        bytes.replace(from, count, randomBytes(random, count));
        return bytes;
    };
    auto zeroed = [&](size_t from, size_t count) {
        std::string bytes = module;
        bytes.replace(from, count, std::string(count, '\0'));
        return bytes;
    };
    return {
        {"empty", ""},
        {"two bytes", module.substr(0, 2)},
        {"the DOS header only", module.substr(0, 64)},
        {"the headers only", module.substr(0, 512)},
        {"cut before the version resource", module.substr(0, root)},
        {"cut inside the root key", module.substr(0, key + 10)},
        {"cut inside the MIMEType key", module.substr(0, mimeKey + 6)},
        {"cut inside the MIMEType value", module.substr(0, mimeKey + 30)},
        {"garbage for the whole version resource", garbled(root, rootLength)},
        {"garbage after the root header", garbled(root + 6, rootLength - 6)},
        {"garbage from the MIMEType key on", garbled(mimeKey - 6, root + rootLength - (mimeKey - 6))},
        {"a zeroed version resource", zeroed(root, rootLength)},
        {"a root claiming more than the resource holds", zeroed(root, 2).replace(root, 2, "\xF0\x7F", 2)},
    };
}

/* faultingResourceDirectories */
std::vector<DamagedModule> faultingResourceDirectories(const std::string &module)
{
    ResourceLayout layout;
    if (!findResources(module, &layout))
        return {};
    auto patched = [&](std::initializer_list<std::pair<size_t, uint32_t>> words) {
        std::string bytes = module;
        for (const auto &word : words)
            putWord(bytes, word.first, word.second);
        return bytes;
    };
    return {
        {"a language entry naming a data entry past the end of the file",
         patched({{layout.langEntry + 4, 0x7FFFFFF0}})},
        {"version data past the end of the file", patched({{layout.dataEntry, 0x7FFF0000}})},
        {"version data running past the end of the section",
         patched({{layout.dataEntry, layout.address + layout.size - 8}, {layout.dataEntry + 4, 0x100000}})},
        {"version data whose address and size overflow together",
         patched({{layout.dataEntry, 0xFFFFF000}, {layout.dataEntry + 4, 0x2000}})},
        {"version data that is the resource directory itself, far too long",
         patched({{layout.dataEntry, layout.address}, {layout.dataEntry + 4, 0x100000}})},
    };
}
