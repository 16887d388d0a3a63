// Delivering a stream's data: how much the plug-in will take, the bytes
// themselves, and the local file of an as-file stream.
#include <stdlib.h>

#include "binding/conversions.h"
#include "hosting/plugin_entry.h"
#include "service/request_handlers.h"
#include "service/requests.h"
#include "streams/streams.h"

/* TLStream.nativeWriteReady */
int32_t nativeWriteReady(JavaHandle *self, JavaHandle *plugin, int32_t stream)
{
    (void)self;
    if (!stream)
        return 0;
    PluginRecord *pluginRecord = pluginRecordOf(plugin);
    if (!pluginRecord)
        return 0;
    WriteReadyRequest request = {pluginRecord, streamRecordFromHandle(stream), 0, REQ_NOT_HANDLED};
    sendRequest(REQ_WRITE_READY, &request);
    return request.result;
}

/* handleWriteReady */
void handleWriteReady(WriteReadyRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *plugin = request->plugin;
    // A plug-in without the entry takes nothing now; that is an answer, not a
    // failure. So does one whose call faulted.
    auto writeready = pluginEntry(plugin, plugin->pluginFuncs->writeready);
    request->result = 0;
    if (writeready)
        callPlugin(plugin->module,
                   [&] { request->result = writeready(plugin->instance, request->streamRecord->npStream); });
    request->status = REQ_OK;
}

/* TLStream.nativeWrite */
int32_t nativeWrite(JavaHandle *self, JavaHandle *plugin, int32_t stream, JavaHandle *data, int32_t offset,
                    int32_t length)
{
    (void)self;
    if (!stream)
        return 0;
    // The plug-in reads length bytes from the array's first element on; a
    // length the array cannot supply would have it read past the array.
    if (!data || length < 0 || static_cast<uint32_t>(length) > javaArrayLength(data))
        return -1;
    PluginRecord *pluginRecord = pluginRecordOf(plugin);
    if (!pluginRecord)
        return -1;
    // offset is the bytes' position within the stream, for the plug-in only;
    // the array is always handed over from its start, in place.
    WriteRequest request = {pluginRecord, streamRecordFromHandle(stream)->npStream, offset, length,
                            javaArrayBody(data), -1, REQ_NOT_HANDLED};
    sendRequest(REQ_WRITE, &request);
    return request.result;
}

/* handleWrite */
void handleWrite(WriteRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *plugin = request->plugin;
    auto write = pluginEntry(plugin, plugin->pluginFuncs->write);
    request->result = -1;
    if (write)
        callPlugin(plugin->module, [&] {
            request->result = write(plugin->instance, request->npStream, request->offset, request->length,
                                    request->buffer);
        });
    request->status = request->result < 0 ? REQ_FAILED : REQ_OK;
}

/* TLStream.nativeStreamAsFile */
int32_t nativeStreamAsFile(JavaHandle *self, JavaHandle *plugin, int32_t stream, JavaHandle *fileName,
                           int32_t haveFile)
{
    (void)self;
    PluginRecord *pluginRecord = pluginRecordOf(plugin);
    if (!pluginRecord)
        return 0;
    if (!stream)
        return 0;
    StreamRecord *record = streamRecordFromHandle(stream);
    free(record->fileName);
    // A copy that cannot be made leaves no name: the plug-in is still told.
    record->fileName = haveFile ? nativeStringFromJava(fileName) : nullptr;
    StreamAsFileRequest request = {pluginRecord, record, REQ_NOT_HANDLED};
    sendRequest(REQ_STREAM_AS_FILE, &request);
    return request.status == REQ_OK;
}

/* handleStreamAsFile */
void handleStreamAsFile(StreamAsFileRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *plugin = request->plugin;
    auto asfile = pluginEntry(plugin, plugin->pluginFuncs->asfile);
    if (!asfile) {
        request->status = REQ_FAILED;
        return;
    }
    StreamRecord *record = request->streamRecord;
    bool called = callPlugin(plugin->module, [&] { asfile(plugin->instance, record->npStream, record->fileName); });
    request->status = called ? REQ_OK : REQ_FAILED;
}
