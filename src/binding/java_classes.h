// The talv.plugin classes as the library sees them: the word positions of
// every field it reads or writes, and how many words each class's instance
// data holds at least. Positions count 32-bit words of the instance data,
// inherited fields first.
#pragma once
#include <stdint.h>

enum TLPluginField {
    TLPlugin_componentPeer = 0,
    TLPlugin_nativeRecord = 14,
    TLPlugin_mimeType = 17,
    TLPlugin_width = 18,
    TLPlugin_height = 19,
    TLPlugin_argCount = 20,
    TLPlugin_argNames = 21,
    TLPlugin_argValues = 22,
};

enum TLStreamField { TLStream_streamType = 23 };

enum TLFileField { TLFile_filePath = 1, TLFile_fileStream = 3 };

// Room for every field above: one word past the last one used.
const int32_t TLPluginWords = TLPlugin_argValues + 1;
const int32_t TLStreamWords = TLStream_streamType + 1;
const int32_t TLFileWords = TLFile_fileStream + 1;
