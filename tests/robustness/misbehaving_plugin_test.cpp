// Plug-ins that misbehave, played by the recorder's hooks: ending a stream
// from inside the host's own calls, answering counts out of range, calling
// host services with null pointers, and keeping the NPWindow and NPStream
// they were handed to read them again in later calls. Freed blocks are
// filled with garbage meanwhile, so that a read of released memory shows.
#include "robustness_fixture.h"

#include <string.h>

#include "hosting/plugin_window.h"
#include "streams/streams.h"

namespace {

class MisbehavingPlugin : public RunningInstance {};

const char GetUrlMethod[] = "getURL";
const char ShowStatusMethod[] = "showStatus";

int32_t javaCallsNamed(const char *name)
{
    int32_t count = 0;
    for (const JavaCall &call : javaCalls())
        count += call.name == name;
    return count;
}

} // namespace

TEST_F(MisbehavingPlugin, EndingAStreamFromInsideAnyStreamCallOnlyMarksIt)
{
    JavaHandle *data = javaNewByteArray(6, "abcdef");
    JavaHandle *fileName = javaNewString("C:\\cache\\ended.bin");
    poisonFreedBlocks(true);
    for (RecorderEntry inside : {REC_WRITE_READY, REC_WRITE, REC_AS_FILE, REC_DESTROY_STREAM}) {
        const char *name = recorderEntryName(inside);
        int32_t before = liveAllocations();
        recorder.reset();
        int32_t stream = openStream();
        ASSERT_NE(stream, 0) << name;
        NPError answers[2] = {-1, -1};
        // Twice in a row, as a careless plug-in might.
        recorder.state->control.hooks[inside] = [&answers](RecorderState &state, const RecorderCall &call) {
            answers[0] = state.host->destroystream(call.instance, call.streamPointer, NPRES_USER_BREAK);
            answers[1] = state.host->destroystream(call.instance, call.streamPointer, NPRES_USER_BREAK);
        };
        EXPECT_EQ(nativeWriteReady(streamObject, plugin, stream), 0x0FFFFFFF) << name;
        EXPECT_EQ(nativeWrite(streamObject, plugin, stream, data, 0, 6), 6) << name;
        EXPECT_EQ(nativeStreamAsFile(streamObject, plugin, stream, fileName, 1), 1) << name;
        if (inside != REC_DESTROY_STREAM) {
            EXPECT_EQ(nativeStreamStatus(streamObject, plugin, stream), 1) << name;
            // Still usable: only Java ends it.
            EXPECT_EQ(nativeWrite(streamObject, plugin, stream, data, 6, 6), 6) << name;
        }
        EXPECT_EQ(nativeDestroyStream(streamObject, plugin, stream, 1), 1) << name;
        recorder.state->control.hooks[inside] = nullptr;
        EXPECT_EQ(answers[0], NPERR_NO_ERROR) << name;
        EXPECT_EQ(answers[1], NPERR_NO_ERROR) << name;
        EXPECT_EQ(recorderCallsOf(recorder.state, REC_DESTROY_STREAM).size(), 1u)
            << name << ": the module hears of the end once, when Java ends the stream";
        // The stream stayed whole all along: every call still saw its URL.
        for (const RecorderCall &call : recorder.state->calls)
            EXPECT_EQ(call.streamUrl, RecordedText("http://example.test/data"))
                << name << ", at " << recorderEntryName(call.entry);
        EXPECT_EQ(liveAllocations(), before) << name;
    }
}

TEST_F(MisbehavingPlugin, CountsOutOfRangeComeBackToJavaAsTheyWereGiven)
{
    JavaHandle *data = javaNewByteArray(10, "0123456789");
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    struct Case {
        const char *what;
        bool write; // NPP_Write's answer, else NPP_WriteReady's
        int32_t answer;
    } cases[] = {
        {"write takes more than it was given", true, 10 + 1000},
        {"write takes the largest count", true, INT32_MAX},
        {"write fails", true, -1},
        {"write fails with the most negative count", true, INT32_MIN},
        {"write-ready is negative", false, -1},
        {"write-ready is the most negative count", false, INT32_MIN},
    };
    for (const Case &c : cases) {
        recorder.reset();
        if (c.write) {
            recorder.state->control.writeResult = c.answer;
            EXPECT_EQ(nativeWrite(streamObject, plugin, stream, data, 0, 10), c.answer) << c.what;
        } else {
            recorder.state->control.writeReadyResult = c.answer;
            EXPECT_EQ(nativeWriteReady(streamObject, plugin, stream), c.answer) << c.what;
        }
        // Nothing else changed: the next write with honest answers goes through.
        recorder.reset();
        EXPECT_EQ(nativeWrite(streamObject, plugin, stream, data, 10, 10), 10) << c.what;
        EXPECT_EQ(nativeStreamStatus(streamObject, plugin, stream), 0) << c.what;
    }
    EXPECT_EQ(nativeDestroyStream(streamObject, plugin, stream, 1), 1);
}

TEST_F(MisbehavingPlugin, HostServicesWithNullPointersAnswerAndCallNoJava)
{
    typedef std::function<int32_t(NPNetscapeFuncs *host, NPP instance)> Service;
    struct Case {
        const char *what;
        Service call;
        int32_t answer;
        int32_t getUrls; // Java "getURL" calls it makes
        int32_t statuses; // Java "showStatus" calls it makes
    } cases[] = {
        {"status without a message", [](NPNetscapeFuncs *h, NPP i) { h->status(i, nullptr); return 0; }, 0, 0, 0},
        {"status without an instance", [](NPNetscapeFuncs *h, NPP) { h->status(nullptr, "hello"); return 0; }, 0, 0,
         0},
        {"status as a check", [](NPNetscapeFuncs *h, NPP i) { h->status(i, "hello"); return 0; }, 0, 0, 1},
        {"getURL without a URL", [](NPNetscapeFuncs *h, NPP i) { return h->geturl(i, nullptr, nullptr); },
         NPERR_GENERIC_ERROR, 0, 0},
        {"getURL without a URL, with a target",
         [](NPNetscapeFuncs *h, NPP i) { return h->geturl(i, nullptr, "_blank"); }, NPERR_GENERIC_ERROR, 0, 0},
        {"getURL without an instance",
         [](NPNetscapeFuncs *h, NPP) { return h->geturl(nullptr, "http://example.test/", nullptr); },
         NPERR_GENERIC_ERROR, 0, 0},
        {"getURL without a target", [](NPNetscapeFuncs *h, NPP i) { return h->geturl(i, "http://example.test/", nullptr); },
         NPERR_NO_ERROR, 1, 0},
        {"getURLNotify without a URL",
         [](NPNetscapeFuncs *h, NPP i) { return h->geturlnotify(i, nullptr, nullptr, reinterpret_cast<void *>(5)); },
         NPERR_GENERIC_ERROR, 0, 0},
        {"getURLNotify without an instance",
         [](NPNetscapeFuncs *h, NPP) { return h->geturlnotify(nullptr, "http://example.test/", nullptr, nullptr); },
         NPERR_GENERIC_ERROR, 0, 0},
        {"destroystream without a stream", [](NPNetscapeFuncs *h, NPP i) { return h->destroystream(i, nullptr, 0); },
         NPERR_GENERIC_ERROR, 0, 0},
        {"newstream without an out-pointer",
         [](NPNetscapeFuncs *h, NPP i) { return h->newstream(i, const_cast<char *>("text/plain"), nullptr, nullptr); },
         NPERR_INCOMPATIBLE_VERSION_ERROR, 0, 0},
        {"posturl with nothing",
         [](NPNetscapeFuncs *h, NPP i) { return h->posturl(i, nullptr, nullptr, 0, nullptr, 0); },
         NPERR_INCOMPATIBLE_VERSION_ERROR, 0, 0},
        {"requestread with nothing", [](NPNetscapeFuncs *h, NPP) { return h->requestread(nullptr, nullptr); },
         NPERR_STREAM_NOT_SEEKABLE, 0, 0},
        {"write with nothing", [](NPNetscapeFuncs *h, NPP) { return h->write(nullptr, nullptr, 0, nullptr); }, -1, 0,
         0},
        {"memfree of null", [](NPNetscapeFuncs *h, NPP) { h->memfree(nullptr); return 0; }, 0, 0, 0},
        {"user agent without an instance",
         [](NPNetscapeFuncs *h, NPP) { return strcmp(h->uagent(nullptr), "Talvoren_JavaPlugin_1.0"); }, 0, 0, 0},
    };
    JavaHandle *data = javaNewByteArray(1, "x");
    int32_t stream = openStream();
    ASSERT_NE(stream, 0);
    for (const Case &c : cases) {
        // Called from inside the plug-in's NPP_Write, where plug-ins call them.
        int32_t answer = -99;
        DWORD thread = 0;
        recorder.state->control.hooks[REC_WRITE] = [&](RecorderState &state, const RecorderCall &call) {
            thread = GetCurrentThreadId();
            answer = c.call(state.host, call.instance);
        };
        javaClearCalls();
        EXPECT_EQ(nativeWrite(streamObject, plugin, stream, data, 0, 1), 1) << c.what;
        recorder.state->control.hooks[REC_WRITE] = nullptr;
        EXPECT_EQ(thread, service->id) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(javaCallsNamed(GetUrlMethod), c.getUrls) << c.what;
        EXPECT_EQ(javaCallsNamed(ShowStatusMethod), c.statuses) << c.what;
    }
    EXPECT_EQ(nativeDestroyStream(streamObject, plugin, stream, 1), 1);
}

TEST_F(MisbehavingPlugin, KeptWindowAndStreamPointersStayReadableWhileTheyAreTheirs)
{
    poisonFreedBlocks(true);
    // What the plug-in finds through the pointers it kept, read at each of
    // its calls; every read that differs from what it was handed counts.
    HWND expectedWindow = nullptr;
    uint32_t expectedWidth = 0;
    int32_t stream = 0;
    int32_t windowReads = 0, wrongWindows = 0, streamReads = 0, wrongStreams = 0;
    RecorderHook readKept = [&](RecorderState &, const RecorderCall &) {
        NPWindow window;
        if (recorder.readWindow(&window)) {
            windowReads++;
            wrongWindows += window.window != expectedWindow || window.x != 0 || window.y != 0 ||
                            window.width != expectedWidth || window.height != 200 ||
                            window.clipRect.right != expectedWidth || window.clipRect.bottom != 200;
        }
        NPStream kept;
        if (stream && recorder.readStream(&kept)) {
            streamReads++;
            wrongStreams += kept.ndata != streamRecordFromHandle(stream) || kept.end != 100 || !kept.url ||
                            strcmp(kept.url, "http://example.test/kept") != 0;
        }
    };
    for (RecorderEntry entry : {REC_WRITE_READY, REC_WRITE, REC_AS_FILE, REC_DESTROY_STREAM, REC_URL_NOTIFY,
                                REC_DESTROY})
        recorder.state->control.hooks[entry] = readKept;
    JavaHandle *data = javaNewByteArray(4, "kept");
    JavaHandle *url = javaNewString("http://example.test/kept");
    JavaHandle *mimeType = javaNewString("application/x-data");
    JavaHandle *fileName = javaNewString("C:\\cache\\kept.bin");
    // A stream's whole life, with the plug-in reading its pointers throughout.
    auto feed = [&] {
        stream = nativeNewStream(streamObject, plugin, url, mimeType, 0, 100, 0);
        ASSERT_NE(stream, 0);
        EXPECT_EQ(nativeWriteReady(streamObject, plugin, stream), 0x0FFFFFFF);
        EXPECT_EQ(nativeWrite(streamObject, plugin, stream, data, 0, 4), 4);
        EXPECT_EQ(nativeStreamAsFile(streamObject, plugin, stream, fileName, 1), 1);
        EXPECT_EQ(nativeStreamAsFile(streamObject, plugin, stream, fileName, 0), 1);
        EXPECT_EQ(nativeDestroyStream(streamObject, plugin, stream, 1), 1);
        stream = 0; // from here on the NPStream is no longer the plug-in's
        EXPECT_EQ(nativeNotify(streamObject, plugin, 0, url, 0), 1);
    };

    ASSERT_TRUE(nativeSetWindow(plugin));
    expectedWindow = pluginRecordOf(plugin)->childWindow;
    expectedWidth = 300;
    feed();
    // New sizes for the same host replace the record's description but not
    // the one the plug-in was handed, which it goes on reading.
    for (int32_t width : {310, 320, 300, 330}) {
        setJavaField(plugin, TLPlugin_width, width);
        ASSERT_TRUE(nativeSetWindow(plugin)) << width;
        feed();
    }
    // A new host window hands the plug-in a new description of a new child.
    HWND secondHost = newHostWindow();
    setPeerWindow(&chain, secondHost);
    ASSERT_TRUE(nativeSetWindow(plugin));
    expectedWindow = pluginRecordOf(plugin)->childWindow;
    expectedWidth = 330;
    feed();
    // A plug-in that refuses its window may still keep and read it.
    HWND thirdHost = newHostWindow();
    setPeerWindow(&chain, thirdHost);
    recorder.state->control.setWindowResult = NPERR_GENERIC_ERROR;
    setJavaField(plugin, TLPlugin_width, 340);
    EXPECT_FALSE(nativeSetWindow(plugin));
    recorder.state->control.setWindowResult = NPERR_NO_ERROR;
    expectedWindow = pluginRecordOf(plugin)->childWindow;
    expectedWidth = 340;
    feed();
    setJavaField(plugin, TLPlugin_width, 350);
    EXPECT_TRUE(nativeSetWindow(plugin)) << "the child already lives in this host";
    feed();

    // NPP_Destroy still reads the window it kept; then the instance is gone.
    nativeDisposePlugin(plugin, 0);
    plugin = nullptr;
    EXPECT_EQ(recorderCallsOf(recorder.state, REC_DESTROY).size(), 1u);
    EXPECT_EQ(windowReads, 8 * 6 + 1);
    EXPECT_EQ(wrongWindows, 0);
    EXPECT_EQ(streamReads, 8 * 5);
    EXPECT_EQ(wrongStreams, 0);
    DestroyWindow(secondHost);
    DestroyWindow(thirdHost);
}
