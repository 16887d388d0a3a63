// File input and output for Java: a TLFile object's one buffered binary
// stream, whose address Java keeps in the object's fileStream field.
#include "files/file_stream.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "binding/conversions.h"
#include "files/file_path.h"

// The line buffer of nativeReadLine starts at this size and grows by it.
static const size_t LineChunk = 1024;
// The buffer grows once the line comes this close to its end, which leaves
// room for the terminating zero.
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

// The next byte of the stream, or EOF. Under the stream's lock a byte is
// taken from its buffer without a runtime call of its own; without the lock
// each byte is a one-byte fread, which locks the stream itself.
static int nextByte(FILE *stream, bool locked)
{
    if (locked)
        return _getc_nolock(stream);
    unsigned char byte;
    return fread(&byte, 1, 1, stream) == 1 ? byte : EOF;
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
    size_t capacity = LineChunk;
    char *line = static_cast<char *>(malloc(capacity));
    if (!line)
        return nullptr;
    size_t count = 0;
    // One lock for the whole line where msvcrt.dll offers it: a locked call
    // per byte costs some twenty times the byte's work. The runtime's buffer
    // refill behind the lock-free read consumes, positions and sets the
    // end-of-file and error flags exactly as a one-byte fread does.
    static const StreamLocks locks = findStreamLocks();
    bool locked = locks.lock != nullptr;
    if (locked)
        locks.lock(stream);
    int byte;
    while ((byte = nextByte(stream, locked)) != EOF) {
        line[count++] = static_cast<char>(byte);
        if (count >= capacity - LineMargin) {
            char *grown = static_cast<char *>(realloc(line, capacity + LineChunk));
            // Out of memory the line ends here: the bytes read so far come
            // back now and the rest of the line with the next call.
            if (!grown)
                break;
            line = grown;
            capacity += LineChunk;
        }
        if (byte == '\n')
            break;
    }
    if (locked)
        locks.unlock(stream);
    line[count] = '\0';
    JavaHandle *result = javaStringFromNative(line);
    free(line);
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
