// Broken module files and odd "MIMEType" values: candidates that are empty,
// cut short or hold garbage where the version resource should be, or whose
// resource directory makes the platform's version functions fault, are made
// at run time from a built test module, and registration skips them; the
// splitting of values is checked against a small model over many random
// values, zero bytes and bars in every position included.
#include "robustness_fixture.h"

#include <algorithm>
#include <random>

#include "damaged_modules.h"
#include "discovery/plugin_registry.h"
#include "module_folders.h"

namespace {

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
    std::vector<DamagedModule> cases = damagedVersionResources(module);
    ASSERT_EQ(cases.size(), 13u) << "mime_three.dll has no version resource to damage";
    for (const DamagedModule &c : cases) {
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

TEST_F(BadFiles, ResourceDirectoriesThatMakeThePlatformsVersionReadsFaultAreSkipped)
{
    std::string module = readFile(programFolder() + "\\mime_three.dll");
    std::vector<DamagedModule> cases = faultingResourceDirectories(module);
    ASSERT_EQ(cases.size(), 5u) << "mime_three.dll's resource directory not found";
    // A fault inside the version functions leaves the file mapped by them
    // until the process ends, so its folder goes in a later run.
    removeFoldersOfEarlierRuns("tljv-robust-rsrc");
    for (const DamagedModule &c : cases) {
        std::string dir = makeTempFolder("tljv-robust-rsrc");
        writeFile(dir + "\\npbroken.dll", c.bytes);
        writeFile(dir + "\\npgood.dll", module);
        registerDirectories({dir.c_str()});
        std::string good = dir + "\\npgood.dll";
        EXPECT_EQ(pluginListItems(), std::vector<std::string>({good, "application/x-a", good, "application/x-b", good,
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
