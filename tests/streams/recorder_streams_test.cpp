// Streams through a real plug-in module, loaded and started by the library:
// a stream's whole life, the plug-in ending a stream itself, a stream opened
// by Java from inside the plug-in's own URL request, and several Java threads
// feeding streams of separate instances at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosting/instance_lifecycle.h"
#include "recorder.h"
#include "streams/streams.h"
#include "test_support.h"

namespace {

// Drives the stream functions as Java would and checks both their results and the calls the
// recorder module logged. The fixture starts a service thread and one recorder instance and keeps
// a pointer to the module's RecorderState. Tests set its control values and hooks, make native
// calls, then read its list of calls. Instances share that list, so it shows how their calls
// followed one another, and it has to be reset after start-up before a test can index it from 0.
// Stream entries are expected on the service thread, whichever thread made the native call.
const char GetUrlSignature[] = "(Ljava/lang/String;Ljava/lang/String;II)V";

// A TLPlugin object running one instance of the recorder module.
struct RunningPlugin {
    JavaHandle *object;
    PluginRecord *record;
};

// Initialises and starts the module, and looks up the record only after that. The checks are
// EXPECT because ASSERT needs a function returning void, so after a failed start the caller still
// gets a RunningPlugin.
RunningPlugin startRecorder()
{
    RunningPlugin plugin = {newTLPlugin(), nullptr};
    setJavaField(plugin.object, TLPlugin_mimeType, wordFromPointer(javaNewString("application/x-tljv-recorder")));
    setJavaField(plugin.object, TLPlugin_argNames, wordFromPointer(javaNewStringArray({})));
    setJavaField(plugin.object, TLPlugin_argValues, wordFromPointer(javaNewStringArray({})));
    std::string path = programFolder() + "\\nprecord.dll";
    EXPECT_EQ(nativeInitPlugin(plugin.object, javaNewString(path.c_str()), 0), 1);
    EXPECT_EQ(nativeStartPlugin(plugin.object), 1);
    plugin.record = pluginRecordOf(plugin.object);
    return plugin;
}

// Gives a test a running service thread, a started recorder instance and an empty list of calls.
class RecorderStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = startServiceThread();
        recorderReset();
        plugin = startRecorder();
        state = recorderState();
        // Drops the calls made during start-up, so that calls[0] is the test's first stream call.
        // The state pointer taken just above is used after this reset.
        recorderReset();
        streamObject = newTLStream();
    }
    void TearDown() override
    {
        // The instance ends while the service thread still runs, and the Java handles are released
        // last because this call uses one.
        nativeDisposePlugin(plugin.object, 0);
        recorderReset();
        stopServiceThread(service);
        javaReleaseAll();
    }
    int32_t openStream(const char *url, int32_t notifyData = 0)
    {
        // The -5 reaches the plug-in as a last-modified time of 5, and 1234 as the stream's end.
        return nativeNewStream(streamObject, plugin.object, javaNewString(url), javaNewString("application/x-data"),
                               -5, 1234, notifyData);
    }

    ServiceThread *service;
    RunningPlugin plugin;
    RecorderState *state;
    JavaHandle *streamObject;
};

// One Java thread's stream: written in Chunks chunks of length bytes each.
const int Chunks = 25;
// A thread writes only to its own Feeder, and the test reads the tallies after waiting for the
// threads, so no lock is needed.
struct Feeder {
    RunningPlugin plugin;
    JavaHandle *streamObject;
    JavaHandle *data;
    int32_t stream;
    int32_t length;
    int32_t wrongResults;
    int32_t destroyed;
};

DWORD WINAPI feedStream(void *parameter)
{
    Feeder *feeder = static_cast<Feeder *>(parameter);
    for (int chunk = 0; chunk < Chunks; chunk++) {
        // The offset is a place in the stream, not in data, which is sent whole each time. With a
        // length of 11, chunk 3 goes to offset 33.
        int32_t written = nativeWrite(feeder->streamObject, feeder->plugin.object, feeder->stream, feeder->data,
                                      chunk * feeder->length, feeder->length);
        // Adds 1 for a wrong result and carries on, leaving the check to the test's own thread.
        feeder->wrongResults += written != feeder->length;
    }
    feeder->destroyed = nativeDestroyStream(feeder->streamObject, feeder->plugin.object, feeder->stream, 1);
    return 0;
}

} // namespace

// Takes one stream through its five entries and ends it with done 0, so that the failure reason is
// covered too.
TEST_F(RecorderStreams, AStreamsLifeReachesTheModuleInOrder)
{
    state->control.writeStreamType = true;
    state->control.streamType = NP_ASFILEONLY;
    state->control.writeReadyResult = 4096;
    int32_t stream = openStream("http://example.test/a.bin", 77);
    ASSERT_NE(stream, 0);
    EXPECT_EQ(javaField(streamObject, TLStream_streamType), NP_ASFILEONLY);
    EXPECT_EQ(nativeGetStreamType(streamObject, plugin.object, stream), NP_ASFILEONLY);
    EXPECT_EQ(nativeWriteReady(streamObject, plugin.object, stream), 4096);
    JavaHandle *data = javaNewByteArray(12, "hello, world");
    // Sends the first 10 of the 12 bytes, so "hello, wor" arrives. Offset 500 lies far past the
    // array's end and is still accepted, because it is only handed on to the plug-in.
    EXPECT_EQ(nativeWrite(streamObject, plugin.object, stream, data, 500, 10), 10);
    EXPECT_EQ(nativeStreamAsFile(streamObject, plugin.object, stream, javaNewString("C:\\cache\\a.bin"), 1), 1);
    EXPECT_EQ(nativeDestroyStream(streamObject, plugin.object, stream, 0), 1);

    const RecorderEntry expected[] = {REC_NEW_STREAM, REC_WRITE_READY, REC_WRITE, REC_AS_FILE, REC_DESTROY_STREAM};
    // Fatal on a mismatch, because the checks below index five calls.
    ASSERT_EQ(state->calls.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        const RecorderCall &call = state->calls[i];
        EXPECT_EQ(call.entry, expected[i]) << i;
        EXPECT_EQ(call.thread, service->id) << recorderEntryName(call.entry);
        EXPECT_EQ(call.instance, plugin.record->instance) << recorderEntryName(call.entry);
        // The plug-in knows a stream by its NPStream address, which must not change between
        // opening and destroying it.
        EXPECT_EQ(call.streamPointer, state->calls[0].streamPointer) << recorderEntryName(call.entry);
    }
    const RecorderCall &opened = state->calls[0];
    EXPECT_EQ(opened.mimeType, RecordedText("application/x-data"));
    EXPECT_EQ(opened.streamUrl, RecordedText("http://example.test/a.bin"));
    EXPECT_EQ(opened.stream.lastmodified, 5u);
    EXPECT_EQ(opened.stream.end, 1234u);
    EXPECT_EQ(opened.stream.notifyData, reinterpret_cast<void *>(77));
    EXPECT_EQ(opened.seekable, 0);
    EXPECT_EQ(opened.streamTypeOnEntry, NP_NORMAL);
    EXPECT_EQ(state->calls[2].offset, 500);
    EXPECT_EQ(state->calls[2].bytes, "hello, wor");
    EXPECT_EQ(state->calls[3].fileName, RecordedText("C:\\cache\\a.bin"));
    EXPECT_EQ(state->calls[4].reason, NPRES_NETWORK_ERR);
}

// The plug-in's own request to end the stream succeeds and changes the status from 0 to 1, but
// releases nothing. Only Java's later nativeDestroyStream ends the stream, so the handle stays
// valid in between.
TEST_F(RecorderStreams, PluginEndingAStreamOnlyMarksIt)
{
    int32_t stream = openStream("http://example.test/b.bin");
    ASSERT_NE(stream, 0);
    EXPECT_EQ(nativeStreamStatus(streamObject, plugin.object, stream), 0);
    // Starts at a value other than NPERR_NO_ERROR, so a hook that never ran would fail the check.
    NPError answered = -1;
    // Runs inside the plug-in's write entry, so the stream is marked while the library is still in
    // the middle of writing to it.
    state->control.hooks[REC_WRITE] = [&answered](RecorderState &s, const RecorderCall &call) {
        answered = s.host->destroystream(call.instance, call.streamPointer, NPRES_USER_BREAK);
    };
    JavaHandle *data = javaNewByteArray(4, "abcd");
    EXPECT_EQ(nativeWrite(streamObject, plugin.object, stream, data, 0, 4), 4);
    // Without this the second write would ask for the end again, through a reference to a local of
    // this test.
    state->control.hooks[REC_WRITE] = nullptr;
    EXPECT_EQ(answered, NPERR_NO_ERROR);
    EXPECT_EQ(nativeStreamStatus(streamObject, plugin.object, stream), 1);

    // Still usable until Java ends it; the module hears of the end only then.
    EXPECT_EQ(recorderCallsOf(state, REC_DESTROY_STREAM).size(), 0u);
    EXPECT_EQ(nativeWrite(streamObject, plugin.object, stream, data, 4, 4), 4);
    EXPECT_EQ(nativeDestroyStream(streamObject, plugin.object, stream, 1), 1);
    ASSERT_EQ(recorderCallsOf(state, REC_DESTROY_STREAM).size(), 1u);
    // The reason comes from Java's done value of 1, not from the NPRES_USER_BREAK the plug-in
    // gave.
    EXPECT_EQ(recorderCallsOf(state, REC_DESTROY_STREAM)[0]->reason, NPRES_DONE);
}

// Checks re-entry: a write-ready call leads to geturlnotify, which calls Java's getURL, which
// opens, feeds, ends and reports a second stream before the first call returns. The inner requests
// must run nested on the service thread. If they waited for it to become free they would never
// finish, since it is busy with the outer call.
TEST_F(RecorderStreams, JavaAnswersAUrlRequestFromInsideThePluginsCall)
{
    // Java's "getURL" feeds the asked-for URL at once, on the service thread,
    // while the Java thread that made the outer call is still waiting.
    JavaHandle *innerStream = newTLStream();
    JavaHandle *pluginObject = plugin.object;
    DWORD callbackThread = 0;
    // None of the expected results is -9, so a step that was not reached stands out.
    int32_t innerResults[4] = {-9, -9, -9, -9};
    javaRegisterMethod(pluginObject, "getURL", GetUrlSignature,
                       [&](JavaHandle *, const std::vector<int32_t> &args) -> int32_t {
                           callbackThread = GetCurrentThreadId();
                           JavaHandle *url = handleFromWord(args[0]);
                           // By the signature, word 0 is the URL's handle and word 2 the notify
                           // value. Passing that value on lets the plug-in match the new stream
                           // and the notification to its request.
                           int32_t notifyData = args[2];
                           int32_t stream = nativeNewStream(innerStream, pluginObject, url,
                                                            javaNewString("text/plain"), 0, 3, notifyData);
                           // Results are stored here and checked once the outer call has returned.
                           innerResults[0] = stream;
                           innerResults[1] =
                               nativeWrite(innerStream, pluginObject, stream, javaNewByteArray(3, "abc"), 0, 3);
                           innerResults[2] = nativeDestroyStream(innerStream, pluginObject, stream, 1);
                           innerResults[3] = nativeNotify(innerStream, pluginObject, NPRES_DONE, url, notifyData);
                           return 0;
                       });
    NPError asked = -1;
    // The 0x5150 given here has to come back twice: in the inner stream's notifyData and in the
    // final URL notification.
    state->control.hooks[REC_WRITE_READY] = [&asked](RecorderState &s, const RecorderCall &call) {
        asked = s.host->geturlnotify(call.instance, "http://example.test/asked", nullptr,
                                     reinterpret_cast<void *>(0x5150));
    };
    state->control.writeReadyResult = 321;

    int32_t outer = openStream("http://example.test/outer");
    ASSERT_NE(outer, 0);
    // The whole inner stream lives and dies within this call, which must still return the outer
    // answer of 321 afterwards.
    EXPECT_EQ(nativeWriteReady(streamObject, pluginObject, outer), 321);
    state->control.hooks[REC_WRITE_READY] = nullptr;
    EXPECT_EQ(asked, NPERR_NO_ERROR);
    EXPECT_EQ(callbackThread, service->id);
    EXPECT_NE(innerResults[0], 0);
    EXPECT_EQ(innerResults[1], 3);
    EXPECT_EQ(innerResults[2], 1);
    EXPECT_EQ(innerResults[3], 1);

    // Write-ready comes before the inner stream's calls because the module logs an entry before
    // running its hook.
    const RecorderEntry expected[] = {REC_NEW_STREAM, REC_WRITE_READY, REC_NEW_STREAM,
                                      REC_WRITE,      REC_DESTROY_STREAM, REC_URL_NOTIFY};
    ASSERT_EQ(state->calls.size(), 6u);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(state->calls[i].entry, expected[i]) << i << ": " << recorderEntryName(state->calls[i].entry);
    const RecorderCall &inner = state->calls[2];
    EXPECT_EQ(inner.streamUrl, RecordedText("http://example.test/asked"));
    EXPECT_EQ(inner.stream.notifyData, reinterpret_cast<void *>(0x5150));
    EXPECT_EQ(state->calls[3].bytes, "abc");
    const RecorderCall &notified = state->calls[5];
    EXPECT_EQ(notified.url, RecordedText("http://example.test/asked"));
    EXPECT_EQ(notified.notifyData, reinterpret_cast<void *>(0x5150));
    EXPECT_EQ(notified.reason, NPRES_DONE);

    // Ending the outer stream after the list was checked keeps its destroy call out of the six.
    EXPECT_EQ(nativeDestroyStream(streamObject, pluginObject, outer, 1), 1);
}

// Four threads send 25 chunks each through the one service thread. Calls of different instances
// may mix in any order, but within one instance neither order nor contents may change.
TEST_F(RecorderStreams, SeveralThreadsFeedStreamsOfTheirOwnInstances)
{
    const int Threads = 4;
    Feeder feeders[Threads];
    for (int i = 0; i < Threads; i++) {
        // Lengths run from 10 to 13 and fill bytes from 'A' to 'D', so a chunk that reached the
        // wrong instance would show in its size and its letter.
        feeders[i] = Feeder{startRecorder(), newTLStream(), nullptr, 0, 10 + i, 0, 0};
        std::string bytes(feeders[i].length, static_cast<char>('A' + i));
        feeders[i].data = javaNewByteArray(feeders[i].length, bytes.data());
        std::string url = "http://example.test/feed" + std::to_string(i);
        // The announced end is the exact total, from 250 bytes for the first feeder to 325 for the
        // last. The index i serves as the notify value.
        feeders[i].stream = nativeNewStream(feeders[i].streamObject, feeders[i].plugin.object,
                                            javaNewString(url.c_str()), javaNewString("application/x-data"), 0,
                                            Chunks * feeders[i].length, i);
        ASSERT_NE(feeders[i].stream, 0);
    }
    // Clears the start-up and opening calls of the four instances before the threads begin.
    recorderReset();

    HANDLE threads[Threads];
    for (int i = 0; i < Threads; i++)
        threads[i] = CreateThread(nullptr, 0, feedStream, &feeders[i], 0, nullptr);
    // A deadlock between the threads and the service thread shows up as a failure after 60 seconds
    // instead of a hang.
    ASSERT_EQ(WaitForMultipleObjects(Threads, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE thread : threads)
        CloseHandle(thread);

    for (int i = 0; i < Threads; i++) {
        const Feeder &feeder = feeders[i];
        EXPECT_EQ(feeder.wrongResults, 0) << "thread " << i;
        EXPECT_EQ(feeder.destroyed, 1) << "thread " << i;
        // The module saw this instance's chunks in order, each with its own bytes.
        int32_t next = 0;
        // The list mixes the four instances, so it is scanned once per feeder, and next counts
        // only the calls that match.
        for (const RecorderCall *call : recorderCallsOf(state, REC_WRITE)) {
            if (call->instance != feeder.plugin.record->instance)
                continue;
            EXPECT_EQ(call->stream.notifyData, reinterpret_cast<void *>(i));
            // For length 12 the offsets must run 0, 12, 24 and so on to 288. A lost, repeated or
            // swapped chunk breaks the series.
            EXPECT_EQ(call->offset, next * feeder.length) << "thread " << i;
            EXPECT_EQ(call->bytes, std::string(feeder.length, static_cast<char>('A' + i))) << "thread " << i;
            EXPECT_EQ(call->thread, service->id);
            next++;
        }
        EXPECT_EQ(next, Chunks) << "thread " << i;
    }
    // TearDown ends only the fixture's own instance, so these four are ended here while the
    // service thread still runs.
    for (Feeder &feeder : feeders)
        nativeDisposePlugin(feeder.plugin.object, 0);
}
