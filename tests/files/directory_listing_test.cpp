// nativeListDir: every entry reaches addToList on the same object, with or
// without a trailing backslash, and nothing for what is no directory.
#include <algorithm>

#include "file_fixture.h"
#include "files/directory_listing.h"

namespace {

const char *const AddToList = "addToList";
const char *const AddToListSignature = "(Ljava/lang/String;)V";

// The names addToList received on file, in the order of the calls.
std::vector<std::string> listed(JavaHandle *file)
{
    std::vector<std::string> names;
    for (const JavaCall &call : javaCalls()) {
        EXPECT_EQ(call.object, file);
        EXPECT_EQ(call.name, AddToList);
        EXPECT_EQ(call.signature, AddToListSignature);
        EXPECT_EQ(call.args.size(), 1u);
        if (call.args.size() == 1)
            names.push_back(javaStringText(handleFromWord(call.args[0])));
    }
    javaClearCalls();
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(FileTest, EmptyDirectoryListsItsTwoDotEntries)
{
    ASSERT_TRUE(CreateDirectoryA(at("empty").c_str(), nullptr));
    for (const char *path : {"empty", "empty\\"}) {
        JavaHandle *file = fileAt(path);
        nativeListDir(file);
        EXPECT_EQ(sorted(listed(file)), (std::vector<std::string>{".", ".."})) << path;
    }
}

TEST_F(FileTest, ListingReportsEveryKindOfEntryWithoutItsFolder)
{
    ASSERT_TRUE(CreateDirectoryA(at("full").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(at("full\\sub").c_str(), nullptr));
    writeFile(at("full\\plain.txt"), "x");
    writeFile(at("full\\no extension"), "");
    writeFile(at("full\\hidden.bin"), "");
    ASSERT_TRUE(SetFileAttributesA(at("full\\hidden.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::vector<std::string> expected = {".", "..", "hidden.bin", "no extension", "plain.txt", "sub"};

    JavaHandle *plain = fileAt("full");
    nativeListDir(plain);
    std::vector<std::string> first = listed(plain);
    EXPECT_EQ(sorted(first), expected);

    JavaHandle *trailing = fileAt("full\\");
    nativeListDir(trailing);
    EXPECT_EQ(listed(trailing), first); // same entries, same order
}

TEST_F(FileTest, ListingOfWhatIsNoDirectoryCallsNothing)
{
    writeFile(at("lone.txt"), "x");
    for (const char *path : {"lone.txt", "lone.txt\\", "nowhere"}) {
        JavaHandle *file = fileAt(path);
        nativeListDir(file);
        EXPECT_TRUE(listed(file).empty()) << path;
    }
    JavaHandle *pathless = javaNewObject(TLFileWords);
    nativeListDir(pathless);
    EXPECT_TRUE(javaCalls().empty());
}

TEST_F(FileTest, ListingGoesOnWhenAddToListFails)
{
    ASSERT_TRUE(CreateDirectoryA(at("three").c_str(), nullptr));
    writeFile(at("three\\a"), "");
    writeFile(at("three\\b"), "");
    writeFile(at("three\\c"), "");
    JavaHandle *file = fileAt("three");
    int calls = 0;
    javaRegisterMethod(file, AddToList, AddToListSignature, [&](JavaHandle *, const std::vector<int32_t> &) {
        calls++;
        javaThrow("java/lang/OutOfMemoryError");
        return -1;
    });
    nativeListDir(file);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(sorted(listed(file)), (std::vector<std::string>{".", "..", "a", "b", "c"}));
    javaClearException();
}

// The search pattern adds "\*.*" to the path and must fit in MAX_PATH bytes
// with its zero. The path is padded with "\." steps, which name the same
// folder, to reach exact lengths around that limit.
TEST_F(FileTest, ListingTakesPathsUpToTheLimitAndRefusesLongerOnes)
{
    const size_t longest = MAX_PATH - 5; // 255 characters, a pattern of 259 and its zero
    for (const char *sub : {"d", "dd"}) {
        ASSERT_TRUE(CreateDirectoryA(at(sub).c_str(), nullptr));
        writeFile(at(std::string(sub) + "\\inside"), "");
    }
    for (size_t length : {longest, longest + 1, size_t(MAX_PATH), size_t(1000)}) {
        // folder, "\." steps, then "\" and the name "d" or "dd".
        std::string padding;
        while (folder.size() + padding.size() + 4 <= length)
            padding += "\\.";
        std::string path = folder + padding + "\\" + std::string(length - folder.size() - padding.size() - 1, 'd');
        ASSERT_EQ(path.size(), length);
        JavaHandle *file = newTLFile(path.c_str());
        nativeListDir(file);
        std::vector<std::string> names = sorted(listed(file));
        if (length == longest)
            EXPECT_EQ(names, (std::vector<std::string>{".", "..", "inside"})) << path;
        else
            EXPECT_TRUE(names.empty()) << length;
    }
}
