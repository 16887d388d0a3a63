// File access: nativeRead of a large file against fread, nativeReadLine of a
// file of 80-byte lines against an fgets loop making the same strings, and
// nativeListDir against a bare FindFirstFileA loop calling the same
// "addToList"; and the C runtime's own per-byte costs.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "bench_items.h"
#include "bench_plugin.h"
#include "files/directory_listing.h"
#include "files/file_stream.h"
#include "javai.h"

namespace {

const int32_t ReadFileBytes = 64 * 1024 * 1024;
const int32_t LineBytes = 80;
const int32_t LineCount = 16 * 1024 * 1024 / LineBytes;
const int32_t CostBytes = 4 * 1024 * 1024;
const int32_t ListedFiles = 5000;
const char *const AddToList = "(Ljava/lang/String;)V";

bool writeReadFile(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    static unsigned char chunk[BenchChunk];
    bool ok = true;
    for (int32_t written = 0; ok && written < ReadFileBytes; written += BenchChunk) {
        for (int32_t i = 0; i < BenchChunk; i++)
            chunk[i] = static_cast<unsigned char>((written >> 16) + i * 13);
        ok = fwrite(chunk, 1, BenchChunk, file) == static_cast<size_t>(BenchChunk);
    }
    return fclose(file) == 0 && ok;
}

bool writeLineFile(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = true;
    for (int32_t line = 0; ok && line < LineCount; line++) {
        char text[LineBytes + 1];
        for (int32_t i = 0; i < LineBytes - 1; i++)
            text[i] = static_cast<char>('!' + (line + i) % 90);
        text[LineBytes - 1] = '\n';
        ok = fwrite(text, 1, LineBytes, file) == static_cast<size_t>(LineBytes);
    }
    return fclose(file) == 0 && ok;
}

bool makeListedFolder(const std::string &folder)
{
    if (!CreateDirectoryA(folder.c_str(), nullptr))
        return false;
    for (int32_t i = 0; i < ListedFiles; i++) {
        char name[32];
        snprintf(name, sizeof name, "\\entry%04d.dat", i);
        HANDLE file = CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
    }
    return true;
}

JavaHandle *newFileObject(const std::string &path)
{
    JavaHandle *object = javaNewObject(TLFileWords);
    setJavaField(object, TLFile_filePath, wordFromPointer(javaNewString(path.c_str())));
    return object;
}

// Opens the file through the library, as the Java side does; false when the
// library could not.
bool openFileObject(JavaHandle *object)
{
    int32_t stream = nativeOpen(object);
    setJavaField(object, TLFile_fileStream, stream);
    return stream != 0;
}

double libraryFileRead(const std::string &path, JavaHandle *chunk)
{
    JavaHandle *object = newFileObject(path);
    double start = benchNow();
    if (!openFileObject(object))
        return -1;
    int64_t total = 0;
    for (;;) {
        int32_t got = nativeRead(object, chunk, 0, BenchChunk);
        if (got <= 0)
            break;
        total += got;
    }
    nativeClose(object);
    double seconds = benchNow() - start;
    return total == ReadFileBytes ? seconds : -1;
}

double bareFileRead(const std::string &path, JavaHandle *chunk)
{
    double start = benchNow();
    FILE *file = fopen(path.c_str(), "r+b");
    if (!file)
        return -1;
    int64_t total = 0;
    for (;;) {
        size_t got = fread(javaArrayBody(chunk), 1, BenchChunk, file);
        if (!got)
            break;
        total += got;
    }
    fclose(file);
    double seconds = benchNow() - start;
    return total == ReadFileBytes ? seconds : -1;
}

// The line reads make a quarter of a million Java strings per run, both
// sides as plain blocks (javaPlainStrings), each given back once its length
// is checked.
double libraryLineRead(const std::string &path)
{
    JavaHandle *object = newFileObject(path);
    double start = benchNow();
    if (!openFileObject(object))
        return -1;
    int32_t lines = 0;
    bool ok = true;
    for (;;) {
        JavaHandle *line = nativeReadLine(object);
        if (!line) {
            ok = false;
            break;
        }
        int32_t length = javaStringLength(line);
        javaReleasePlainString(line);
        if (length == 0)
            break;
        ok = ok && length == LineBytes;
        lines++;
    }
    nativeClose(object);
    double seconds = benchNow() - start;
    javaReleaseAll();
    return ok && lines == LineCount ? seconds : -1;
}

double bareLineRead(const std::string &path)
{
    double start = benchNow();
    FILE *file = fopen(path.c_str(), "r+b");
    if (!file)
        return -1;
    int32_t lines = 0;
    bool ok = true;
    char text[1024];
    while (fgets(text, sizeof text, file)) {
        JavaHandle *line = makeJavaString(text, static_cast<int32_t>(strlen(text)));
        ok = ok && javaStringLength(line) == LineBytes;
        javaReleasePlainString(line);
        lines++;
    }
    fclose(file);
    double seconds = benchNow() - start;
    return ok && lines == LineCount ? seconds : -1;
}

// A TLFile object for the folder whose "addToList" counts what it receives.
JavaHandle *newListingObject(const std::string &folder, int32_t *received)
{
    JavaHandle *object = newFileObject(folder);
    *received = 0;
    javaRegisterMethod(object, "addToList", AddToList, [received](JavaHandle *, const std::vector<int32_t> &) {
        (*received)++;
        return 0;
    });
    return object;
}

double libraryListing(const std::string &folder)
{
    int32_t received;
    JavaHandle *object = newListingObject(folder, &received);
    double start = benchNow();
    nativeListDir(object);
    double seconds = benchNow() - start;
    javaReleaseAll();
    return received == ListedFiles + 2 ? seconds : -1;
}

double bareListing(const std::string &folder)
{
    int32_t received;
    JavaHandle *object = newListingObject(folder, &received);
    double start = benchNow();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            JavaHandle *name = makeJavaString(entry.cFileName, static_cast<int32_t>(strlen(entry.cFileName)));
            execute_java_dynamic_method(nullptr, object, "addToList", AddToList, name);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    double seconds = benchNow() - start;
    javaReleaseAll();
    return received == ListedFiles + 2 ? seconds : -1;
}

// Seconds per byte for reading at least CostBytes of the line file in one
// of the runtime's ways; negative when the file is too short.
enum ByteReader { OneByteFread, Getc, Fgets, LockedGetcNolock };

double readBytes(const std::string &path, ByteReader reader)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    volatile int32_t sink = 0;
    int32_t read = 0;
    double start = benchNow();
    switch (reader) {
    case OneByteFread:
        for (unsigned char byte; read < CostBytes && fread(&byte, 1, 1, file) == 1; read++)
            sink = sink + byte;
        break;
    case Getc:
        for (int c; read < CostBytes && (c = getc(file)) != EOF; read++)
            sink = sink + c;
        break;
    case Fgets:
        for (char text[1024]; read < CostBytes && fgets(text, sizeof text, file);)
            read += static_cast<int32_t>(strlen(text));
        break;
    case LockedGetcNolock:
        _lock_file(file);
        for (int c; read < CostBytes && (c = _getc_nolock(file)) != EOF; read++)
            sink = sink + c;
        _unlock_file(file);
        break;
    }
    double seconds = benchNow() - start;
    fclose(file);
    return read >= CostBytes ? seconds / read : -1;
}

void runtimeCosts(const std::string &lineFile, std::vector<CostRow> *costs)
{
    struct Reader {
        ByteReader reader;
        const char *name;
    } readers[] = {
        {OneByteFread, "one-byte fread"},
        {Getc, "getc"},
        {Fgets, "fgets (80-byte lines)"},
        {LockedGetcNolock, "_getc_nolock under one _lock_file"},
    };
    for (const Reader &reader : readers) {
        double perByte = medianOf(BenchRounds, [&]() { return readBytes(lineFile, reader.reader); });
        costs->push_back({reader.name, perByte < 0 ? std::string("failed")
                                                   : formatFigure(perByte * 1e9, "ns per byte")});
    }
}

} // namespace

void benchFiles(const std::string &workFolder, std::vector<ItemRow> *items, std::vector<CostRow> *costs)
{
    const char *fileRead = "file read (nativeRead, 64 MiB in 64 KiB chunks)";
    const char *lineRead = "line read (nativeReadLine, 16 MiB of 80-byte lines)";
    const char *listing = "listing (nativeListDir, 5000 entries)";
    std::string readPath = workFolder + "\\read.bin";
    std::string linePath = workFolder + "\\lines.txt";
    std::string listFolder = workFolder + "\\listing";

    JavaHandle *chunk = javaNewByteArray(BenchChunk);
    if (writeReadFile(readPath)) {
        Comparison read = compareAlternating(
            BenchRounds, [&]() { return libraryFileRead(readPath, chunk); },
            [&]() { return bareFileRead(readPath, chunk); });
        items->push_back(comparisonRow(fileRead, read, 1, 1e-3, "ms per file", TimeAtMost, 1.05));
    } else {
        items->push_back(unmeasuredRow(fileRead, TimeAtMost, 1.05, "the file could not be made"));
    }
    DeleteFileA(readPath.c_str()); // only space: the folder goes at the end anyway

    const double lineReadGoal = 1.10;
    if (writeLineFile(linePath)) {
        javaPlainStrings(true);
        Comparison lines = compareAlternating(
            BenchRounds, [&]() { return libraryLineRead(linePath); }, [&]() { return bareLineRead(linePath); });
        javaPlainStrings(false);
        items->push_back(comparisonRow(lineRead, lines, LineCount, 1e-9, "ns per line", TimeAtMost, lineReadGoal));
        runtimeCosts(linePath, costs);
    } else {
        items->push_back(unmeasuredRow(lineRead, TimeAtMost, lineReadGoal, "the file could not be made"));
    }

    if (makeListedFolder(listFolder)) {
        Comparison listed = compareAlternating(
            BenchRounds, [&]() { return libraryListing(listFolder); }, [&]() { return bareListing(listFolder); });
        items->push_back(comparisonRow(listing, listed, 1, 1e-3, "ms per listing", TimeAtMost, 1.10));
    } else {
        items->push_back(unmeasuredRow(listing, TimeAtMost, 1.10, "the folder could not be made"));
    }
}
