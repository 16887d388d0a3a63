// The stream operations against an in-process plug-in table: what each entry
// receives, what comes back to Java, the inputs that are refused before any
// request, and that every allocation of a stream is released.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "allocation_failures.h"
#include "fake_plugin.h"
#include "streams/streams.h"
#include "test_support.h"

namespace {

// Checks the library's side of each stream operation by calling it with good and bad input and
// comparing its result, the calls the fake plug-in saw and the number of live allocations. Most
// tests are tables whose cases restore the plug-in, clear the recorded calls, change one thing
// through arrange and then make the call. That order matters, because restoring or clearing later
// would undo the change. The value 99 is put in Java's streamType field beforehand, to tell a
// field left alone from one that was written.
const int32_t Sentinel = 99;

// Builds a complete fake plug-in and the Java objects for one stream. Tests may replace url,
// mimeType and the plug-in's entries, because openStream reads the members afresh on each call.
class StreamCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = startServiceThread();
        setUpFakePlugin(&plugin);
        pluginObject = newTLPluginFor(&plugin);
        streamObject = newTLStream();
        url = javaNewString("http://example.test/data.bin");
        mimeType = javaNewString("application/x-test");
        resetFakeCalls();
    }
    void TearDown() override
    {
        // Null when the test has already stopped the thread itself.
        if (service)
            stopServiceThread(service);
        javaReleaseAll();
    }

    int32_t openStream(int32_t lastModified = 0, int32_t end = 0, int32_t notifyData = 0)
    {
        return nativeNewStream(streamObject, pluginObject, url, mimeType, lastModified, end, notifyData);
    }
    // Every entry back, and the TLPlugin naming the record again.
    void restorePlugin()
    {
        // Leaves fakeAnswers alone, so a case needs resetFakeCalls as well to get back to the
        // default answers.
        setUpFakePlugin(&plugin);
        setJavaField(pluginObject, TLPlugin_nativeRecord, wordFromPointer(&plugin.record));
    }
    int32_t callsOf(FakeEntry entry)
    {
        int32_t count = 0;
        for (int32_t i = 0; i < fakeCallCount; i++)
            count += fakeCalls[i].entry == entry;
        return count;
    }
    // Needs at least one recorded call, since a count of 0 would give index -1. Callers check the
    // count first or skip the case when no call is expected.
    const FakeCall &lastCall() { return fakeCalls[fakeCallCount - 1]; }

    ServiceThread *service = nullptr;
    FakePlugin plugin;
    JavaHandle *pluginObject;
    JavaHandle *streamObject;
    JavaHandle *url;
    JavaHandle *mimeType;
};

} // namespace

// Opens and ends a stream for each last-modified value and compares the recorded NPStream with the
// arguments. The copy taken during the call is used for the fields, and the live record for the
// addresses.
TEST_F(StreamCalls, NewStreamHandsThePluginAFilledStreamOnTheServiceThread)
{
    struct Case {
        int32_t lastModified;
        uint32_t expected;
    };
    // Negative times arrive as their absolute value. INT32_MIN is the edge: 2147483648 does not
    // fit a signed 32-bit integer, but it does fit the unsigned field.
    const Case cases[] = {{-5, 5}, {INT32_MIN, 2147483648u}, {INT32_MAX, 2147483647u}, {7, 7}, {0, 0}};
    for (const Case &c : cases) {
        resetFakeCalls();
        setJavaField(streamObject, TLStream_streamType, Sentinel);
        // An end of -1 keeps its bits and reaches the unsigned field as 0xFFFFFFFF.
        int32_t stream = openStream(c.lastModified, -1, 0x12345678);
        ASSERT_NE(stream, 0) << c.lastModified;
        ASSERT_EQ(fakeCallCount, 1);
        const FakeCall &call = fakeCalls[0];
        EXPECT_EQ(call.entry, NewStreamEntry);
        EXPECT_EQ(call.thread, service->id);
        EXPECT_EQ(call.instance, &plugin.instance);
        EXPECT_STREQ(call.text, "application/x-test");
        EXPECT_EQ(call.seekable, 0);
        EXPECT_EQ(call.stypeBefore, NP_NORMAL);
        EXPECT_EQ(call.streamCopy.lastmodified, c.expected) << c.lastModified;
        EXPECT_EQ(call.streamCopy.end, 0xFFFFFFFFu);
        EXPECT_EQ(call.streamCopy.notifyData, reinterpret_cast<void *>(0x12345678));
        EXPECT_EQ(call.streamCopy.pdata, nullptr);
        // The Java handle and ndata must lead to the same StreamRecord, which is how a call that
        // gets only an NPStream can find the library's data.
        EXPECT_EQ(call.streamCopy.ndata, streamRecordFromHandle(stream));
        EXPECT_EQ(call.stream, streamRecordFromHandle(stream)->npStream);
        EXPECT_STREQ(call.streamUrl, "http://example.test/data.bin");
        EXPECT_NE(static_cast<const void *>(call.streamCopy.url), url->body) << "the url is a copy";
        // The field held 99 before the call, so NP_NORMAL shows that it was written even though
        // the plug-in chose no type.
        EXPECT_EQ(javaField(streamObject, TLStream_streamType), NP_NORMAL);
        EXPECT_EQ(nativeGetStreamType(streamObject, pluginObject, stream), NP_NORMAL);
        EXPECT_EQ(nativeDestroyStream(streamObject, pluginObject, stream, 1), 1);
    }
}

// The chosen type has to arrive in two places: the Java object's field and the record
// nativeGetStreamType reads. For stream 0 that function answers 0.
TEST_F(StreamCalls, TypeThePluginChoosesReachesJavaAndTheRecord)
{
    fakeAnswers.chosenType = NP_ASFILEONLY;
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    EXPECT_EQ(javaField(streamObject, TLStream_streamType), NP_ASFILEONLY);
    EXPECT_EQ(nativeGetStreamType(streamObject, pluginObject, stream), NP_ASFILEONLY);
    EXPECT_EQ(nativeGetStreamType(streamObject, pluginObject, 0), 0);
    nativeDestroyStream(streamObject, pluginObject, stream, 1);
}

// The value left in streamType shows how far the call got. It stays 99 when the PluginRecord, url
// or MIME type is missing, and is NP_NORMAL once those checks have passed, even if no entry can be
// called. A type set by a plug-in that then refuses is still stored.
TEST_F(StreamCalls, FailedNewStreamLeavesNothingButTheType)
{
    // (what the test changes, whether the plug-in is called, what streamType holds after)
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int32_t newStreamCalls;
        int32_t streamType;
    };
    const std::vector<Case> cases = {
        {"plug-in refuses, sets no type", [] { fakeAnswers.newStream = NPERR_GENERIC_ERROR; }, 1, NP_NORMAL},
        {"plug-in refuses after choosing a type",
         [] {
             fakeAnswers.newStream = NPERR_GENERIC_ERROR;
             fakeAnswers.chosenType = NP_ASFILE;
         },
         1, NP_ASFILE},
        {"no newstream entry", [this] { plugin.funcs.newstream = nullptr; }, 0, NP_NORMAL},
        {"no plug-in table", [this] { plugin.record.pluginFuncs = nullptr; }, 0, NP_NORMAL},
        {"no PluginRecord", [this] { setJavaField(pluginObject, TLPlugin_nativeRecord, 0); }, 0, Sentinel},
        {"null url", [this] { url = nullptr; }, 0, Sentinel},
        {"null MIME type", [this] { mimeType = nullptr; }, 0, Sentinel},
    };
    for (const Case &c : cases) {
        restorePlugin();
        // Made anew for each case, because the last two cases set these members to null.
        url = javaNewString("http://example.test/");
        mimeType = javaNewString("text/plain");
        resetFakeCalls();
        c.arrange();
        setJavaField(streamObject, TLStream_streamType, Sentinel);
        // Read after the setup, so that only openStream lies between the two counts.
        int32_t before = liveAllocations();
        EXPECT_EQ(openStream(), 0) << c.name;
        EXPECT_EQ(liveAllocations(), before) << c.name;
        EXPECT_EQ(callsOf(NewStreamEntry), c.newStreamCalls) << c.name;
        EXPECT_EQ(javaField(streamObject, TLStream_streamType), c.streamType) << c.name;
    }
}

// Makes the allocations of one opening fail in turn. A failure must give 0 without the plug-in
// hearing of the stream, so it never has to be told to forget one.
TEST_F(StreamCalls, NewStreamSurvivesEachFailedAllocation)
{
    int32_t failedRuns = 0;
    failEachAllocation(
        "nativeNewStream", [] { resetFakeCalls(); }, [&] { return openStream(); },
        [&](int32_t nth, bool hit, int32_t stream) {
            // Works both ways: a failed allocation must give 0, and a run without one must give a
            // stream.
            EXPECT_EQ(stream == 0, hit) << "allocation " << nth;
            EXPECT_EQ(fakeCallCount, hit ? 0 : 1) << "allocation " << nth << ": the plug-in is asked only when all is made";
            // A run that succeeded owns a stream, which has to be released before the next run.
            if (stream)
                nativeDestroyStream(streamObject, pluginObject, stream, 1);
            failedRuns += hit;
        });
    // Four allocations in two modes make at least 8 failed runs. Fewer would mean that some
    // allocation was never made to fail.
    EXPECT_GE(failedRuns, 8) << "record, NPStream, url and MIME type copies each fail on their own, in both modes";
}

// Java's offset is a position in the stream, so the plug-in receives it unchanged while the buffer
// always starts at the array's first element.
TEST_F(StreamCalls, WriteHandsTheArrayInPlaceAndTheOffsetToThePlugin)
{
    char bytes[600];
    // The pattern tells the two readings of an offset apart: the array starts with 'a', while
    // element 500 is 'g' because 500 % 26 is 6.
    for (int i = 0; i < 600; i++)
        bytes[i] = static_cast<char>('a' + i % 26);
    JavaHandle *data = javaNewByteArray(600, bytes);
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);

    struct Case {
        int32_t offset;
        int32_t length;
        int32_t answer;
    };
    // A length of 0 still reaches the plug-in, and its negative answer of -3 goes back to Java
    // unchanged.
    const Case cases[] = {{500, 10, 10}, {0, 600, 600}, {7, 0, 0}, {100, 5, -3}};
    for (const Case &c : cases) {
        resetFakeCalls();
        fakeAnswers.write = c.answer;
        EXPECT_EQ(nativeWrite(streamObject, pluginObject, stream, data, c.offset, c.length), c.answer);
        ASSERT_EQ(fakeCallCount, 1);
        const FakeCall &call = fakeCalls[0];
        EXPECT_EQ(call.entry, WriteEntry);
        EXPECT_EQ(call.thread, service->id);
        EXPECT_EQ(call.stream, streamRecordFromHandle(stream)->npStream);
        EXPECT_EQ(call.offset, c.offset);
        EXPECT_EQ(call.length, c.length);
        EXPECT_EQ(call.buffer, javaArrayBody(data)) << "read in place, from the first element";
        // The fake keeps at most 63 bytes, so the 600-byte case compares only those.
        EXPECT_EQ(memcmp(call.bytes, bytes, c.length < 63 ? c.length : 63), 0);
    }
    nativeDestroyStream(streamObject, pluginObject, stream, 1);
}

// Covers the refusals made before the plug-in is called. Length and array are checked against each
// other here, because the plug-in gets a bare pointer and could not notice a length past the end.
TEST_F(StreamCalls, WriteRefusesWithoutCallingThePlugin)
{
    JavaHandle *data = javaNewByteArray(16);
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int32_t stream;
        JavaHandle *data;
        int32_t length;
        int32_t expected;
    };
    // Stream 0 gives 0 and is tested first, so it wins even over a null array with length -1. The
    // other refusals give -1. Length 17 is one more than the array's 16 bytes, and INT32_MAX tries
    // the far end of the range.
    const std::vector<Case> cases = {
        {"stream 0", [] {}, 0, data, 4, 0},
        {"stream 0 before a bad array", [] {}, 0, nullptr, -1, 0},
        {"no PluginRecord", [this] { setJavaField(pluginObject, TLPlugin_nativeRecord, 0); }, stream, data, 4, -1},
        {"no write entry", [this] { plugin.funcs.write = nullptr; }, stream, data, 4, -1},
        {"no plug-in table", [this] { plugin.record.pluginFuncs = nullptr; }, stream, data, 4, -1},
        {"length past the array", [] {}, stream, data, 17, -1},
        {"length far past the array", [] {}, stream, data, INT32_MAX, -1},
        {"negative length", [] {}, stream, data, -1, -1},
        {"null array", [] {}, stream, nullptr, 4, -1},
    };
    for (const Case &c : cases) {
        restorePlugin();
        resetFakeCalls();
        // A plug-in that was called after all would answer 4, which matches none of the expected
        // results.
        fakeAnswers.write = 4;
        c.arrange();
        EXPECT_EQ(nativeWrite(streamObject, pluginObject, c.stream, c.data, 0, c.length), c.expected) << c.name;
        EXPECT_EQ(fakeCallCount, 0) << c.name;
    }
    // The last case may have left the plug-in incomplete, and ending the stream needs it whole.
    restorePlugin();
    nativeDestroyStream(streamObject, pluginObject, stream, 1);
}

// A result of 0 can mean that the plug-in takes nothing now or that it could not be asked, so the
// number of calls is checked to tell the two apart.
TEST_F(StreamCalls, WriteReadyGivesThePluginsAnswerOrZero)
{
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int32_t stream;
        int32_t calls;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"plug-in answers", [] {}, stream, 1, 4096},
        {"plug-in takes nothing now", [] { fakeAnswers.writeReady = 0; }, stream, 1, 0},
        {"no write-ready entry", [this] { plugin.funcs.writeready = nullptr; }, stream, 0, 0},
        {"no plug-in table", [this] { plugin.record.pluginFuncs = nullptr; }, stream, 0, 0},
        {"no PluginRecord", [this] { setJavaField(pluginObject, TLPlugin_nativeRecord, 0); }, stream, 0, 0},
        {"stream 0", [] {}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        restorePlugin();
        resetFakeCalls();
        // Set before arrange, so that the second case can replace it with 0.
        fakeAnswers.writeReady = 4096;
        c.arrange();
        EXPECT_EQ(nativeWriteReady(streamObject, pluginObject, c.stream), c.expected) << c.name;
        EXPECT_EQ(fakeCallCount, c.calls) << c.name;
        if (c.calls) {
            EXPECT_EQ(lastCall().stream, streamRecordFromHandle(stream)->npStream) << c.name;
        }
    }
    restorePlugin();
    nativeDestroyStream(streamObject, pluginObject, stream, 1);
}

// The stream's memory is released whether the plug-in agrees, fails or cannot be asked. The result
// tells Java only whether the plug-in was told and reported success, so after a 0 the handle must
// not be used again either.
TEST_F(StreamCalls, DestroyStreamTellsThePluginAndAlwaysReleasesTheStream)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int32_t done;
        int32_t calls;
        NPReason reason;
        int32_t expected;
    };
    // Where no call is expected, the reason of 0 is only a filler and is not compared.
    const std::vector<Case> cases = {
        {"done", [] {}, 1, 1, NPRES_DONE, 1},
        {"network error", [] {}, 0, 1, NPRES_NETWORK_ERR, 1},
        {"any non-zero done", [] {}, 7, 1, NPRES_DONE, 1},
        {"plug-in fails", [] { fakeAnswers.destroyStream = NPERR_GENERIC_ERROR; }, 1, 1, NPRES_DONE, 0},
        {"no destroystream entry", [this] { plugin.funcs.destroystream = nullptr; }, 1, 0, 0, 0},
        {"no PluginRecord", [this] { setJavaField(pluginObject, TLPlugin_nativeRecord, 0); }, 1, 0, 0, 0},
    };
    JavaHandle *fileName = javaNewString("C:\\cache\\data.bin");
    for (const Case &c : cases) {
        restorePlugin();
        // Counted before the stream is opened, so the final comparison fails if even one of its
        // allocations is left.
        int32_t before = liveAllocations();
        int32_t stream = openStream();
        ASSERT_NE(stream, 0) << c.name;
        // A file name is one of the four allocations that go with the stream.
        ASSERT_EQ(nativeStreamAsFile(streamObject, pluginObject, stream, fileName, 1), 1);
        // Saved now, because the record cannot be read once the stream is destroyed.
        NPStream *npStream = streamRecordFromHandle(stream)->npStream;
        resetFakeCalls();
        // Applied only after opening and naming the file, both of which need a complete plug-in.
        c.arrange();
        EXPECT_EQ(nativeDestroyStream(streamObject, pluginObject, stream, c.done), c.expected) << c.name;
        EXPECT_EQ(fakeCallCount, c.calls) << c.name;
        if (c.calls) {
            EXPECT_EQ(lastCall().stream, npStream) << c.name;
            EXPECT_EQ(lastCall().reason, c.reason) << c.name;
            EXPECT_EQ(lastCall().thread, service->id) << c.name;
        }
        EXPECT_EQ(liveAllocations(), before) << c.name;
    }
    resetFakeCalls();
    EXPECT_EQ(nativeDestroyStream(streamObject, pluginObject, 0, 1), 0);
    EXPECT_EQ(fakeCallCount, 0);
}

// The destroyed mark is a one-way flag: it is set during a write, stays set through later writes
// and does not stop them.
TEST_F(StreamCalls, StatusFollowsThePluginsRequestToEndAndTheStreamStaysUsable)
{
    // A missing stream counts as ended.
    EXPECT_EQ(nativeStreamStatus(streamObject, pluginObject, 0), 1);
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    EXPECT_EQ(nativeStreamStatus(streamObject, pluginObject, stream), 0);
    JavaHandle *data = javaNewByteArray(8);
    fakeAnswers.write = 8;
    fakeAnswers.markDestroyedOnWrite = true;
    EXPECT_EQ(nativeWrite(streamObject, pluginObject, stream, data, 0, 8), 8);
    // The null plug-in object shows that the status comes from the stream alone.
    EXPECT_EQ(nativeStreamStatus(streamObject, nullptr, stream), 1);
    fakeAnswers.markDestroyedOnWrite = false;
    // Offset 8 with an 8-byte array is accepted because the length is checked without the offset.
    EXPECT_EQ(nativeWrite(streamObject, pluginObject, stream, data, 8, 8), 8);
    EXPECT_EQ(nativeStreamStatus(streamObject, pluginObject, stream), 1);
    EXPECT_EQ(nativeDestroyStream(streamObject, pluginObject, stream, 1), 1);
}

// The cases share one stream and build on each other, so their order matters: a name is set,
// replaced, dropped, set again and then replaced by null.
TEST_F(StreamCalls, StreamAsFileHandsOverTheLatestName)
{
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    JavaHandle *first = javaNewString("C:\\cache\\first.bin");
    JavaHandle *second = javaNewString("C:\\cache\\second.bin");
    struct Case {
        const char *name;
        JavaHandle *fileName;
        int32_t haveFile;
        const char *expected; // null: the plug-in gets a null name
    };
    // With haveFile 0 the given name is ignored and the plug-in gets null, just as it does for a
    // null name with haveFile 1.
    const Case cases[] = {
        {"first name", first, 1, "C:\\cache\\first.bin"},
        {"second name replaces the first", second, 1, "C:\\cache\\second.bin"},
        {"no file", first, 0, nullptr},
        {"name again", first, 1, "C:\\cache\\first.bin"},
        {"null name with a file", nullptr, 1, nullptr},
    };
    for (const Case &c : cases) {
        resetFakeCalls();
        EXPECT_EQ(nativeStreamAsFile(streamObject, pluginObject, stream, c.fileName, c.haveFile), 1) << c.name;
        ASSERT_EQ(fakeCallCount, 1) << c.name;
        EXPECT_EQ(lastCall().entry, AsFileEntry);
        EXPECT_EQ(lastCall().stream, streamRecordFromHandle(stream)->npStream);
        EXPECT_EQ(lastCall().textNull, c.expected == nullptr) << c.name;
        if (c.expected) {
            EXPECT_STREQ(lastCall().text, c.expected) << c.name;
        }
    }

    // Refused: the record keeps its name and the plug-in hears nothing.
    ASSERT_EQ(nativeStreamAsFile(streamObject, pluginObject, stream, second, 1), 1);
    // The address is compared below, not the text, so releasing the name and copying it again
    // would be noticed.
    char *kept = streamRecordFromHandle(stream)->fileName;
    resetFakeCalls();
    setJavaField(pluginObject, TLPlugin_nativeRecord, 0);
    // Had this been accepted, haveFile 0 would have dropped the stored name.
    EXPECT_EQ(nativeStreamAsFile(streamObject, pluginObject, stream, first, 0), 0);
    EXPECT_EQ(streamRecordFromHandle(stream)->fileName, kept);
    restorePlugin();
    EXPECT_EQ(nativeStreamAsFile(streamObject, pluginObject, 0, first, 1), 0);
    EXPECT_EQ(fakeCallCount, 0);
    plugin.funcs.asfile = nullptr;
    EXPECT_EQ(nativeStreamAsFile(streamObject, pluginObject, stream, first, 1), 0);
    restorePlugin();
    nativeDestroyStream(streamObject, pluginObject, stream, 1);
}

// The reason is cut to the 16 bits of NPReason: 65537 is 0x10001 and arrives as 1, and -1 arrives
// as 0xFFFF.
TEST_F(StreamCalls, NotifyPassesTheLowHalfOfTheReason)
{
    JavaHandle *notifyUrl = javaNewString("http://example.test/asked");
    struct Case {
        int32_t reason;
        NPReason expected;
    };
    const Case cases[] = {{65537, 1}, {NPRES_USER_BREAK, NPRES_USER_BREAK}, {-1, 0xFFFF}, {0, NPRES_DONE}};
    // One count serves the whole test, so a URL copy left behind by any of the calls, successful
    // or refused, would show at the end.
    int32_t before = liveAllocations();
    for (const Case &c : cases) {
        resetFakeCalls();
        EXPECT_EQ(nativeNotify(streamObject, pluginObject, c.reason, notifyUrl, 0x0BADF00D), 1);
        ASSERT_EQ(fakeCallCount, 1);
        EXPECT_EQ(lastCall().entry, UrlNotifyEntry);
        EXPECT_EQ(lastCall().thread, service->id);
        EXPECT_EQ(lastCall().instance, &plugin.instance);
        EXPECT_EQ(lastCall().reason, c.expected) << c.reason;
        EXPECT_STREQ(lastCall().text, "http://example.test/asked");
        EXPECT_EQ(lastCall().notifyData, reinterpret_cast<void *>(0x0BADF00D));
    }
    EXPECT_EQ(liveAllocations(), before);

    resetFakeCalls();
    EXPECT_EQ(nativeNotify(streamObject, pluginObject, 0, nullptr, 1), 0);
    // The URL is copied for the request, and when that copy fails the plug-in must not be called.
    // The second failAllocation call ends the injection before the next check.
    failAllocation(1);
    EXPECT_EQ(nativeNotify(streamObject, pluginObject, 0, notifyUrl, 1), 0);
    failAllocation(0);
    plugin.funcs.urlnotify = nullptr;
    EXPECT_EQ(nativeNotify(streamObject, pluginObject, 0, notifyUrl, 1), 0);
    // Puts urlnotify back, so that the missing record is the only reason for the next refusal.
    restorePlugin();
    setJavaField(pluginObject, TLPlugin_nativeRecord, 0);
    EXPECT_EQ(nativeNotify(streamObject, pluginObject, 0, notifyUrl, 1), 0);
    EXPECT_EQ(fakeCallCount, 0);
    EXPECT_EQ(liveAllocations(), before);
}

// The stream is opened while the service thread runs, and the thread is then stopped under it.
// Each later request has to return its own failure value without the plug-in being called.
TEST_F(StreamCalls, WithoutTheServiceWindowEveryRequestFails)
{
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    stopServiceThread(service);
    // Keeps TearDown from stopping the thread a second time.
    service = nullptr;
    resetFakeCalls();
    // Includes the stream that is still open, which is why the last check expects fewer.
    int32_t before = liveAllocations();
    JavaHandle *data = javaNewByteArray(4);
    setJavaField(streamObject, TLStream_streamType, Sentinel);
    EXPECT_EQ(openStream(), 0);
    // The type is written before the request is sent, so it changes from 99 although the opening
    // fails.
    EXPECT_EQ(javaField(streamObject, TLStream_streamType), NP_NORMAL);
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_EQ(nativeWriteReady(streamObject, pluginObject, stream), 0);
    // A failed write gives -1, because 0 is also a valid answer from a plug-in.
    EXPECT_EQ(nativeWrite(streamObject, pluginObject, stream, data, 0, 4), -1);
    EXPECT_EQ(nativeStreamAsFile(streamObject, pluginObject, stream, url, 1), 0);
    EXPECT_EQ(nativeNotify(streamObject, pluginObject, 0, url, 0), 0);
    // Returns 0 because the plug-in could not be told, yet it still frees the stream.
    EXPECT_EQ(nativeDestroyStream(streamObject, pluginObject, stream, 1), 0);
    EXPECT_EQ(fakeCallCount, 0);
    EXPECT_LT(liveAllocations(), before) << "the stream was released";
}
