// Load and long runs: eight Java threads feeding their own instances at once,
// a hundred thousand requests in a row, and a thousand registrations of the
// same directory; afterwards memory, handles and windows are where they were.
#include "robustness_fixture.h"

#include <stdio.h>

#include <atomic>

#include "discovery/plugin_registry.h"
#include "hosting/plugin_window.h"
#include "module_folders.h"
#include "streams/streams.h"

namespace {

class Load : public RunningInstance {};

const int FeedThreads = 8;
const int WritesPerThread = 1000;
// Every so many writes a thread asks how much the plug-in takes, so that two
// kinds of request interleave.
const int ReadyEvery = 10;
const DWORD FeedBoundMilliseconds = 180000;

// One Java thread's instance and stream, and what came back to it.
struct Feeder {
    JavaHandle *plugin;
    JavaHandle *streamObject;
    JavaHandle *data;
    int32_t stream;
    int32_t length;
    int32_t wrongAnswers;
    int32_t destroyed;
};

DWORD WINAPI feedStream(void *parameter)
{
    Feeder *feeder = static_cast<Feeder *>(parameter);
    for (int i = 0; i < WritesPerThread; i++) {
        if (i % ReadyEvery == 0)
            feeder->wrongAnswers +=
                nativeWriteReady(feeder->streamObject, feeder->plugin, feeder->stream) != 1000 + feeder->length;
        feeder->wrongAnswers += nativeWrite(feeder->streamObject, feeder->plugin, feeder->stream, feeder->data,
                                            i * feeder->length, feeder->length) != feeder->length;
    }
    feeder->destroyed = nativeDestroyStream(feeder->streamObject, feeder->plugin, feeder->stream, 1);
    return 0;
}

BOOL CALLBACK countWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<int32_t *>(count);
    return TRUE;
}

// The service thread's top-level windows and the windows inside host.
int32_t windowCount(DWORD serviceThread, HWND host)
{
    int32_t count = 0;
    EnumThreadWindows(serviceThread, countWindow, reinterpret_cast<LPARAM>(&count));
    EnumChildWindows(host, countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

DWORD handleCount()
{
    DWORD count = 0;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count));
    return count;
}

} // namespace

TEST_F(Load, EightThreadsFeedTheirOwnInstancesAndThePluginSeesOneCallAtATime)
{
    Feeder feeders[FeedThreads];
    for (int i = 0; i < FeedThreads; i++) {
        Feeder &feeder = feeders[i];
        feeder = Feeder{startRecorder(), newTLStream(), nullptr, 0, 8 + i, 0, 0};
        ASSERT_NE(feeder.plugin, nullptr);
        std::string bytes(feeder.length, static_cast<char>('a' + i));
        feeder.data = javaNewByteArray(feeder.length, bytes.data());
        feeder.stream = nativeNewStream(feeder.streamObject, feeder.plugin, javaNewString("http://example.test/feed"),
                                        javaNewString("application/x-data"), 0, WritesPerThread * feeder.length, i);
        ASSERT_NE(feeder.stream, 0);
    }
    recorder.reset();

    // The module answers NPP_WriteReady with a value of the calling instance,
    // so that an answer handed to the wrong thread shows.
    std::atomic<int32_t> inside(0), overlaps(0), offThread(0);
    DWORD serviceThread = service->id;
    RecorderHook oneAtATime = [&](RecorderState &, const RecorderCall &) {
        if (GetCurrentThreadId() != serviceThread)
            offThread++;
        if (inside.fetch_add(1) != 0)
            overlaps++;
        // Gives a second call, were one let in, the time to arrive.
        SwitchToThread();
        inside--;
    };
    recorder.state->control.hooks[REC_WRITE] = oneAtATime;
    recorder.state->control.hooks[REC_WRITE_READY] = [&](RecorderState &state, const RecorderCall &call) {
        oneAtATime(state, call);
        for (const Feeder &feeder : feeders)
            if (pluginRecordOf(feeder.plugin)->instance == call.instance)
                state.control.writeReadyResult = 1000 + feeder.length;
    };

    HANDLE threads[FeedThreads];
    for (int i = 0; i < FeedThreads; i++) {
        threads[i] = CreateThread(nullptr, 0, feedStream, &feeders[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    DWORD waited = WaitForMultipleObjects(FeedThreads, threads, TRUE, FeedBoundMilliseconds);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the feeding threads did not end within the bound";
    recorder.state->control.hooks[REC_WRITE] = nullptr;
    recorder.state->control.hooks[REC_WRITE_READY] = nullptr;

    EXPECT_EQ(overlaps.load(), 0) << "plug-in calls that ran at the same time";
    EXPECT_EQ(offThread.load(), 0) << "plug-in calls off the service thread";
    for (int i = 0; i < FeedThreads; i++) {
        const Feeder &feeder = feeders[i];
        EXPECT_EQ(feeder.wrongAnswers, 0) << "thread " << i;
        EXPECT_EQ(feeder.destroyed, 1) << "thread " << i;
        // This instance's writes reached the module in order, with its bytes.
        NPP instance = pluginRecordOf(feeder.plugin)->instance;
        int32_t next = 0;
        int32_t wrong = 0;
        for (const RecorderCall *call : recorderCallsOf(recorder.state, REC_WRITE)) {
            if (call->instance != instance)
                continue;
            wrong += call->offset != next * feeder.length ||
                     call->bytes != std::string(feeder.length, static_cast<char>('a' + i)) ||
                     call->stream.notifyData != reinterpret_cast<void *>(i);
            next++;
        }
        EXPECT_EQ(next, WritesPerThread) << "thread " << i;
        EXPECT_EQ(wrong, 0) << "thread " << i;
    }
    for (Feeder &feeder : feeders)
        nativeDisposePlugin(feeder.plugin, 0);
}

TEST_F(Load, HundredThousandRequestsLeaveMemoryHandlesAndWindowsAsTheyWere)
{
    // Each round sends ten requests: a stream's whole life, a URL notice and
    // two window requests for the same host at alternating sizes.
    const int Rounds = 10000;
    const int RequestsPerRound = 10;
    const int RoundsBetweenLogResets = 500;
    JavaHandle *url = javaNewString("http://example.test/long-run");
    JavaHandle *mimeType = javaNewString("application/x-data");
    JavaHandle *fileName = javaNewString("C:\\cache\\long-run.bin");
    JavaHandle *data = javaNewByteArray(16, "0123456789abcdef");
    int32_t wrong = 0;
    auto round = [&](int n) {
        int32_t stream = nativeNewStream(streamObject, plugin, url, mimeType, 0, 32, n);
        wrong += stream == 0;
        wrong += nativeWriteReady(streamObject, plugin, stream) != 0x0FFFFFFF;
        wrong += nativeWrite(streamObject, plugin, stream, data, 0, 16) != 16;
        wrong += nativeStreamAsFile(streamObject, plugin, stream, fileName, 1) != 1;
        wrong += nativeWrite(streamObject, plugin, stream, data, 16, 16) != 16;
        wrong += nativeWriteReady(streamObject, plugin, stream) != 0x0FFFFFFF;
        wrong += nativeDestroyStream(streamObject, plugin, stream, 1) != 1;
        wrong += nativeNotify(streamObject, plugin, 0, url, n) != 1;
        setJavaField(plugin, TLPlugin_width, 301);
        wrong += nativeSetWindow(plugin) != 1;
        setJavaField(plugin, TLPlugin_width, 300);
        wrong += nativeSetWindow(plugin) != 1;
    };
    ASSERT_TRUE(nativeSetWindow(plugin));
    round(0); // the first round may make what the platform keeps for later

    int32_t live = liveAllocations();
    DWORD handles = handleCount();
    int32_t windows = windowCount(service->id, host);
    DWORD started = GetTickCount();
    for (int n = 1; n <= Rounds; n++) {
        // The module's log would otherwise hold every call of the run.
        if (n % RoundsBetweenLogResets == 1)
            recorder.reset();
        round(n);
    }
    DWORD elapsed = GetTickCount() - started;
    printf("%d requests in %lu ms\n", Rounds * RequestsPerRound, static_cast<unsigned long>(elapsed));

    EXPECT_EQ(wrong, 0) << "wrong answers";
    EXPECT_EQ(liveAllocations(), live);
    EXPECT_EQ(handleCount(), handles);
    EXPECT_EQ(windowCount(service->id, host), windows);
    EXPECT_EQ(recorderCallsOf(recorder.state, REC_SET_WINDOW).size(), 0u)
        << "the host window did not change, so the plug-in keeps its window";
}

TEST_F(Load, ThousandRegistrationsOfOneDirectoryKeepMemoryLevel)
{
    const int Registrations = 1000;
    std::string dir = folderWith({{"mime_three", "npone.dll"}, {"mime_three", "nptwo.dll"}});
    JavaHandle *directories = javaNewStringArray({dir.c_str()});
    JavaHandle *type = javaNewString("application/x-c");
    int32_t start = liveAllocations();
    nativeRegisterPlugins(nullptr, directories);
    int32_t registered = liveAllocations();
    DWORD handles = handleCount();
    ASSERT_EQ(pointerListCount(PluginList), 12);
    for (int i = 0; i < Registrations; i++)
        nativeRegisterPlugins(nullptr, directories);
    EXPECT_EQ(pointerListCount(PluginList), 12);
    EXPECT_NE(nativeFindPlugin(nullptr, type), nullptr);
    EXPECT_EQ(liveAllocations(), registered);
    EXPECT_EQ(handleCount(), handles);
    releasePluginList();
    EXPECT_EQ(liveAllocations(), start);
    removeTree(dir);
}
