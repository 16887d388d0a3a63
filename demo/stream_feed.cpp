// Feeding a file to the plug-in through the TLStream methods.
#include "stream_feed.h"

#include <stdio.h>

#include "host_window.h"
#include "hosting/npapi.h"
#include "output.h"

// How long a plug-in may answer write-ready with 0 before the host gives up.
static const DWORD WriteReadyPatience = 5000;

// The caller's struct is filled only after every check and the whole read have succeeded, so on
// false it still holds what it held before.
bool readLocalFile(const std::string &path, LocalFile *file)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // When the buffer is too small, GetFullPathNameA returns the size it needs, so a length of
    // MAX_PATH or more means full holds no usable path.
    if (length == 0 || length >= MAX_PATH)
        return false;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(full, GetFileExInfoStandard, &attributes) ||
        (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    FILE *stream = fopen(full, "rb");
    if (!stream)
        return false;
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0)
        bytes.append(chunk, got);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before fclose.
    bool failed = ferror(stream) != 0;
    fclose(stream);
    if (failed)
        return false;
    // The write time comes as two 32-bit halves, joined here to divide it as one number:
    // 116444736010000000 / 10000000 is 11644473601, which gives 1 second after 1970.
    ULARGE_INTEGER written;
    written.LowPart = attributes.ftLastWriteTime.dwLowDateTime;
    written.HighPart = attributes.ftLastWriteTime.dwHighDateTime;
    // File times count 100 ns steps from 1601; 11644473600 s lie before 1970.
    file->lastModified = static_cast<uint32_t>(written.QuadPart / 10000000ULL - 11644473600ULL);
    file->fullPath = full;
    file->bytes.swap(bytes);
    return true;
}

// Writes the bytes in pieces no larger than write-ready and the delivery
// allow; false with error set when the plug-in refuses data or stops taking it.
static bool writeBytes(JavaHandle *stream, JavaHandle *plugin, Slot handle, const std::string &url,
                       const std::string &bytes, const Delivery &delivery, std::string *error)
{
    uint32_t offset = 0;
    int writes = 0;
    DWORD waitingSince = GetTickCount();
    while (offset < bytes.size()) {
        // Asked before every piece. A nonzero status stops the writing but counts as success, so
        // feedStream goes on to the file hand-over and the normal end of the stream.
        if (callStub(Java_talv_plugin_TLStream_nativeStreamStatus_stub, {word(stream), word(plugin), handle})) {
            printLine("stream: the plug-in ended " + url + " after " + std::to_string(offset) + " bytes");
            return true;
        }
        Slot ready = callStub(Java_talv_plugin_TLStream_nativeWriteReady_stub, {word(stream), word(plugin), handle});
        // Zero and negative answers both mean waiting: the message loop runs for 10 ms, then the
        // status and write-ready are asked again.
        if (ready <= 0) {
            if (GetTickCount() - waitingSince > WriteReadyPatience) {
                *error = "the plug-in took no more data of " + url + " for " +
                         std::to_string(WriteReadyPatience / 1000) + " seconds";
                return false;
            }
            pumpMessages(10);
            continue;
        }
        // The smallest of three limits wins: with 5904 bytes left, a write-ready of 8192 and a
        // chunk of 1000, count goes from 5904 to 1000.
        uint32_t count = static_cast<uint32_t>(bytes.size()) - offset;
        if (count > static_cast<uint32_t>(ready))
            count = static_cast<uint32_t>(ready);
        if (delivery.chunk && count > delivery.chunk)
            count = delivery.chunk;
        // The array holds this piece alone, starting at its index 0; the piece's place in the
        // stream travels separately as offset.
        JavaHandle *data = javaNewByteArray(static_cast<int32_t>(count), bytes.data() + offset);
        // A negative answer is a refusal, otherwise it is the number of bytes taken. More than
        // count is treated as count, so offset cannot pass the end of bytes.
        Slot taken = callStub(Java_talv_plugin_TLStream_nativeWrite_stub,
                              {word(stream), word(plugin), handle, word(data), static_cast<Slot>(offset),
                               static_cast<Slot>(count)});
        ++writes;
        if (taken < 0) {
            *error = "the plug-in refused the data of " + url + " at byte " + std::to_string(offset);
            return false;
        }
        // A plug-in may take less than it was given: the rest goes again.
        offset += static_cast<uint32_t>(taken) < count ? static_cast<uint32_t>(taken) : count;
        // Only bytes really taken restart the patience for write-ready. After a write that took
        // nothing, the message loop runs before the same bytes are offered again.
        if (taken > 0)
            waitingSince = GetTickCount();
        else
            pumpMessages(10);
        // No pause follows the last piece.
        if (delivery.delayMs && offset < bytes.size())
            pumpMessages(delivery.delayMs);
    }
    // Writes that took nothing or only a part are counted too. An empty file never enters the loop
    // and reports 0 bytes in 0 writes.
    printLine("stream: " + url + ", " + std::to_string(bytes.size()) + " bytes in " + std::to_string(writes) +
              (writes == 1 ? " write" : " writes"));
    return true;
}

bool feedStream(JavaHandle *plugin, const std::string &url, const std::string &mimeType, const LocalFile &file,
                int32_t notifyData, const Delivery &delivery, std::string *error)
{
    JavaHandle *stream = javaNewObject(TLStreamWords);
    Slot handle = callStub(Java_talv_plugin_TLStream_nativeNewStream_stub,
                           {word(stream), word(plugin), word(javaString(url)), word(javaString(mimeType)),
                            static_cast<Slot>(file.lastModified), static_cast<Slot>(file.bytes.size()), notifyData});
    // Without a handle there is no stream to end, so this is the one failure that returns before
    // the destroy call.
    if (!handle) {
        *error = "the plug-in refused the stream for " + url;
        return false;
    }
    Slot mode = callStub(Java_talv_plugin_TLStream_nativeGetStreamType_stub, {word(stream), word(plugin), handle});
    bool fed = true;
    // In file-only mode no data is written; NP_ASFILE gets both the writes and then the path.
    if (mode != NP_ASFILEONLY)
        fed = writeBytes(stream, plugin, handle, url, file.bytes, delivery, error);
    if (fed && (mode == NP_ASFILE || mode == NP_ASFILEONLY)) {
        printLine("stream: " + url + " handed over as the file " + file.fullPath);
        if (!callStub(Java_talv_plugin_TLStream_nativeStreamAsFile_stub,
                      {word(stream), word(plugin), handle, word(javaString(file.fullPath)), 1})) {
            *error = "the plug-in did not take the file " + file.fullPath;
            fed = false;
        }
    }
    // Runs after a failure too, so a stream that was opened is also ended; the last argument tells
    // the plug-in whether the feeding succeeded.
    bool ended = callStub(Java_talv_plugin_TLStream_nativeDestroyStream_stub,
                          {word(stream), word(plugin), handle, fed ? 1 : 0}) != 0;
    // A refused end is reported only when all went well before, which keeps the error of an
    // earlier failure.
    if (fed && !ended) {
        *error = "the plug-in refused the end of the stream for " + url;
        fed = false;
    }
    return fed;
}
