// The file queries on a file, a directory and a missing path; lengths that
// do not fit in 31 bits; and files that a stream of nativeOpen holds.
#include "file_fixture.h"
#include "files/file_queries.h"

namespace {

// The low half of the file's last-write time, as the platform reports it.
int32_t lastWriteLow(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<int32_t>(data.ftLastWriteTime.dwLowDateTime);
}

// A file of size bytes that takes no room on disk: only its end is set.
bool makeSparseFile(const std::string &path, int64_t size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = size;
    bool made = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return made;
}

enum Kind { File, Directory, Missing };

struct QueryCase {
    Kind kind;
    int32_t exists, isDirectory, length, made, deleted;
    bool hasLastModified;
    bool existsAfter; // as a directory, when it exists
};
const QueryCase QueryCases[] = {
    {File, 1, 0, 5, 0, 1, true, false},
    {Directory, 1, 1, 0, 0, 0, false, true},
    {Missing, 0, 0, 0, 1, 0, false, true},
};

} // namespace

TEST_F(FileTest, QueriesOnAFileADirectoryAndAMissingPath)
{
    for (const QueryCase &test : QueryCases) {
        std::string path = at("entry" + std::to_string(test.kind));
        if (test.kind == File)
            writeFile(path, "12345");
        if (test.kind == Directory) {
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        }
        JavaHandle *file = newTLFile(path.c_str());
        EXPECT_EQ(nativeExists(file), test.exists) << test.kind;
        EXPECT_EQ(nativeIsDirectory(file), test.isDirectory) << test.kind;
        EXPECT_EQ(nativeGetFileLength(file), test.length) << test.kind;
        EXPECT_EQ(nativeLastModified(file), test.hasLastModified ? lastWriteLow(path) : 0) << test.kind;
        // Mkdir first: on the missing path it leaves a directory for delete to refuse.
        EXPECT_EQ(nativeMkdir(file), test.made) << test.kind;
        EXPECT_EQ(nativeDelete(file), test.deleted) << test.kind;
        DWORD after = GetFileAttributesA(path.c_str());
        if (test.existsAfter)
            EXPECT_TRUE(after != INVALID_FILE_ATTRIBUTES && (after & FILE_ATTRIBUTE_DIRECTORY)) << test.kind;
        else
            EXPECT_EQ(after, INVALID_FILE_ATTRIBUTES) << test.kind;
    }
}

TEST_F(FileTest, QueriesWithoutAPathAnswerFalseAndZero)
{
    JavaHandle *file = javaNewObject(TLFileWords);
    EXPECT_EQ(nativeExists(file), 0);
    EXPECT_EQ(nativeIsDirectory(file), 0);
    EXPECT_EQ(nativeDelete(file), 0);
    EXPECT_EQ(nativeMkdir(file), 0);
    EXPECT_EQ(nativeGetFileLength(file), 0);
    EXPECT_EQ(nativeLastModified(file), 0);
}

TEST_F(FileTest, MkdirNeedsItsParent)
{
    JavaHandle *file = fileAt("absent\\child");
    EXPECT_EQ(nativeMkdir(file), 0);
    EXPECT_EQ(GetFileAttributesA(at("absent").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileTest, LastModifiedFollowsWritesOnly)
{
    JavaHandle *file = fileWith("stamp.txt", "one");
    int32_t first = nativeLastModified(file);
    EXPECT_EQ(first, lastWriteLow(at("stamp.txt")));
    EXPECT_EQ(nativeLastModified(file), first);
    Sleep(50);
    writeFile(at("stamp.txt"), "two");
    int32_t second = nativeLastModified(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, lastWriteLow(at("stamp.txt")));
}

TEST_F(FileTest, LengthKeepsOnlyTheLowHalfOfTheSize)
{
    const struct {
        const char *name;
        int64_t size;
        int32_t length;
    } cases[] = {
        {"empty", 0, 0},
        {"three", int64_t(3) << 30, -1073741824},
        {"five", int64_t(5) << 30, 1073741824},
    };
    for (const auto &test : cases) {
        ASSERT_TRUE(makeSparseFile(at(test.name), test.size)) << test.name;
        JavaHandle *file = fileAt(test.name);
        EXPECT_EQ(nativeGetFileLength(file), test.length) << test.name;
        DeleteFileA(at(test.name).c_str()); // gives back at once any room the disk did take
    }
}

TEST_F(FileTest, AFileHeldByAStreamGivesNoLengthOrTime)
{
    JavaHandle *file = fileWith("held.bin", "content");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(nativeGetFileLength(file), 0);
    EXPECT_EQ(nativeLastModified(file), 0);
    EXPECT_EQ(nativeExists(file), 1);
    close(file);
    EXPECT_EQ(nativeGetFileLength(file), 7);
    EXPECT_NE(nativeLastModified(file), 0);
}
