// nativeReadLine against the plain reading of a line, one fread of one byte
// at a time: on awkward inputs both must give the same strings and leave
// their streams in the same state (position, end-of-file and error flags),
// also when line reads are mixed with nativeRead and nativeWrite.
#include <stdio.h>

#include <algorithm>

#include "file_fixture.h"

namespace {

// One line the plain way: bytes up to and including the line feed, or to
// the end; the string is cut at a zero byte.
std::string plainReadLine(FILE *stream)
{
    std::string bytes;
    char byte;
    while (fread(&byte, 1, 1, stream) == 1) {
        bytes += byte;
        if (byte == '\n')
            break;
    }
    return bytes.substr(0, bytes.find('\0'));
}

FILE *streamOf(JavaHandle *file)
{
    return reinterpret_cast<FILE *>(static_cast<intptr_t>(javaField(file, TLFile_fileStream)));
}

std::string bytesOfLength(size_t n)
{
    std::string bytes;
    for (size_t i = 0; i < n; i++)
        bytes += static_cast<char>('a' + i % 26);
    return bytes;
}

// Lines of varied lengths with bytes 255 at the places where the runtime
// refills its buffer: a byte 255 is the one a character read could mistake
// for the end of the file.
std::string bytesAcrossRefills()
{
    std::string bytes;
    for (size_t i = 0; i < 3 * 4096 + 7; i++)
        bytes += i % 97 == 96 ? '\n' : static_cast<char>(i % 251 + 1);
    for (size_t at : {0, 511, 512, 4095, 4096, 4097, 8191, 8192})
        bytes[at] = '\xff';
    bytes[600] = '\x1a'; // the end-of-file mark of text streams; binary passes it
    return bytes;
}

struct EquivalenceCase {
    const char *name;
    std::string content;
    // L reads a line, S reads a line through a second TLFile object that
    // holds the same stream, R reads 3 bytes with nativeRead, W writes "XY"
    // with nativeWrite; after them, lines are read until both sides reach
    // the end.
    const char *steps;
};

std::vector<EquivalenceCase> equivalenceCases()
{
    std::string boundary;
    for (size_t length : {1013, 1014, 1015, 2037, 2038, 2039})
        boundary += bytesOfLength(length - 1) + "\n";
    // Zero bytes in a line longer than the first piece of 1014 bytes: early
    // in it, as its 1014th byte, and past it.
    std::string longZeros = bytesOfLength(100) + '\0' + bytesOfLength(3000) + "\n" + bytesOfLength(1013) + '\0' +
                            "rest\n" + bytesOfLength(1500) + '\0' + bytesOfLength(600) + "\n";
    return {
        {"empty file", "", ""},
        {"carriage return and line feed", "ab\r\ncd\r\n\r\n\r", ""},
        {"zero bytes", std::string("a\0b\n\0\0\nc\0", 9), ""},
        {"zero bytes in long lines", longZeros, ""},
        {"lines ending at the growth boundaries", boundary, ""},
        {"last line without a line feed", "first\nlast", ""},
        {"file ending where the first piece is full", "a\n" + bytesOfLength(1014), ""},
        {"file ending where the heap buffer is full", bytesOfLength(2038), ""},
        {"long line without a line feed", bytesOfLength(5000), ""},
        {"single line feed", "\n", ""},
        {"bytes 255 across buffer refills", bytesAcrossRefills(), ""},
        {"line after a short nativeRead", "abcdef\nghi\n", "RL"},
        {"line after a nativeWrite", "abcdef\nghijkl\nmn\n", "LWLL"},
        {"nativeRead after a line", "abc\ndefgh", "LRL"},
        {"nativeWrite before the first read", "abcdef\nghi\n", "WL"},
        {"nativeWrite into an empty file", "", "WRL"},
        {"stream shared by two objects", "one\ntwo\n" + bytesOfLength(3000) + "\nfour", "LSSL"},
    };
}

class ReadLineEquivalence : public FileTest {
protected:
    // Another TLFile object that holds the same open stream.
    JavaHandle *sharing(JavaHandle *file)
    {
        JavaHandle *other = fileAt("library.txt");
        setJavaField(other, TLFile_fileStream, javaField(file, TLFile_fileStream));
        return other;
    }

    // Applies one step to both files and checks that they agree afterwards.
    void step(char kind, JavaHandle *library, JavaHandle *plain, const std::string &where)
    {
        if (kind == 'L' || kind == 'S') {
            JavaHandle *reader = kind == 'L' ? library : sharing(library);
            JavaHandle *line = nativeReadLine(reader);
            ASSERT_NE(line, nullptr) << where;
            EXPECT_EQ(javaStringText(line), plainReadLine(streamOf(plain))) << where;
        } else if (kind == 'R') {
            ReadResult got = readBytes(library, 3), want = readBytes(plain, 3);
            EXPECT_EQ(got.result, want.result) << where;
            EXPECT_EQ(got.bytes, want.bytes) << where;
        } else {
            writeBytes(library, "XY");
            writeBytes(plain, "XY");
        }
        FILE *a = streamOf(library), *b = streamOf(plain);
        EXPECT_EQ(ftell(a), ftell(b)) << where;
        EXPECT_EQ(feof(a) != 0, feof(b) != 0) << where;
        EXPECT_EQ(ferror(a) != 0, ferror(b) != 0) << where;
    }
};

TEST_F(ReadLineEquivalence, MatchesOneByteFreadOnAwkwardInputs)
{
    for (const EquivalenceCase &test : equivalenceCases()) {
        JavaHandle *library = fileWith("library.txt", test.content);
        JavaHandle *plain = fileWith("plain.txt", test.content);
        ASSERT_NE(open(library), 0) << test.name;
        ASSERT_NE(open(plain), 0) << test.name;
        int steps = 0;
        for (const char *kind = test.steps; *kind; kind++)
            step(*kind, library, plain, std::string(test.name) + ", step " + std::to_string(steps++));
        // Every line, then two calls past the end, which must stay empty.
        size_t lineEnds = std::count(test.content.begin(), test.content.end(), '\n');
        for (size_t i = 0; i < lineEnds + 3; i++)
            step('L', library, plain, std::string(test.name) + ", step " + std::to_string(steps++));
        EXPECT_TRUE(feof(streamOf(library))) << test.name;
        EXPECT_EQ(readLine(library), "") << test.name;
        close(library);
        close(plain);
    }
}

} // namespace
