// The plug-in registry: which entries are candidates, how the "MIMEType"
// value becomes pairs, how lookups answer, and how registration behaves
// when paths are too long or memory runs out.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include "allocation_failures.h"
#include "discovery/plugin_registry.h"
#include "module_folders.h"
#include "test_support.h"

namespace {

const std::vector<std::string> threeTypes = {"application/x-a", "application/x-b", "application/x-c"};

class Registry : public ::testing::Test {
protected:
    std::vector<std::string> folders;

    std::string folder(const ModuleCopies &copies)
    {
        folders.push_back(folderWith(copies));
        return folders.back();
    }

    void TearDown() override
    {
        releasePluginList();
        for (const std::string &path : folders)
            removeTree(path);
        javaReleaseAll();
    }
};

// The items a module declaring the given types adds, in order.
std::vector<std::string> pairsOf(const std::string &path, const std::vector<std::string> &types)
{
    std::vector<std::string> items;
    for (const std::string &type : types) {
        items.push_back(path);
        items.push_back(type);
    }
    return items;
}

std::vector<std::string> itemsOf(PointerList *list)
{
    std::vector<std::string> items;
    for (int32_t slot = 0; slot < pointerListCount(list); slot++)
        items.push_back(static_cast<const char *>(pointerListGet(list, slot)));
    return items;
}

} // namespace

TEST_F(Registry, CandidateNames)
{
    struct Case {
        const char *name;
        bool candidate;
    } cases[] = {{"np.dll", true},   {"NP.DLL", true},  {"nPx.dLl", true},        {"npfoo.dll", true},
                 {"n.dll", false},   {"p.dll", false},  {"xnp.dll", false},       {"npfoo.dll.bak", false},
                 {"npfoo.exe", false}};
    for (const Case &c : cases) {
        // One folder each: the file system does not tell np.dll from NP.DLL.
        std::string dir = folder({{"mime_three", c.name}});
        registerDirectories({dir.c_str()});
        std::vector<std::string> want;
        if (c.candidate)
            want = pairsOf(dir + "\\" + c.name, threeTypes);
        EXPECT_EQ(pluginListItems(), want) << c.name;
    }
}

TEST_F(Registry, TrailingSeparatorGivesTheSamePaths)
{
    std::string dir = folder({{"mime_three", "npthree.dll"}});
    std::string separated = dir + "\\";
    registerDirectories({dir.c_str()});
    std::vector<std::string> plain = pluginListItems();
    registerDirectories({separated.c_str()});
    EXPECT_EQ(pluginListItems(), plain);
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(plain[0], dir + "\\npthree.dll") << "exactly one separator before the name";
}

TEST_F(Registry, ThreeTypesGiveThreePairsWithTheirOwnPathCopies)
{
    std::string dir = folder({{"mime_three", "npthree.dll"}});
    std::string path = dir + "\\npthree.dll";
    registerDirectories({dir.c_str()});
    EXPECT_EQ(pluginListItems(), pairsOf(path, threeTypes));
    ASSERT_EQ(pointerListCount(PluginList), 6);
    EXPECT_NE(pointerListGet(PluginList, 0), pointerListGet(PluginList, 2));
    EXPECT_NE(pointerListGet(PluginList, 2), pointerListGet(PluginList, 4));

    struct Lookup {
        const char *type;
        std::string want;
    } lookups[] = {
        {"application/x-b", path},
        {"application/x-c", path},
        {"Application/X-A", "(null)"}, // byte for byte, letter case included
        {"application/x-", "(null)"},
        {path.c_str(), "(null)"}, // path slots are never compared
        {"", "(null)"},
    };
    for (const Lookup &l : lookups)
        EXPECT_EQ(findPlugin(l.type), l.want) << "lookup of \"" << l.type << "\"";
}

TEST_F(Registry, SeparatorsAreTakenAsWritten)
{
    std::string adjacent = folder({{"mime_adjacent", "npadjacent.dll"}});
    std::string spaced = folder({{"mime_spaces", "npspaces.dll"}});
    std::string adjacentPath = adjacent + "\\npadjacent.dll";
    std::string spacedPath = spaced + "\\npspaces.dll";
    registerDirectories({adjacent.c_str(), spaced.c_str()});

    std::vector<std::string> want = pairsOf(adjacentPath, {"application/x-first", "", "application/x-last"});
    std::vector<std::string> spacedPairs = pairsOf(spacedPath, {"application/x-left ", " application/x-right"});
    want.insert(want.end(), spacedPairs.begin(), spacedPairs.end());
    EXPECT_EQ(pluginListItems(), want);

    EXPECT_EQ(findPlugin(""), adjacentPath) << "the empty type between adjacent bars";
    EXPECT_EQ(findPlugin("application/x-left "), spacedPath);
    EXPECT_EQ(findPlugin("application/x-left"), "(null)");
    EXPECT_EQ(findPlugin("application/x-right"), "(null)");
}

TEST_F(Registry, ModulesWithoutTheStringAreSkippedAndNoneIsLoaded)
{
    // Only the first has "MIMEType" under 040904E4; the others have it in
    // another table, have no version resource, or have a broken one.
    std::string dir = folder({{"mime_three", "npgood.dll"},
                              {"mime_other_table", "npgerman.dll"},
                              {"mime_no_version", "npbare.dll"},
                              {"mime_truncated", "nptruncated.dll"},
                              {"mime_garbage", "npgarbage.dll"}});
    registerDirectories({dir.c_str()});
    EXPECT_EQ(pluginListItems(), pairsOf(dir + "\\npgood.dll", threeTypes));
    EXPECT_EQ(findPlugin("application/x-german"), "(null)");
    for (const char *name : {"npgood.dll", "npgerman.dll", "npbare.dll", "nptruncated.dll", "npgarbage.dll"})
        EXPECT_EQ(GetModuleHandleA((dir + "\\" + name).c_str()), nullptr) << name << " was loaded";
}

TEST_F(Registry, FirstDirectoryWinsAndEachRegistrationStartsAfresh)
{
    std::string first = folder({{"mime_three", "npone.dll"}});
    std::string second = folder({{"mime_three", "nptwo.dll"}});
    std::string spaced = folder({{"mime_spaces", "npspaces.dll"}});

    registerDirectories({first.c_str(), second.c_str()});
    EXPECT_EQ(findPlugin("application/x-a"), first + "\\npone.dll");
    registerDirectories({second.c_str(), first.c_str()});
    EXPECT_EQ(findPlugin("application/x-a"), second + "\\nptwo.dll");

    registerDirectories({spaced.c_str()});
    EXPECT_EQ(findPlugin("application/x-a"), "(null)") << "a pair of the earlier registration";
    EXPECT_EQ(pointerListCount(PluginList), 4);
}

TEST_F(Registry, NothingToFindWithoutDirectories)
{
    std::string dir = folder({{"mime_three", "npthree.dll"}});
    registerDirectories({dir.c_str()});
    releasePluginList();
    EXPECT_EQ(findPlugin("application/x-a"), "(null)") << "before any registration";

    registerDirectories({dir.c_str()});
    nativeRegisterPlugins(nullptr, nullptr);
    ASSERT_NE(PluginList, nullptr) << "a null array still leaves a new, empty list";
    EXPECT_EQ(pointerListCount(PluginList), 0);
    EXPECT_EQ(findPlugin("application/x-a"), "(null)") << "after a null array";

    registerDirectories({dir.c_str()});
    registerDirectories({});
    EXPECT_EQ(pointerListCount(PluginList), 0);
    EXPECT_EQ(findPlugin("application/x-a"), "(null)") << "after an empty array";
    EXPECT_EQ(nativeFindPlugin(nullptr, nullptr), nullptr);
}

TEST_F(Registry, UnusableDirectoriesAddNothingAndTheRestStillCount)
{
    std::string dir = folder({{"mime_three", "npthree.dll"}});
    std::string missing = dir + "\\no such folder";
    std::string tooLong = "C:\\" + std::string(300, 'd');
    registerDirectories({nullptr, missing.c_str(), tooLong.c_str(), dir.c_str()});
    EXPECT_EQ(pluginListItems(), pairsOf(dir + "\\npthree.dll", threeTypes));

    // The scan of one directory answers whether its entries could be read.
    std::string file = dir + "\\notes.txt", empty = dir + "\\empty";
    writeFile(file, "not a folder");
    ASSERT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));
    PointerList *list = pointerListCreate(10, 10);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(0, scanPluginDirectory(list, missing.c_str()));
    EXPECT_EQ(0, scanPluginDirectory(list, tooLong.c_str()));
    EXPECT_EQ(0, scanPluginDirectory(list, file.c_str()));
    EXPECT_EQ(0, scanPluginDirectory(list, nullptr));
    EXPECT_EQ(0, scanPluginDirectory(nullptr, dir.c_str()));
    EXPECT_EQ(1, scanPluginDirectory(list, empty.c_str()));
    EXPECT_EQ(0, pointerListCount(list));
    EXPECT_EQ(1, scanPluginDirectory(list, dir.c_str()));
    EXPECT_EQ(6, pointerListCount(list));
    pointerListDestroy(list);
}

TEST_F(Registry, ModulePathBeyondMaxPathIsSkipped)
{
    // The directory fits the limit, the directory with the name does not.
    PointerList *list = pointerListCreate(10, 10);
    ASSERT_NE(list, nullptr);
    std::string directory = "C:\\" + std::string(240, 'd') + "\\";
    std::string name = "np" + std::string(30, 'x') + ".dll";
    registerPluginModule(list, directory.c_str(), name.c_str());
    EXPECT_EQ(pointerListCount(list), 0);
    pointerListDestroy(list);
}

TEST_F(Registry, SplittingFollowsTheReportedLength)
{
    struct Case {
        const char *what;
        const char *value;
        uint32_t length;
        std::vector<std::string> types;
    } cases[] = {
        {"no bar", "a", 1, {"a"}},
        {"two types", "a|b", 3, {"a", "b"}},
        {"two types, zero counted", "a|b", 4, {"a", "b"}},
        {"final bar", "a|", 2, {"a"}},
        {"final bar, zero counted", "a|", 3, {"a", ""}},
        {"adjacent bars", "a||b", 4, {"a", "", "b"}},
        {"leading bar", "|a", 2, {"", "a"}},
        {"empty value", "", 0, {""}},
        {"nothing read beyond the length", "a|b|c", 3, {"a", "b"}},
        {"a zero inside a piece ends its text", "x\0y|z", 5, {"x", "z"}},
    };
    for (const Case &c : cases) {
        PointerList *list = pointerListCreate(1, 1);
        ASSERT_NE(list, nullptr);
        splitMimeTypes(list, "C:\\plugins\\np.dll", c.value, c.length);
        EXPECT_EQ(itemsOf(list), pairsOf("C:\\plugins\\np.dll", c.types)) << c.what;
        pointerListDestroy(list);
    }
}

TEST_F(Registry, PairsAreStoredWholeOrNotAtAllWhenMemoryRunsOut)
{
    // A list of three slots: the second pair finds one free slot and must
    // grow it first, so that a failed growth leaves no path on its own.
    PointerList *list = nullptr;
    failEachAllocation(
        "splitMimeTypes",
        [&] {
            list = pointerListCreate(3, 1);
            ASSERT_NE(list, nullptr);
        },
        [&] {
            splitMimeTypes(list, "C:\\plugins\\np.dll", "x|y", 3);
            return 0;
        },
        [&](int32_t nth, bool hit, int, AllocationFailureMode mode) {
            // Each pair is whole or absent: a transient failure loses only the
            // pair it hit, a persistent one every pair from there on.
            int32_t count = pointerListCount(list);
            std::vector<std::string> kept;
            for (int32_t slot = 0; slot < count; slot++)
                kept.push_back(static_cast<const char *>(pointerListGet(list, slot)));
            std::vector<std::string> both = {"C:\\plugins\\np.dll", "x", "C:\\plugins\\np.dll", "y"};
            std::vector<std::string> onlyX(both.begin(), both.begin() + 2);
            std::vector<std::string> onlyY(both.begin() + 2, both.end());
            if (!hit)
                EXPECT_EQ(kept, both) << "allocation " << nth;
            else if (mode == TransientFailure)
                EXPECT_TRUE(kept == onlyX || kept == onlyY) << "allocation " << nth << ": " << kept.size() << " slots";
            else
                EXPECT_TRUE(kept.empty() || kept == onlyX) << "allocation " << nth << ": " << kept.size() << " slots";
            pointerListDestroy(list);
        });
}

TEST_F(Registry, ReleaseFreesTheListAndForgetsIt)
{
    std::string dir = folder({{"mime_three", "npthree.dll"}});
    JavaHandle *directories = javaNewStringArray({dir.c_str()});
    int32_t before = liveAllocations();
    nativeRegisterPlugins(nullptr, directories);
    ASSERT_EQ(pointerListCount(PluginList), 6);
    releasePluginList();
    EXPECT_EQ(PluginList, nullptr);
    EXPECT_EQ(liveAllocations(), before);
    releasePluginList(); // a second release finds nothing to do
    EXPECT_EQ(PluginList, nullptr);
}
