// The native record of one stream; its address, as a Java int, is the stream
// handle that Java holds.
#pragma once
#include <stdint.h>

#include "binding/java_classes.h"
#include "binding/java_runtime.h"
#include "hosting/npapi.h"

// Owns its NPStream, the NPStream's url copy and fileName; all four are
// released together when Java ends the stream.
struct StreamRecord {
    NPStream *npStream;
    NPBool seekable;  // always 0: streams are never seekable
    uint16_t stype;   // delivery mode, written by the plug-in in NPP_NewStream
    char *fileName;   // the last name given by nativeStreamAsFile, or null
    int32_t destroyed; // set by the plug-in through NPN_DestroyStream
};

inline StreamRecord *streamRecordFromHandle(int32_t stream)
{
    return reinterpret_cast<StreamRecord *>(static_cast<intptr_t>(stream));
}
