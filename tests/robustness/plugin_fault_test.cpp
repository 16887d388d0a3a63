// Plug-ins that crash, played by the crashing recorder: a fault of each kind
// in each entry and in a window procedure on a posted message. The call ends as if the entry were missing, the module
// is never called again, the library's memory comes back at dispose, and a
// second plug-in goes on working on the same service thread. Quarantine
// lasts for the process, so every case loads its own copy of the module.
#include "robustness_fixture.h"

#include <malloc.h>

#include "crasher.h"
#include "guard/guard.h"
#include "guard/plugin_modules.h"
#include "hosting/plugin_window.h"
#include "streams/streams.h"

namespace {

// The entries of a life, in the order the library reaches them.
const RecorderEntry LifeEntries[] = {
    REC_GET_ENTRY_POINTS, REC_INITIALIZE, REC_NEW,          REC_SET_WINDOW,     REC_NEW_STREAM, REC_WRITE_READY,
    REC_WRITE,            REC_AS_FILE,    REC_DESTROY_STREAM, REC_URL_NOTIFY, REC_DESTROY,    REC_SHUTDOWN,
};

// Every kind in every entry, so the stack of the service thread (and of the
// disposing thread, for NP_Shutdown) overflows again and again: each overflow
// after the first is caught only if the stack's guard page came back.
const RecorderCrash FaultKinds[] = {CRASH_READ, CRASH_WRITE, CRASH_DIVIDE, CRASH_STACK, CRASH_RAISE, CRASH_CPP};

const UINT PostedCrashMessage = WM_USER + 76;

// What each operation of a life returned.
struct LifeResults {
    int32_t init = -9, start = -9, setWindow = -9, stream = -9, writeReady = -9, write = -9, asFile = -9,
            destroyStream = -9, notify = -9;
};

const char CrashFolderPrefix[] = "tljv-crash";

class CrashingPlugin : public RunningInstance {
protected:
    void SetUp() override
    {
        RunningInstance::SetUp();
        // Quarantined copies stay loaded until the process ends.
        removeFoldersOfEarlierRuns(CrashFolderPrefix);
        folder = makeTempFolder(CrashFolderPrefix);
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        RunningInstance::TearDown();
        // Quarantined copies stay loaded, so some of them cannot go.
        removeTree(folder);
    }

    // A copy of the crashing recorder under a name of its own, loaded by the
    // test too, so that its log and controls can be reached.
    std::string copyCrasher()
    {
        static int serial = 0;
        std::string path = folder + "\\npcrash" + std::to_string(++serial) + ".dll";
        EXPECT_TRUE(CopyFileA(recorderPath("nprecord_crash.dll").c_str(), path.c_str(), FALSE)) << path;
        HMODULE module = LoadLibraryA(path.c_str());
        EXPECT_TRUE(recorderModuleOf(module, &crashRecorder)) << path;
        EXPECT_TRUE(crasherModuleOf(module, &crasher)) << path;
        if (module)
            held.push_back(module);
        crashModule = module;
        crashRecorder.reset();
        return path;
    }

    JavaHandle *newCrashEmbed(const std::string &path, HWND hostWindow, PeerChain *peer)
    {
        JavaHandle *object = newEmbed("application/x-tljv-recorder-crash", {}, {});
        attachPeer(object, peer, hostWindow);
        setJavaField(object, TLPlugin_width, 120);
        setJavaField(object, TLPlugin_height, 80);
        modulePath = javaNewString(path.c_str());
        return object;
    }

    // Every operation of an instance's life in order, from init to dispose.
    LifeResults live(JavaHandle *object, JavaHandle *data, JavaHandle *fileName, JavaHandle *url)
    {
        LifeResults results;
        results.init = nativeInitPlugin(object, modulePath, 0);
        results.start = nativeStartPlugin(object);
        results.setWindow = nativeSetWindow(object);
        results.stream = nativeNewStream(streamObject, object, url, javaNewString("application/x-data"), 0, 6, 0);
        results.writeReady = nativeWriteReady(streamObject, object, results.stream);
        results.write = nativeWrite(streamObject, object, results.stream, data, 0, 6);
        results.asFile = nativeStreamAsFile(streamObject, object, results.stream, fileName, 1);
        results.destroyStream = nativeDestroyStream(streamObject, object, results.stream, 1);
        results.notify = nativeNotify(streamObject, object, 0, url, 0);
        nativeDisposePlugin(object, 1);
        return results;
    }

    // The bystander, an instance of the plain recorder on the same service
    // thread, still answers.
    void expectBystanderServed(const std::string &what)
    {
        recorder.reset();
        int32_t stream = openStream();
        EXPECT_NE(stream, 0) << what;
        EXPECT_EQ(nativeWriteReady(streamObject, plugin, stream), 0x0FFFFFFF) << what;
        EXPECT_EQ(nativeDestroyStream(streamObject, plugin, stream, 1), 1) << what;
        std::vector<const RecorderCall *> calls = recorderCallsOf(recorder.state, REC_WRITE_READY);
        EXPECT_EQ(calls.size(), 1u) << what;
        if (!calls.empty()) {
            EXPECT_EQ(calls[0]->thread, service->id) << what;
        }
    }

    std::string folder;
    RecorderModule crashRecorder = {};
    CrasherModule crasher = {};
    HMODULE crashModule = nullptr;
    JavaHandle *modulePath = nullptr;
};

// The index of the first entry of LifeEntries that an operation reaches.
int lifeIndex(RecorderEntry entry)
{
    for (int i = 0; i < static_cast<int>(sizeof LifeEntries / sizeof LifeEntries[0]); i++)
        if (LifeEntries[i] == entry)
            return i;
    return -1;
}

} // namespace

TEST_F(CrashingPlugin, AFaultInAnyEntryEndsTheCallAsNotCarriedOutAndTheModuleIsNeverCalledAgain)
{
    JavaHandle *data = javaNewByteArray(6, "abcdef");
    JavaHandle *fileName = javaNewString("C:\\cache\\crash.bin");
    JavaHandle *url = javaNewString("http://example.test/crash");
    for (RecorderEntry entry : LifeEntries) {
        for (RecorderCrash kind : FaultKinds) {
            std::string what = std::string(recorderEntryName(entry)) + " " + recorderCrashName(kind);
            std::string path = copyCrasher();
            ASSERT_NE(crashModule, nullptr) << what;
            HWND crashHost = newHostWindow();
            PeerChain peer = {};
            JavaHandle *object = newCrashEmbed(path, crashHost, &peer);
            crasher.crashAt(entry, kind);
            int32_t before = liveAllocations();
            LifeResults got = live(object, data, fileName, url);
            EXPECT_EQ(liveAllocations(), before) << what << ": dispose frees what the library allocated";

            // Before the faulting entry every operation succeeds; from it on
            // each ends as for a missing entry. A stream that never opened
            // makes the stream operations fail on handle 0.
            int fault = lifeIndex(entry);
            auto ok = [fault](RecorderEntry reached) { return lifeIndex(reached) < fault; };
            EXPECT_EQ(got.init, ok(REC_INITIALIZE) ? 1 : 0) << what;
            EXPECT_EQ(got.start, ok(REC_NEW) ? 1 : 0) << what;
            EXPECT_EQ(got.setWindow, ok(REC_SET_WINDOW) ? 1 : 0) << what;
            EXPECT_EQ(got.stream != 0, ok(REC_NEW_STREAM)) << what;
            EXPECT_EQ(got.writeReady, ok(REC_WRITE_READY) ? 0x0FFFFFFF : 0) << what;
            EXPECT_EQ(got.write, ok(REC_WRITE) ? 6 : got.stream ? -1 : 0) << what;
            EXPECT_EQ(got.asFile, ok(REC_AS_FILE) ? 1 : 0) << what;
            EXPECT_EQ(got.destroyStream, ok(REC_DESTROY_STREAM) ? 1 : 0) << what;
            EXPECT_EQ(got.notify, ok(REC_URL_NOTIFY) ? 1 : 0) << what;

            // The faulting call is the module's last: nothing after it, not
            // NPP_Destroy, not NP_Shutdown, not a new instance's init.
            std::vector<RecorderCall> &calls = crashRecorder.state->calls;
            EXPECT_FALSE(calls.empty()) << what;
            if (!calls.empty()) {
                EXPECT_EQ(calls.back().entry, entry) << what << ": the last call was "
                                                     << recorderEntryName(calls.back().entry);
            }
            EXPECT_TRUE(pluginModuleQuarantined(crashModule)) << what;
            size_t callCount = calls.size();
            JavaHandle *again = newCrashEmbed(path, crashHost, &peer);
            EXPECT_EQ(nativeInitPlugin(again, modulePath, 0), 0) << what;
            nativeDisposePlugin(again, 0);
            EXPECT_EQ(calls.size(), callCount) << what;
            // Not unloaded: the test's own load and the library's are both still there.
            EXPECT_EQ(GetModuleHandleA(path.c_str()), crashModule) << what;

            expectBystanderServed(what);
            DestroyWindow(crashHost);
        }
    }
}

TEST_F(CrashingPlugin, AFaultThatThePluginHandlesItselfChangesNothing)
{
    JavaHandle *data = javaNewByteArray(6, "abcdef");
    JavaHandle *fileName = javaNewString("C:\\cache\\handled.bin");
    JavaHandle *url = javaNewString("http://example.test/handled");
    std::string path = copyCrasher();
    HWND crashHost = newHostWindow();
    PeerChain peer = {};
    JavaHandle *object = newCrashEmbed(path, crashHost, &peer);
    for (RecorderEntry entry : LifeEntries)
        crasher.crashAt(entry, CRASH_HANDLED);
    LifeResults got = live(object, data, fileName, url);
    EXPECT_EQ(got.init, 1);
    EXPECT_EQ(got.start, 1);
    EXPECT_EQ(got.setWindow, 1);
    EXPECT_NE(got.stream, 0);
    EXPECT_EQ(got.writeReady, 0x0FFFFFFF);
    EXPECT_EQ(got.write, 6);
    EXPECT_EQ(got.asFile, 1);
    EXPECT_EQ(got.destroyStream, 1);
    EXPECT_EQ(got.notify, 1);
    EXPECT_FALSE(pluginModuleQuarantined(crashModule));
    EXPECT_EQ(crashRecorder.state->calls.size(), sizeof LifeEntries / sizeof LifeEntries[0]);
    DestroyWindow(crashHost);
}

TEST_F(CrashingPlugin, AFaultInAPluginWindowProcedureOnAPostedMessageQuarantinesItsModule)
{
    // Messages posted to the child and dispatched by the loop; sent ones,
    // paints and timer procedures have cases of their own, each in a process
    // of its own (tests/containment).
    struct Delivery {
        const char *what;
        RecorderCrash kind;
    } deliveries[] = {
        {"a posted message", CRASH_WRITE},
        {"a posted message, overflowing the stack", CRASH_STACK},
    };
    for (const Delivery &delivery : deliveries) {
        std::string path = copyCrasher();
        HWND crashHost = newHostWindow();
        PeerChain peer = {};
        JavaHandle *object = newCrashEmbed(path, crashHost, &peer);
        crasher.crashInWindow(PostedCrashMessage, delivery.kind);
        ASSERT_EQ(nativeInitPlugin(object, modulePath, 0), 1) << delivery.what;
        ASSERT_EQ(nativeStartPlugin(object), 1) << delivery.what;
        ASSERT_EQ(nativeSetWindow(object), 1) << delivery.what;
        HWND child = pluginRecordOf(object)->childWindow;
        ASSERT_NE(child, nullptr) << delivery.what;
        PostMessageA(child, PostedCrashMessage, 0, 0);
        for (int wait = 0; wait < 100 && crasher.windowMessages() == 0; wait++)
            Sleep(10);
        // The bystander's request queues behind the message in the loop.
        expectBystanderServed(delivery.what);
        EXPECT_NE(crasher.windowMessages(), 0) << delivery.what;
        EXPECT_TRUE(pluginModuleQuarantined(crashModule)) << delivery.what;
        crashRecorder.reset();
        void *procedure = reinterpret_cast<void *>(GetWindowLongPtrA(child, GWLP_WNDPROC));
        EXPECT_NE(guardModuleOf(procedure), crashModule) << delivery.what << ": the child still runs its code";
        LONG messages = crasher.windowMessages();
        SendMessageA(child, WM_USER + 1, 0, 0);
        EXPECT_EQ(crasher.windowMessages(), messages) << delivery.what;
        EXPECT_EQ(nativeNewStream(streamObject, object, javaNewString("http://example.test/late"),
                                  javaNewString("application/x-data"), 0, 6, 0),
                  0)
            << delivery.what;
        nativeDisposePlugin(object, 1);
        EXPECT_TRUE(crashRecorder.state->calls.empty()) << delivery.what;
        DestroyWindow(crashHost);
    }
}

namespace {

// Takes only an overflow, so that any other exception fails the test loudly.
GuardVerdict takeOverflow(const EXCEPTION_RECORD *record, CONTEXT *, void *)
{
    return record->ExceptionCode == STATUS_STACK_OVERFLOW ? GUARD_TAKE : GUARD_PASS;
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Recurses with frames of some 2 KB whose lowest byte is written first, so
// that the first write into the guard page may fall anywhere in it, and
// what is left below it is anything from half a page to the whole.
__attribute__((noinline)) int deepen(int depth)
{
    volatile char frame[2000];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = frame[0];
    return deepen(depth + 1) + frame[0];
}

// Overflows under the guard from `shift` bytes deeper than the caller; the
// exception code that the guard took, or 0 when the body returned.
__attribute__((noinline)) DWORD overflowFrom(int shift)
{
    volatile char *pad = static_cast<volatile char *>(_alloca(shift + 4));
    pad[0] = 1;
    GuardFault fault = {};
    if (guardCall(takeOverflow, nullptr, &fault, [] { deepen(0); }))
        return 0;
    return fault.code;
}

} // namespace

TEST(StackOverflow, IsContainedWhereverTheFirstWriteFallsInTheGuardPage)
{
    // Each start a little deeper moves the first write into the guard page
    // by as much, over a whole frame's span.
    for (int shift = 0; shift < 2100; shift += 20)
        EXPECT_EQ(overflowFrom(shift), static_cast<DWORD>(STATUS_STACK_OVERFLOW)) << shift;
}
