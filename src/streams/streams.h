// Feeding data streams to a plug-in instance, and URL notifications.
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"
#include "hosting/plugin_record.h"
#include "streams/stream_record.h"

struct NewStreamRequest {
    PluginRecord *plugin;
    char *mimeType;
    StreamRecord *streamRecord;
    int32_t status;
};

struct WriteReadyRequest {
    PluginRecord *plugin;
    StreamRecord *streamRecord;
    int32_t result; // 0 from the sender
    int32_t status;
};

struct WriteRequest {
    PluginRecord *plugin;
    NPStream *npStream;
    int32_t offset;
    int32_t length;
    void *buffer;
    int32_t result; // -1 from the sender
    int32_t status;
};

struct StreamAsFileRequest {
    PluginRecord *plugin;
    StreamRecord *streamRecord;
    int32_t status;
};

struct DestroyStreamRequest {
    PluginRecord *plugin;
    NPStream *npStream;
    int32_t reason; // an NPReason in the low 16 bits
    int32_t status;
};

struct UrlNotifyRequest {
    PluginRecord *plugin;
    char *url;
    int32_t reason; // an NPReason in the low 16 bits; only those are read
    void *notifyData;
    int32_t status;
};

static_assert(sizeof(NewStreamRequest) == 16 && sizeof(WriteReadyRequest) == 16 && sizeof(WriteRequest) == 28 &&
                  sizeof(StreamAsFileRequest) == 12 && sizeof(DestroyStreamRequest) == 16 &&
                  sizeof(UrlNotifyRequest) == 20,
              "request records are runs of 32-bit words");

// The TLStream operations. plugin is the TLPlugin of the instance, stream a
// handle nativeNewStream returned (0 for none).

// The new stream's handle; 0 with no PluginRecord, out of memory, or when the
// plug-in refuses or is not asked (self's streamType is written in both).
int32_t nativeNewStream(JavaHandle *self, JavaHandle *plugin, JavaHandle *url, JavaHandle *mimeType,
                        int32_t lastModified, int32_t end, int32_t notifyData);
// The bytes the plug-in will take now; 0 for stream 0, no PluginRecord or no entry.
int32_t nativeWriteReady(JavaHandle *self, JavaHandle *plugin, int32_t stream);
// The plug-in's write result; 0 for stream 0, -1 with no PluginRecord or no entry.
int32_t nativeWrite(JavaHandle *self, JavaHandle *plugin, int32_t stream, JavaHandle *data, int32_t offset,
                    int32_t length);
// 1 once the plug-in was handed the file name; 0 for no PluginRecord, stream 0 or no entry.
int32_t nativeStreamAsFile(JavaHandle *self, JavaHandle *plugin, int32_t stream, JavaHandle *fileName,
                           int32_t haveFile);
// 1 when the plug-in accepted the end; 0 for stream 0, no PluginRecord, no entry or its
// refusal. Every non-zero stream is released, whatever the outcome.
int32_t nativeDestroyStream(JavaHandle *self, JavaHandle *plugin, int32_t stream, int32_t done);
// 1 once the plug-in was notified; 0 for no PluginRecord, a url that cannot be copied or no entry.
int32_t nativeNotify(JavaHandle *self, JavaHandle *plugin, int32_t reason, JavaHandle *url, int32_t notifyData);
// 1 when the plug-in has asked to end the stream, and for stream 0; else 0.
int32_t nativeStreamStatus(JavaHandle *self, JavaHandle *plugin, int32_t stream);
// The delivery mode the plug-in chose (NP_NORMAL unless it chose one); 0 for stream 0.
int32_t nativeGetStreamType(JavaHandle *self, JavaHandle *plugin, int32_t stream);
