// The recording plug-in table for the streams tests.
#include "fake_plugin.h"

#include <string.h>

#include "streams/stream_record.h"
#include "test_support.h"

// Lets a test see what the library asked of a plug-in and choose what comes back. The entries pass
// their arguments to record, which fills a slot of fakeCalls, and those with a result return a
// field of fakeAnswers. setUpFakePlugin puts the entries in a table, and newTLPluginFor makes the
// Java object that leads to it. Calls, count and answers are globals, and resetFakeCalls clears
// the answers too, so it must run before a test sets them.
FakeAnswers fakeAnswers;
FakeCall fakeCalls[16];
int32_t fakeCallCount;

void resetFakeCalls()
{
    memset(fakeCalls, 0, sizeof fakeCalls);
    fakeCallCount = 0;
    fakeAnswers = FakeAnswers{};
}

static FakeCall *record(FakeEntry entry, NPP instance, NPStream *stream, const char *text)
{
    // The count stops at 15: the sixteenth call and later ones land in slot 15 uncounted, so the
    // array is not overrun.
    FakeCall *call = &fakeCalls[fakeCallCount < 15 ? fakeCallCount++ : 15];
    call->entry = entry;
    call->instance = instance;
    call->thread = GetCurrentThreadId();
    call->stream = stream;
    if (stream) {
        call->streamCopy = *stream;
        // Copies at most 63 characters, so the zero resetFakeCalls left in the last byte ends the
        // text.
        if (stream->url)
            strncpy(call->streamUrl, stream->url, sizeof call->streamUrl - 1);
    }
    call->textNull = text == nullptr;
    if (text)
        strncpy(call->text, text, sizeof call->text - 1);
    return call;
}

static NPError fakeNewStream(NPP instance, NPMIMEType type, NPStream *stream, NPBool seekable, uint16_t *stype)
{
    FakeCall *call = record(NewStreamEntry, instance, stream, type);
    call->seekable = seekable;
    call->stypeBefore = *stype;
    if (fakeAnswers.chosenType)
        *stype = fakeAnswers.chosenType;
    return fakeAnswers.newStream;
}

static int32_t fakeWriteReady(NPP instance, NPStream *stream)
{
    record(WriteReadyEntry, instance, stream, nullptr);
    return fakeAnswers.writeReady;
}

static int32_t fakeWrite(NPP instance, NPStream *stream, int32_t offset, int32_t len, void *buffer)
{
    FakeCall *call = record(WriteEntry, instance, stream, nullptr);
    call->offset = offset;
    call->length = len;
    call->buffer = buffer;
    // A 600-byte write keeps its first 63 bytes.
    if (len > 0)
        memcpy(call->bytes, buffer, len < 63 ? len : 63);
    if (fakeAnswers.markDestroyedOnWrite)
        static_cast<StreamRecord *>(stream->ndata)->destroyed = 1;
    return fakeAnswers.write;
}

static void fakeAsFile(NPP instance, NPStream *stream, const char *fname)
{
    record(AsFileEntry, instance, stream, fname);
}

static NPError fakeDestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    record(DestroyStreamEntry, instance, stream, nullptr)->reason = reason;
    return fakeAnswers.destroyStream;
}

static void fakeUrlNotify(NPP instance, const char *url, NPReason reason, void *notifyData)
{
    FakeCall *call = record(UrlNotifyEntry, instance, nullptr, url);
    call->reason = reason;
    call->notifyData = notifyData;
}

void setUpFakePlugin(FakePlugin *plugin)
{
    // Zeroing also undoes whatever an earlier case changed.
    memset(plugin, 0, sizeof *plugin);
    plugin->funcs.size = sizeof plugin->funcs;
    plugin->funcs.newstream = fakeNewStream;
    plugin->funcs.destroystream = fakeDestroyStream;
    plugin->funcs.asfile = fakeAsFile;
    plugin->funcs.writeready = fakeWriteReady;
    plugin->funcs.write = fakeWrite;
    plugin->funcs.urlnotify = fakeUrlNotify;
    // Both pointers lead into plugin itself, so it must stay in place while the record is in use.
    plugin->record.instance = &plugin->instance;
    plugin->record.pluginFuncs = &plugin->funcs;
}

JavaHandle *newTLPluginFor(FakePlugin *plugin)
{
    JavaHandle *object = newTLPlugin();
    setJavaField(object, TLPlugin_nativeRecord, wordFromPointer(&plugin->record));
    return object;
}
