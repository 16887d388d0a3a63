// One stream from a local file to the plug-in, as a browser delivers a
// download: new stream, then write-ready and write in turns, the file itself
// when the plug-in chose an as-file mode, and the end of the stream.
#pragma once
#include <stdint.h>

#include <string>

#include "java_side.h"

struct LocalFile {
    std::string fullPath;
    std::string bytes;
    uint32_t lastModified; // seconds since 1970
};

// How a stream travels: at most chunk bytes a write (0: as many as the
// plug-in's write-ready allows), and delayMs of the message loop between
// writes, as data arrives from a network.
struct Delivery {
    uint32_t chunk;
    DWORD delayMs;
};

// False when the file cannot be opened or read.
bool readLocalFile(const std::string &path, LocalFile *file);

// Feeds the file under the given URL. On false, error says what went wrong.
bool feedStream(JavaHandle *plugin, const std::string &url, const std::string &mimeType, const LocalFile &file,
                int32_t notifyData, const Delivery &delivery, std::string *error);
