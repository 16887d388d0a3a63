// Mutated copies of module files, made deterministically from a seed.
#include "mutation.h"

#include <string.h>

#include <algorithm>

/* randomNext */
uint64_t randomNext(Random *random)
{
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/* randomBelow */
uint32_t randomBelow(Random *random, uint32_t bound)
{
    return bound ? static_cast<uint32_t>(randomNext(random) % bound) : 0;
}

// A little-endian word of width bytes at offset; the caller checks the bounds.
static uint32_t wordAt(const std::string &bytes, size_t offset, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; i++)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

// The raw data of the ".rsrc" section, cut to the file's end.
static Region resourceSection(const std::string &bytes)
{
    const Region none = {0, 0};
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0)
        return none;
    size_t header = wordAt(bytes, 0x3C, 4);
    // The signature and the file header are 24 bytes.
    if (header > bytes.size() - 24 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0)
        return none;
    size_t sections = wordAt(bytes, header + 6, 2);
    size_t table = header + 24 + wordAt(bytes, header + 20, 2);
    for (size_t i = 0; i < sections; i++) {
        size_t entry = table + 40 * i;
        if (entry > bytes.size() || bytes.size() - entry < 40)
            break;
        if (bytes.compare(entry, 8, std::string(".rsrc\0\0\0", 8)) != 0)
            continue;
        size_t size = wordAt(bytes, entry + 16, 4);
        size_t offset = wordAt(bytes, entry + 20, 4);
        if (offset >= bytes.size())
            return none;
        return {offset, std::min(size, bytes.size() - offset)};
    }
    return none;
}

// The version block: its key "VS_VERSION_INFO" in UTF-16 follows the
// block's three 16-bit words (lengths and type), the first of which is the
// block's length.
static Region versionBlockIn(const std::string &bytes, Region resources)
{
    const Region none = {0, 0};
    static const char key[] = "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0";
    std::string section = bytes.substr(resources.offset, resources.size);
    size_t found = section.find(std::string(key, sizeof key - 1));
    if (found == std::string::npos || found < 6)
        return none;
    size_t offset = resources.offset + found - 6;
    size_t length = wordAt(bytes, offset, 2);
    return {offset, std::min(length, resources.offset + resources.size - offset)};
}

/* sourceModule */
SourceModule sourceModule(const std::string &name, const std::string &bytes)
{
    SourceModule source = {name, bytes, resourceSection(bytes), {0, 0}};
    if (source.resources.size)
        source.versionBlock = versionBlockIn(bytes, source.resources);
    return source;
}

// Where one mutation goes: a region of the source, moved into the file's
// present length (earlier mutations may have shortened or lengthened it).
static Region targetRegion(const SourceModule &source, size_t length, Random *random)
{
    uint32_t choice = randomBelow(random, 10);
    Region region = {0, length};
    if (choice < 4 && source.versionBlock.size)
        region = source.versionBlock;
    else if (choice < 8 && source.resources.size)
        region = source.resources;
    if (region.offset >= length)
        return {0, length};
    region.size = std::min(region.size, length - region.offset);
    return region;
}

// A value for a 16- or 32-bit field: counts, offsets and lengths break at
// the edges of their range and at the file's own size.
static uint32_t edgeValue(size_t fileSize, Random *random)
{
    static const uint32_t edges[] = {0,      1,      2,          0x7F,       0x80,      0xFF,
                                     0x7FFF, 0x8000, 0xFFFF,     0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const uint32_t count = sizeof edges / sizeof edges[0];
    uint32_t choice = randomBelow(random, count + 3);
    if (choice < count)
        return edges[choice];
    if (choice == count)
        return static_cast<uint32_t>(fileSize);
    if (choice == count + 1)
        return static_cast<uint32_t>(fileSize) - randomBelow(random, 64);
    return static_cast<uint32_t>(randomNext(random));
}

// One mutation of the file inside a region chosen for it.
static void mutateOnce(std::string *file, const SourceModule &source, Random *random)
{
    Region region = targetRegion(source, file->size(), random);
    if (region.size == 0)
        return;
    size_t at = region.offset + randomBelow(random, static_cast<uint32_t>(region.size));
    uint32_t kind = randomBelow(random, 20);
    if (kind < 6) {
        // Bit flips.
        uint32_t flips = 1 + randomBelow(random, 8);
        for (uint32_t i = 0; i < flips; i++) {
            size_t bit = region.offset + randomBelow(random, static_cast<uint32_t>(region.size));
            (*file)[bit] = static_cast<char>((*file)[bit] ^ (1 << randomBelow(random, 8)));
        }
    } else if (kind < 10) {
        // A run of one byte value.
        static const unsigned char values[] = {0x00, 0xFF, 0x7F, 0x80};
        uint32_t pick = randomBelow(random, 5);
        char value = static_cast<char>(pick < 4 ? values[pick] : randomNext(random));
        size_t length = std::min<size_t>(1 + randomBelow(random, 32), file->size() - at);
        file->replace(at, length, length, value);
    } else if (kind < 15) {
        // A 16- or 32-bit word at an even offset.
        size_t width = randomBelow(random, 2) ? 4 : 2;
        at &= ~static_cast<size_t>(1);
        if (file->size() - at < width)
            return;
        uint32_t value = edgeValue(file->size(), random);
        for (size_t i = 0; i < width; i++)
            (*file)[at + i] = static_cast<char>(value >> (8 * i));
    } else if (kind < 18) {
        // Inserted bytes: random ones, or a piece of the file itself, which
        // repeats structures the parser knows.
        size_t length = 1 + randomBelow(random, 64);
        std::string inserted;
        if (randomBelow(random, 2)) {
            for (size_t i = 0; i < length; i++)
                inserted.push_back(static_cast<char>(randomNext(random)));
        } else {
            size_t from = region.offset + randomBelow(random, static_cast<uint32_t>(region.size));
            inserted = file->substr(from, length);
        }
        file->insert(at, inserted);
    } else {
        file->resize(at);
    }
}

/* mutatedFile */
std::string mutatedFile(const std::vector<SourceModule> &sources, uint64_t seed, uint64_t index)
{
    if (sources.empty())
        return std::string();
    Random random = {seed ^ (index * 0xD1B54A32D192ED03ull)};
    randomNext(&random);
    const SourceModule &source = sources[randomBelow(&random, static_cast<uint32_t>(sources.size()))];
    std::string file = source.bytes;
    uint32_t mutations = 1 + randomBelow(&random, 4);
    for (uint32_t i = 0; i < mutations; i++)
        mutateOnce(&file, source, &random);
    return file;
}
