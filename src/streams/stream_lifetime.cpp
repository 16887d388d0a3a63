// Opening and ending a stream, the two state queries that read its record
// without calling the plug-in, and the host service that marks it ended.
#include <stdlib.h>

#include "binding/conversions.h"
#include "hosting/netscape_funcs.h"
#include "hosting/plugin_entry.h"
#include "service/request_handlers.h"
#include "service/requests.h"
#include "streams/streams.h"

// The four allocations of a stream go together; fields not yet made are null.
static void releaseStreamRecord(StreamRecord *record)
{
    if (record->npStream)
        free(const_cast<char *>(record->npStream->url));
    free(record->npStream);
    free(record->fileName);
    free(record);
}

// |value| as an unsigned word: computed in unsigned arithmetic, so that the
// most negative int gives 2147483648 instead of overflowing.
static uint32_t magnitude(int32_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

/* TLStream.nativeNewStream */
int32_t nativeNewStream(JavaHandle *self, JavaHandle *plugin, JavaHandle *url, JavaHandle *mimeType,
                        int32_t lastModified, int32_t end, int32_t notifyData)
{
    PluginRecord *pluginRecord = pluginRecordOf(plugin);
    if (!pluginRecord)
        return 0;
    StreamRecord *record = static_cast<StreamRecord *>(calloc(1, sizeof(StreamRecord)));
    if (!record)
        return 0;
    record->npStream = static_cast<NPStream *>(calloc(1, sizeof(NPStream)));
    if (!record->npStream) {
        releaseStreamRecord(record);
        return 0;
    }
    record->npStream->url = nativeStringFromJava(url);
    if (!record->npStream->url) {
        releaseStreamRecord(record);
        return 0;
    }
    char *mimeTypeCopy = nativeStringFromJava(mimeType);
    if (!mimeTypeCopy) {
        releaseStreamRecord(record);
        return 0;
    }
    NPStream *npStream = record->npStream;
    npStream->pdata = nullptr;
    npStream->ndata = record;
    npStream->end = static_cast<uint32_t>(end);
    npStream->lastmodified = magnitude(lastModified);
    npStream->notifyData = reinterpret_cast<void *>(static_cast<intptr_t>(notifyData));
    record->destroyed = 0;
    record->stype = NP_NORMAL;
    record->fileName = nullptr;
    record->seekable = 0;

    NewStreamRequest request = {pluginRecord, mimeTypeCopy, record, REQ_NOT_HANDLED};
    sendRequest(REQ_NEW_STREAM, &request);
    // Java learns the mode the plug-in chose even when it refused the stream.
    setJavaField(self, TLStream_streamType, static_cast<int32_t>(static_cast<uint32_t>(record->stype)));
    int32_t handle = 0;
    if (request.status == REQ_OK)
        handle = wordFromPointer(record);
    else
        releaseStreamRecord(record);
    free(mimeTypeCopy);
    return handle;
}

/* handleNewStream */
void handleNewStream(NewStreamRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *plugin = request->plugin;
    StreamRecord *record = request->streamRecord;
    auto newstream = pluginEntry(plugin, plugin->pluginFuncs->newstream);
    if (!newstream) {
        request->status = REQ_FAILED;
        return;
    }
    NPError error = NPERR_GENERIC_ERROR;
    callPlugin(plugin->module, [&] {
        error = newstream(plugin->instance, request->mimeType, record->npStream, record->seekable, &record->stype);
    });
    request->status = error == NPERR_NO_ERROR ? REQ_OK : REQ_FAILED;
}

/* TLStream.nativeDestroyStream */
int32_t nativeDestroyStream(JavaHandle *self, JavaHandle *plugin, int32_t stream, int32_t done)
{
    (void)self;
    if (!stream)
        return 0;
    StreamRecord *record = streamRecordFromHandle(stream);
    PluginRecord *pluginRecord = pluginRecordOf(plugin);
    int32_t outcome = 0;
    if (pluginRecord) {
        int32_t reason = done ? NPRES_DONE : NPRES_NETWORK_ERR;
        DestroyStreamRequest request = {pluginRecord, record->npStream, reason, REQ_NOT_HANDLED};
        sendRequest(REQ_DESTROY_STREAM, &request);
        outcome = request.status == REQ_OK;
    }
    // The handle dies here whatever the plug-in answered: Java drops it.
    releaseStreamRecord(record);
    return outcome;
}

/* handleDestroyStream */
void handleDestroyStream(DestroyStreamRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *plugin = request->plugin;
    auto destroystream = pluginEntry(plugin, plugin->pluginFuncs->destroystream);
    if (!destroystream) {
        request->status = REQ_FAILED;
        return;
    }
    NPReason reason = static_cast<NPReason>(request->reason & 0xFFFF);
    NPError error = NPERR_GENERIC_ERROR;
    callPlugin(plugin->module, [&] { error = destroystream(plugin->instance, request->npStream, reason); });
    request->status = error == NPERR_NO_ERROR ? REQ_OK : REQ_FAILED;
}

/* TLStream.nativeStreamStatus */
int32_t nativeStreamStatus(JavaHandle *self, JavaHandle *plugin, int32_t stream)
{
    (void)self;
    (void)plugin;
    if (!stream)
        return 1;
    // A plain load: the plug-in sets the flag on the service thread while
    // this thread waits in a request, and the blocking send orders the two.
    return streamRecordFromHandle(stream)->destroyed != 0;
}

/* NPN_DestroyStream */
NPError NPN_DestroyStream(NPP, NPStream *stream, NPReason)
{
    // Only marks the stream: it lives on until Java ends it, which also
    // tells the plug-in.
    StreamRecord *record = stream ? static_cast<StreamRecord *>(stream->ndata) : nullptr;
    if (!record)
        return NPERR_GENERIC_ERROR;
    record->destroyed = 1;
    return NPERR_NO_ERROR;
}

/* TLStream.nativeGetStreamType */
int32_t nativeGetStreamType(JavaHandle *self, JavaHandle *plugin, int32_t stream)
{
    (void)self;
    (void)plugin;
    if (!stream)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(streamRecordFromHandle(stream)->stype));
}
