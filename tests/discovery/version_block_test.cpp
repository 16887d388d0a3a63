// The structural check of version blocks: real blocks of the test modules,
// and crafted trees whose written lengths lead out of their block.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discovery/version_block.h"
#include "test_support.h"

namespace {

// The block of a built test module, as registration reads it.
std::vector<uint8_t> moduleBlock(const char *module)
{
    std::string path = programFolder() + "\\" + module + ".dll";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    std::vector<uint8_t> block(size);
    if (size && !GetFileVersionInfoA(path.c_str(), handle, size, block.data()))
        block.clear();
    return block;
}

void putWord(std::vector<uint8_t> &block, size_t offset, uint16_t word) { memcpy(&block[offset], &word, 2); }

uint16_t wordAt(const std::vector<uint8_t> &block, size_t offset)
{
    uint16_t word;
    memcpy(&word, &block[offset], 2);
    return word;
}

// Offset of the node whose key is the given ASCII text; 0 when there is none.
size_t nodeWithKey(const std::vector<uint8_t> &block, const char *key)
{
    std::vector<uint8_t> wide;
    for (const char *c = key; *c; c++) {
        wide.push_back(static_cast<uint8_t>(*c));
        wide.push_back(0);
    }
    for (size_t at = 6; at + wide.size() <= block.size(); at += 2) {
        if (memcmp(&block[at], wide.data(), wide.size()) == 0)
            return at - 6;
    }
    return 0;
}

// A crafted block of the given 16-bit words, zero-filled to leave room for
// the ANSI area behind a tree of the root's length.
std::vector<uint8_t> craftedBlock(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> block(words.size() * 2);
    memcpy(block.data(), words.data(), block.size());
    block.resize(std::max<size_t>(block.size(), words[0] * 2 + 4));
    return block;
}

// n nodes with empty keys and no values, each the only child of the one before.
std::vector<uint8_t> nestedBlock(int n)
{
    std::vector<uint16_t> words;
    for (int i = 0; i < n; i++)
        words.insert(words.end(), {static_cast<uint16_t>(8 * (n - i)), 0, 0, 0});
    return craftedBlock(words);
}

} // namespace

TEST(VersionBlock, RealModulesAreSoundAndBrokenOnesAreNot)
{
    struct Case {
        const char *module;
        int32_t sound;
    } cases[] = {{"mime_three", 1}, {"mime_other_table", 1}, {"mime_truncated", 0}, {"mime_garbage", 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> block = moduleBlock(c.module);
        ASSERT_FALSE(block.empty()) << c.module << " has no version block";
        EXPECT_EQ(versionBlockIsSound(block.data(), static_cast<uint32_t>(block.size())), c.sound) << c.module;
    }
}

TEST(VersionBlock, LengthsThatLeaveTheBlockAreRefused)
{
    std::vector<uint8_t> good = moduleBlock("mime_three");
    ASSERT_FALSE(good.empty());
    uint16_t rootLength = wordAt(good, 0);
    size_t stringFileInfo = nodeWithKey(good, "StringFileInfo");
    size_t mimeType = nodeWithKey(good, "MIMEType");
    ASSERT_GT(stringFileInfo, 0u);
    ASSERT_GT(mimeType, 0u);

    struct Case {
        const char *what;
        size_t offset; // of the word overwritten
        uint16_t word;
        size_t size; // block size handed over; 0 keeps the real one
    } cases[] = {
        {"no room for the ANSI area", 0, rootLength, size_t(rootLength) * 2 + 3},
        {"root longer than the block", 0, uint16_t(good.size() + 2), 0},
        {"child beyond its parent", stringFileInfo, rootLength, 0},
        {"node shorter than its header", stringFileInfo, 4, 0},
        {"text value beyond the tree", mimeType + 2, 0x7000, 0},
        {"unknown node type", mimeType + 4, 2, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> block = good;
        putWord(block, c.offset, c.word);
        uint32_t size = static_cast<uint32_t>(c.size ? c.size : block.size());
        EXPECT_EQ(versionBlockIsSound(block.data(), size), 0) << c.what;
    }
}

TEST(VersionBlock, CraftedTrees)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        int32_t sound;
    } cases[] = {
        {"a lone root with an empty key", craftedBlock({8, 0, 0, 0}), 1},
        {"a key without its zero", craftedBlock({12, 0, 0, 'a', 'b', 'c'}), 0},
        {"four levels", nestedBlock(4), 1},
        {"nine levels", nestedBlock(9), 0},
        {"less than a header", std::vector<uint8_t>(4, 0), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(versionBlockIsSound(c.block.data(), static_cast<uint32_t>(c.block.size())), c.sound) << c.what;
    EXPECT_EQ(versionBlockIsSound(nullptr, 100), 0);
}
