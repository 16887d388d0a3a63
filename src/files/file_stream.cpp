// File input and output for Java: a TLFile object's one buffered binary
// stream, whose address Java keeps in the object's fileStream field.
#include "files/file_stream.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "files/file_path.h"

// A line is read in pieces: the first, of at most LineChunk - LineMargin
// bytes, into a buffer on the stack, so that most lines need no heap; a
// longer line goes on in a heap buffer of twice LineChunk that grows by
// LineChunk, each piece filling it up to LineMargin bytes before its end.
// A line that memory runs out for is therefore cut after 1014, 2038, 3062
// ... bytes, where a line buffer of LineChunk bytes growing by LineChunk
// would have to grow.
static const size_t LineChunk = 1024;
static const size_t LineMargin = 10;

// Reads the rest of the line, or the next room bytes of it, into piece with
// one fgets, which takes the stream's own lock and reads the bytes through
// the stream's buffer exactly as one-byte reads do. piece has room + 1
// bytes and ends zero-terminated; true when the line ended (line feed, end
// of the file or an error) and false when piece is full and the line may go
// on. A zero byte read from the file does not stop fgets, so where the read
// stopped is told by the last byte, which only the terminator of a full
// piece overwrites.
static bool readLinePiece(FILE *stream, char *piece, size_t room)
{
    piece[room] = 1;
    if (!fgets(piece, static_cast<int>(room + 1), stream)) {
        piece[0] = '\0';
        return true;
    }
    return piece[room] != '\0' || piece[room - 1] == '\n';
}

// The line that did not fit the first piece: those bytes, then the rest of
// the line in a heap buffer. Out of memory the line ends with the bytes
// read so far, and the rest of it comes with the next call.
static JavaHandle *readLongLine(FILE *stream, const char *first, size_t firstCount)
{
    size_t capacity = 2 * LineChunk;
    char *line = static_cast<char *>(malloc(capacity));
    if (!line)
        return javaStringFromNative(first);
    memcpy(line, first, firstCount);
    size_t count = firstCount;
    for (;;) {
        size_t room = capacity - LineMargin - count;
        if (readLinePiece(stream, line + count, room))
            break;
        count += room;
        // A full piece is zero-terminated too, so the line can end here.
        char *grown = static_cast<char *>(realloc(line, capacity + LineChunk));
        if (!grown)
            break;
        line = grown;
        capacity += LineChunk;
    }
    // The string ends at the first zero byte; the bytes after it are
    // consumed all the same.
    JavaHandle *result = javaStringFromNative(line);
    free(line);
    return result;
}

static FILE *streamOf(JavaHandle *self)
{
    return reinterpret_cast<FILE *>(static_cast<intptr_t>(javaField(self, TLFile_fileStream)));
}

// Whether offset and length name a run of bytes inside the array. Java
// passes them unchecked, so a bad range must be caught before the body is
// touched; the sum is taken in 64 bits so that it cannot wrap.
static bool rangeInArray(JavaHandle *array, int32_t offset, int32_t length)
{
    if (!array || offset < 0 || length < 0)
        return false;
    return static_cast<int64_t>(offset) + length <= static_cast<int64_t>(javaArrayLength(array));
}

/* TLFile.nativeOpen */
int32_t nativeOpen(JavaHandle *self)
{
    char *path = filePathOf(self);
    if (!path)
        return 0;
    FILE *stream = nullptr;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // An existing file is opened for update only, so that a file that
        // cannot be written is refused rather than truncated by "w+b". A
        // read-only file is refused here as well: Wine run by root would
        // otherwise open it for writing, where Windows never does.
        if (!(attributes & FILE_ATTRIBUTE_READONLY))
            stream = fopen(path, "r+b");
        if (stream && fseek(stream, 0, SEEK_SET) != 0) {
            fclose(stream);
            stream = nullptr;
        }
    } else {
        stream = fopen(path, "w+b");
    }
    free(path);
    return wordFromPointer(stream);
}

/* TLFile.nativeRead */
int32_t nativeRead(JavaHandle *self, JavaHandle *buffer, int32_t offset, int32_t length)
{
    FILE *stream = streamOf(self);
    if (!stream)
        return -1;
    // A null array or a range outside it reads nothing, like a failed read.
    if (!rangeInArray(buffer, offset, length))
        return 0;
    char *body = static_cast<char *>(javaArrayBody(buffer));
    size_t got = fread(body + offset, 1, static_cast<size_t>(length), stream);
    if (got > 0)
        return static_cast<int32_t>(got);
    return feof(stream) ? -1 : 0;
}

/* TLFile.nativeReadLine */
JavaHandle *nativeReadLine(JavaHandle *self)
{
    FILE *stream = streamOf(self);
    // Without a stream there is nothing to read, which is the end of the file.
    if (!stream)
        return javaStringFromNative("");
    const size_t room = LineChunk - LineMargin;
    char first[room + 1];
    if (readLinePiece(stream, first, room))
        return javaStringFromNative(first);
    return readLongLine(stream, first, room);
}

/* TLFile.nativeWrite */
void nativeWrite(JavaHandle *self, JavaHandle *buffer, int32_t offset, int32_t length)
{
    FILE *stream = streamOf(self);
    if (!stream || !rangeInArray(buffer, offset, length))
        return;
    // An update stream must be positioned between a read and a write;
    // without it the bytes may land after the read-ahead buffer rather than
    // at the position Java has read up to. Positioning at the current
    // offset is harmless after a write.
    if (fseek(stream, 0, SEEK_CUR) != 0)
        return;
    const char *body = static_cast<const char *>(javaArrayBody(buffer));
    // What was written and whether the flush succeeded is not reported.
    fwrite(body + offset, 1, static_cast<size_t>(length), stream);
    fflush(stream);
}

/* TLFile.nativeClose */
int32_t nativeClose(JavaHandle *self)
{
    FILE *stream = streamOf(self);
    if (!stream)
        return 0;
    // fclose releases the stream whatever it reports; fileStream keeps the
    // stale address, which Java must not hand back.
    return fclose(stream) == 0 ? 1 : 0;
}
