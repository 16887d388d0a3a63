// Opening, reading, writing and closing a TLFile's stream: what each call
// returns, where the shared position stands, and what reaches the file.
#include <limits.h>
#include <string.h>

#include "file_fixture.h"

namespace {

// A byte[] of 8 elements whose body sits between guard bytes, so that a
// read or write outside the array shows in the guards.
struct GuardedArray {
    unsigned char memory[24];
    JavaHandle handle;

    GuardedArray()
    {
        memset(memory, 0xEE, sizeof memory);
        memset(memory + 8, 0, 8);
        handle.body = memory + 8;
        handle.lengthWord = 8u << 5;
    }
    bool guardsIntact() const
    {
        for (int i = 0; i < 8; i++)
            if (memory[i] != 0xEE || memory[16 + i] != 0xEE)
                return false;
        return true;
    }
    std::string body() const { return std::string(reinterpret_cast<const char *>(memory + 8), 8); }
};

struct BadRange {
    int32_t offset;
    int32_t length;
};
const BadRange BadRanges[] = {
    {-1, 2}, {7, 2}, {0, 9}, {8, 1}, {2, -1}, {INT_MAX, 2}, {1, INT_MAX}, {INT_MIN, 4},
};

} // namespace

TEST_F(FileTest, OpenOfAMissingPathCreatesAnEmptyFile)
{
    JavaHandle *file = fileAt("new.bin");
    EXPECT_NE(open(file), 0);
    EXPECT_NE(GetFileAttributesA(at("new.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(readBytes(file, 4).result, -1);
    EXPECT_EQ(close(file), 1);
    EXPECT_EQ(readFile(at("new.bin")), "");
}

TEST_F(FileTest, OpenOfAnExistingFileKeepsItAndStartsAtItsFirstByte)
{
    JavaHandle *file = fileWith("old.bin", "0123456789");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(readBytes(file, 4).bytes, "0123");
    close(file);
    EXPECT_EQ(readFile(at("old.bin")), "0123456789");

    // A write straight after the open replaces the first bytes only.
    ASSERT_NE(open(file), 0);
    writeBytes(file, "ab");
    EXPECT_EQ(readFile(at("old.bin")), "ab23456789");
}

TEST_F(FileTest, OpenRefusesWhatItCannotUpdateAndChangesNothing)
{
    writeFile(at("locked.bin"), "keep");
    ASSERT_TRUE(SetFileAttributesA(at("locked.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA(at("folder").c_str(), nullptr));
    for (const char *name : {"locked.bin", "folder", "missing\\new.bin"}) {
        JavaHandle *file = fileAt(name);
        EXPECT_EQ(open(file), 0) << name;
    }
    EXPECT_EQ(readFile(at("locked.bin")), "keep");
    EXPECT_NE(GetFileAttributesA(at("locked.bin").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributesA(at("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA(at("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    // A path that is no string at all opens nothing either.
    JavaHandle *pathless = javaNewObject(TLFileWords);
    EXPECT_EQ(nativeOpen(pathless), 0);
}

TEST_F(FileTest, ReadGivesShortRunsThenMinusOneAtTheEnd)
{
    JavaHandle *file = fileWith("ten.bin", "0123456789");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(readBytes(file, 0).result, 0); // nothing asked, end not reached
    ReadResult first = readBytes(file, 4), second = readBytes(file, 4), third = readBytes(file, 4);
    EXPECT_EQ(first.bytes, "0123");
    EXPECT_EQ(second.bytes, "4567");
    EXPECT_EQ(third.result, 2);
    EXPECT_EQ(third.bytes, "89");
    EXPECT_EQ(readBytes(file, 4).result, -1);
    EXPECT_EQ(readBytes(file, 0).result, -1); // the end-of-file indicator stays set
    EXPECT_EQ(readBytes(file, 4).result, -1);
}

TEST_F(FileTest, ReadFillsTheArrayFromTheOffset)
{
    JavaHandle *file = fileWith("two.bin", "xy");
    ASSERT_NE(open(file), 0);
    GuardedArray array;
    EXPECT_EQ(nativeRead(file, &array.handle, 6, 2), 2);
    EXPECT_EQ(array.body(), std::string("\0\0\0\0\0\0xy", 8));
    EXPECT_TRUE(array.guardsIntact());
}

TEST_F(FileTest, ReadAndReadLineShareOnePosition)
{
    JavaHandle *file = fileWith("lines.txt", "abcdef\nsecond\n");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(readBytes(file, 3).bytes, "abc");
    EXPECT_EQ(readLine(file), "def\n");
    EXPECT_EQ(readBytes(file, 3).bytes, "sec");
}

TEST_F(FileTest, WriteAfterAPartialReadLandsAtTheReadPosition)
{
    JavaHandle *file = fileWith("mid.bin", "0123456789");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(readBytes(file, 3).bytes, "012");
    writeBytes(file, "AB");
    EXPECT_EQ(readBytes(file, 10).bytes, "56789");
    EXPECT_EQ(readFile(at("mid.bin")), "012AB56789");
}

TEST_F(FileTest, WriteAfterTheEndAppendsAndReadingGoesOn)
{
    JavaHandle *file = fileWith("grow.bin", "abc");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(readBytes(file, 8).bytes, "abc");
    EXPECT_EQ(readBytes(file, 8).result, -1);
    writeBytes(file, "de");
    EXPECT_EQ(readFile(at("grow.bin")), "abcde"); // flushed by the write itself
    writeBytes(file, "f");
    EXPECT_EQ(readFile(at("grow.bin")), "abcdef");
    EXPECT_EQ(readBytes(file, 8).result, -1);
}

TEST_F(FileTest, WithoutAStreamNothingHappens)
{
    JavaHandle *file = fileWith("idle.bin", "data");
    JavaHandle *array = javaNewByteArray(4);
    EXPECT_EQ(nativeRead(file, array, 0, 4), -1);
    EXPECT_EQ(readLine(file), "");
    nativeWrite(file, array, 0, 4);
    EXPECT_EQ(nativeClose(file), 0);
    EXPECT_EQ(javaField(file, TLFile_fileStream), 0);
    EXPECT_EQ(readFile(at("idle.bin")), "data");
}

TEST_F(FileTest, CloseReportsTheClosedStreamAndLeavesTheField)
{
    JavaHandle *file = fileWith("shut.bin", "x");
    int32_t stream = open(file);
    ASSERT_NE(stream, 0);
    EXPECT_EQ(nativeClose(file), 1);
    EXPECT_EQ(javaField(file, TLFile_fileStream), stream);
    setJavaField(file, TLFile_fileStream, 0); // the stream is gone; Java drops it
}

TEST_F(FileTest, RangesOutsideTheArrayTouchNothing)
{
    JavaHandle *file = fileWith("range.bin", "0123456789");
    ASSERT_NE(open(file), 0);
    for (const BadRange &range : BadRanges) {
        GuardedArray array;
        EXPECT_EQ(nativeRead(file, &array.handle, range.offset, range.length), 0)
            << range.offset << "," << range.length;
        EXPECT_TRUE(array.guardsIntact()) << range.offset << "," << range.length;
        EXPECT_EQ(array.body(), std::string(8, '\0'));
        nativeWrite(file, &array.handle, range.offset, range.length);
    }
    EXPECT_EQ(nativeRead(file, nullptr, 0, 4), 0);
    nativeWrite(file, nullptr, 0, 4);
    // Neither the position nor the file moved.
    EXPECT_EQ(readBytes(file, 4).bytes, "0123");
    EXPECT_EQ(readFile(at("range.bin")), "0123456789");
}
