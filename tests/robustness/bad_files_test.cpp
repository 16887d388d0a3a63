// Broken module files and odd "MIMEType" values: candidates that are empty,
// cut short or hold garbage where the version resource should be are made
// at run time from a built test module, and registration skips them; the
// splitting of values is checked against a small model over many random
// values, zero bytes and bars in every position included.
#include "robustness_fixture.h"

#include <random>

#include "discovery/plugin_registry.h"
#include "module_folders.h"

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

// The rule, put another way: split the counted bytes at every bar; a bar
// that is the last counted byte opens no further piece; each piece reads
// as a string, up to its first zero byte.
std::vector<std::string> modelTypes(const std::string &counted)
{
    std::vector<std::string> pieces(1);
    for (char byte : counted) {
        if (byte == '|')
            pieces.emplace_back();
        else
            pieces.back() += byte;
    }
    if (!counted.empty() && counted.back() == '|')
        pieces.pop_back();
    for (std::string &piece : pieces)
        piece = piece.substr(0, piece.find('\0'));
    return pieces;
}

class BadFiles : public ::testing::Test {
protected:
    void TearDown() override
    {
        releasePluginList();
        javaReleaseAll();
    }
};

} // namespace

TEST_F(BadFiles, EmptyTruncatedAndGarbledModulesAreSkipped)
{
    std::string module = readFile(programFolder() + "\\mime_three.dll");
    size_t key = keyOffset(module, "VS_VERSION_INFO");
    size_t mimeKey = keyOffset(module, "MIMEType");
    ASSERT_NE(key, std::string::npos);
    ASSERT_NE(mimeKey, std::string::npos);
    // The root node's header (length, value length, type) comes before its key.
    size_t root = key - 6;
    size_t rootLength = static_cast<unsigned char>(module[root]) | static_cast<unsigned char>(module[root + 1]) << 8;
    ASSERT_GT(rootLength, mimeKey - root);
    ASSERT_LE(root + rootLength, module.size());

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
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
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
    for (const Case &c : cases) {
        std::string dir = makeTempFolder("tljv-robust-bad");
        writeFile(dir + "\\npbroken.dll", c.bytes);
        writeFile(dir + "\\npgood.dll", module);
        registerDirectories({dir.c_str()});
        std::vector<std::string> items = pluginListItems();
        std::string good = dir + "\\npgood.dll";
        EXPECT_EQ(items, std::vector<std::string>({good, "application/x-a", good, "application/x-b", good,
                                                   "application/x-c"}))
            << c.what;
        releasePluginList();
        removeTree(dir);
    }
}

TEST_F(BadFiles, SplittingMatchesTheModelForRandomValues)
{
    const int Values = 5000;
    const char alphabet[] = {'a', 'b', '/', '|', '|', '\0'};
    const char path[] = "C:\\plugins\\npmodel.dll";
    std::mt19937 random(20240601);
    for (int n = 0; n < Values; n++) {
        std::string counted;
        size_t length = random() % 17;
        for (size_t i = 0; i < length; i++)
            counted += alphabet[random() % sizeof alphabet];
        // Half of the values count the terminating zero, as some resources do.
        if (random() % 2)
            counted += '\0';
        // Bytes past the reported length that must never be read as a piece.
        std::string buffer = counted + "|QQ";

        PointerList *list = pointerListCreate(1, 1);
        ASSERT_NE(list, nullptr);
        splitMimeTypes(list, path, buffer.data(), static_cast<uint32_t>(counted.size()));
        std::vector<std::string> types;
        bool pathsRight = pointerListCount(list) % 2 == 0;
        for (int32_t slot = 0; slot + 1 < pointerListCount(list); slot += 2) {
            pathsRight = pathsRight && std::string(static_cast<const char *>(pointerListGet(list, slot))) == path;
            types.push_back(static_cast<const char *>(pointerListGet(list, slot + 1)));
        }
        pointerListDestroy(list);
        std::string shown;
        for (char byte : counted)
            shown += byte ? std::string(1, byte) : std::string("\\0");
        EXPECT_TRUE(pathsRight) << "value \"" << shown << "\"";
        ASSERT_EQ(types, modelTypes(counted)) << "value \"" << shown << "\"";
    }
}
