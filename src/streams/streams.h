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

int32_t nativeNewStream(JavaHandle *self, JavaHandle *plugin, JavaHandle *url, JavaHandle *mimeType,
                        int32_t lastModified, int32_t end, int32_t notifyData);
int32_t nativeWriteReady(JavaHandle *self, JavaHandle *plugin, int32_t stream);
int32_t nativeWrite(JavaHandle *self, JavaHandle *plugin, int32_t stream, JavaHandle *data, int32_t offset,
                    int32_t length);
int32_t nativeStreamAsFile(JavaHandle *self, JavaHandle *plugin, int32_t stream, JavaHandle *fileName,
                           int32_t haveFile);
int32_t nativeDestroyStream(JavaHandle *self, JavaHandle *plugin, int32_t stream, int32_t done);
int32_t nativeNotify(JavaHandle *self, JavaHandle *plugin, int32_t reason, JavaHandle *url, int32_t notifyData);
int32_t nativeStreamStatus(JavaHandle *self, JavaHandle *plugin, int32_t stream);
int32_t nativeGetStreamType(JavaHandle *self, JavaHandle *plugin, int32_t stream);
