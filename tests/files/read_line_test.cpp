// nativeReadLine on the inputs where a line reader goes wrong: line ends,
// zero bytes, lines that end at the points where its buffer grows, long
// lines, the end of the file, and memory running out.
#include "file_fixture.h"

namespace {

// n bytes that differ from their neighbours, so that a byte copied to the
// wrong place shows; none is a line feed or a zero.
std::string run(size_t n, char first = 'a')
{
    std::string bytes;
    for (size_t i = 0; i < n; i++)
        bytes += static_cast<char>(first + i % 26);
    return bytes;
}

struct LineCase {
    const char *name;
    std::string content;
    std::vector<std::string> lines; // then the empty string on every further call
};

std::vector<LineCase> lineCases()
{
    return {
        {"empty file", "", {}},
        {"carriage return stays", "ab\r\ncd", {"ab\r\n", "cd"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        {"lone carriage return is no line end", "a\rb\n", {"a\rb\n"}},
        {"zero byte cuts the string but the line is consumed", std::string("a\0b\nc", 5), {"a", "c"}},
        {"zero byte first", std::string("\0xyz\nnext", 9), {"", "next"}},
        {"high bytes pass unchanged", "\xff\x80\xe9\n\x7f", {"\xff\x80\xe9\n", "\x7f"}},
        {"line feed is the 1013th byte", run(1012) + "\nz", {run(1012) + "\n", "z"}},
        {"line feed is the 1014th byte", run(1013) + "\nz", {run(1013) + "\n", "z"}},
        {"line feed is the 1015th byte", run(1014) + "\nz", {run(1014) + "\n", "z"}},
        {"line feed is the 2038th byte", run(2037) + "\nz", {run(2037) + "\n", "z"}},
        {"line feed is the 2039th byte", run(2038) + "\nz", {run(2038) + "\n", "z"}},
        {"1014 bytes without a line feed", run(1014), {run(1014)}},
        {"5000 bytes without a line feed", run(5000, 'A'), {run(5000, 'A')}},
        {"long lines in a row", run(3000) + "\n" + run(3000, 'A') + "\n",
         {run(3000) + "\n", run(3000, 'A') + "\n"}},
    };
}

} // namespace

TEST_F(FileTest, ReadLineReturnsEachLineWithItsEndThenEmptyStrings)
{
    for (const LineCase &test : lineCases()) {
        JavaHandle *file = fileWith("line.txt", test.content);
        ASSERT_NE(open(file), 0) << test.name;
        for (size_t i = 0; i < test.lines.size(); i++) {
            std::string line = readLine(file);
            EXPECT_EQ(line.size(), test.lines[i].size()) << test.name << ", line " << i;
            EXPECT_EQ(line, test.lines[i]) << test.name << ", line " << i;
        }
        EXPECT_EQ(readLine(file), "") << test.name;
        EXPECT_EQ(readLine(file), "") << test.name;
        EXPECT_EQ(readBytes(file, 1).result, -1) << test.name;
        close(file);
    }
}

TEST_F(FileTest, ReadLineLeavesTheStreamRightAfterTheLineFeed)
{
    std::string first = run(2037) + "\n";
    JavaHandle *file = fileWith("after.txt", first + "0123");
    ASSERT_NE(open(file), 0);
    EXPECT_EQ(readLine(file), first);
    EXPECT_EQ(readBytes(file, 8).bytes, "0123");
}

// The line strings are made inside the interpreter, whose allocations are
// not counted; they are only turned into text after the count is taken.
TEST_F(FileTest, ReadLineReleasesItsBuffers)
{
    JavaHandle *file = fileWith("leak.txt", "short\n" + run(5000) + "\n");
    ASSERT_NE(open(file), 0);
    int32_t before = liveAllocations();
    JavaHandle *lines[3];
    for (JavaHandle *&line : lines)
        line = nativeReadLine(file);
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_EQ(javaStringText(lines[0]), "short\n");
    EXPECT_EQ(javaStringText(lines[1]).size(), 5001u);
    EXPECT_EQ(javaStringText(lines[2]), "");
}

TEST_F(FileTest, ReadLineOfALineUpTo1014BytesNeedsNoMemory)
{
    std::string longest = run(1013) + "\n";
    JavaHandle *file = fileWith("first.txt", "line\n" + longest + run(1014));
    ASSERT_NE(open(file), 0);
    // Only the calls run without memory: the strings become text after.
    failAllocationsFrom(1);
    JavaHandle *lines[4];
    for (JavaHandle *&line : lines)
        line = nativeReadLine(file);
    failAllocation(0);
    EXPECT_EQ(javaStringText(lines[0]), "line\n");
    EXPECT_EQ(javaStringText(lines[1]), longest);
    EXPECT_EQ(javaStringText(lines[2]), run(1014));
    EXPECT_EQ(javaStringText(lines[3]), "");
}

// A longer line needs a heap buffer for its 1015th byte on and grows it for
// its 2039th; when either is refused the line ends before that byte.
TEST_F(FileTest, ReadLineThatCannotGrowReturnsWhatItReadAndTheRestComesNext)
{
    struct {
        int32_t failing; // the allocation refused
        size_t cut;      // the bytes the first call returns
    } cases[] = {{1, 1014}, {2, 2038}};
    std::string text = run(2500) + "\n";
    for (const auto &test : cases) {
        JavaHandle *file = fileWith("grow.txt", text + "next\n");
        ASSERT_NE(open(file), 0);
        int32_t before = liveAllocations();
        failAllocation(test.failing);
        JavaHandle *head = nativeReadLine(file);
        failAllocation(0);
        JavaHandle *rest = nativeReadLine(file);
        EXPECT_EQ(liveAllocations(), before) << "allocation " << test.failing;
        ASSERT_NE(head, nullptr) << "allocation " << test.failing;
        EXPECT_EQ(javaStringText(head), text.substr(0, test.cut)) << "allocation " << test.failing;
        EXPECT_EQ(javaStringText(rest), text.substr(test.cut)) << "allocation " << test.failing;
        EXPECT_EQ(readLine(file), "next\n") << "allocation " << test.failing;
        close(file);
    }
}
