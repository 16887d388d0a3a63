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

// A stream's lock as msvcrt.dll's own functions take it.
typedef void(__cdecl *StreamLockFunc)(FILE *stream);
struct StreamLocks {
    StreamLockFunc lock;
    StreamLockFunc unlock;
};

// msvcrt.dll's exported _lock_file and _unlock_file, or two nulls. The pair
// that the toolchain's import library links is an emulation built on the
// runtime's numbered locks with another numbering than msvcrt.dll's: for
// the first twenty streams it takes a lock that guards something else (a
// locale lock, or another stream), never the stream's own. The streams here
// are msvcrt.dll's, so its own exports are the ones that match them; they
// cannot change while the library is loaded, so they are looked up once.
static StreamLocks findStreamLocks()
{
    StreamLocks locks = {nullptr, nullptr};
    HMODULE runtime = GetModuleHandleA("msvcrt.dll");
    if (!runtime)
        return locks;
    auto lock = reinterpret_cast<StreamLockFunc>(reinterpret_cast<void *>(GetProcAddress(runtime, "_lock_file")));
    auto unlock =
        reinterpret_cast<StreamLockFunc>(reinterpret_cast<void *>(GetProcAddress(runtime, "_unlock_file")));
    if (lock && unlock)
        locks = {lock, unlock};
    return locks;
}

// Whether the stream's buffer holds unread bytes that may be taken from it
// directly, as the runtime's own character read takes them. That holds only
// in read state: after a write, _cnt counts the room left in the write
// buffer instead. The fields are those of msvcrt.dll's FILE, the runtime
// this library links.
static bool holdsReadAhead(const FILE *stream)
{
    return (stream->_flag & _IOREAD) && !(stream->_flag & _IOWRT) && stream->_cnt > 0;
}

// Reads bytes of the line into piece until its line feed, the end of the
// file or an error, or until room bytes came: true when the line ended,
// false when piece is full and the line may go on. *count is the number of
// bytes read. Under the stream's lock each run of buffered bytes is taken
// at once, up to the line feed, consuming exactly what a one-byte read per
// byte would; whenever the buffer is empty or not in read state, and
// without the lock, the byte is a one-byte fread, whose refill positions
// the stream and sets its end-of-file and error flags.
static bool readLinePiece(FILE *stream, bool locked, char *piece, size_t room, size_t *count)
{
    size_t got = 0;
    bool ended = false;
    while (!ended && got < room) {
        if (locked && holdsReadAhead(stream)) {
            size_t run = static_cast<size_t>(stream->_cnt);
            if (run > room - got)
                run = room - got;
            // One pass that copies up to the line feed: the runtime's
            // memchr under Wine looks at a byte at a time, and a memcpy
            // after it would read the line a second time.
            const char *from = stream->_ptr;
            char *to = piece + got;
            size_t taken = 0;
            while (taken < run && from[taken] != '\n') {
                to[taken] = from[taken];
                taken++;
            }
            ended = taken < run;
            if (ended)
                to[taken++] = '\n';
            stream->_ptr += taken;
            stream->_cnt -= static_cast<int>(taken);
            got += taken;
        } else {
            unsigned char byte;
            if (fread(&byte, 1, 1, stream) == 1) {
                piece[got++] = static_cast<char>(byte);
                ended = byte == '\n';
            } else {
                ended = true;
            }
        }
    }
    *count = got;
    return ended;
}

// The line that did not fit the first piece: a heap buffer with those
// bytes, then the rest of the line, zero-terminated; null when no buffer
// can be had. Out of memory the line ends with the bytes read so far, and
// the rest of it comes with the next call.
static char *readLongLine(FILE *stream, bool locked, const char *first, size_t firstCount)
{
    size_t capacity = 2 * LineChunk;
    char *line = static_cast<char *>(malloc(capacity));
    if (!line)
        return nullptr;
    memcpy(line, first, firstCount);
    size_t count = firstCount;
    for (;;) {
        size_t got;
        bool ended = readLinePiece(stream, locked, line + count, capacity - LineMargin - count, &got);
        count += got;
        if (ended)
            break;
        char *grown = static_cast<char *>(realloc(line, capacity + LineChunk));
        if (!grown)
            break;
        line = grown;
        capacity += LineChunk;
    }
    line[count] = '\0';
    return line;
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
    // One lock for the whole line where msvcrt.dll offers it, so that no
    // other thread's read lands inside the line; the Java string is made
    // after it is released.
    static const StreamLocks locks = findStreamLocks();
    bool locked = locks.lock != nullptr;
    if (locked)
        locks.lock(stream);
    const size_t room = LineChunk - LineMargin;
    char first[room + 1];
    size_t count;
    bool ended = readLinePiece(stream, locked, first, room, &count);
    first[count] = '\0';
    char *longLine = ended ? nullptr : readLongLine(stream, locked, first, count);
    if (locked)
        locks.unlock(stream);
    // The string ends at the first zero byte; the bytes after it are
    // consumed all the same.
    JavaHandle *result = javaStringFromNative(longLine ? longLine : first);
    // Most lines had no heap buffer; a free of nothing still goes through
    // the runtime into the heap, a few per cent of a short line's cost.
    if (longLine)
        free(longLine);
    return result;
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
