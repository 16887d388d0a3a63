// What a plug-in's windows cost the library: a message to a subclassed window
// among 2,000 further plug-in windows, 10,000 windows made and destroyed in
// NPP_New, a request with 10,000 plug-in windows alive, and a subclass taken
// and given back on every request over a long run. The plug-in is a real
// module (npbenchwin.dll, window_plugin/), loaded by the library as any
// plug-in; the bare paths call the same module's entries on a bare service
// thread of their own, with a child window made there as the library makes
// its own.
#include <windows.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_items.h"
#include "bench_plugin.h"
#include "hosting/instance_lifecycle.h"
#include "hosting/plugin_window.h"
#include "javai.h"
#include "service/service_window.h"
#include "streams/streams.h"
#include "window_plugin/window_plugin.h"

namespace {

const char MessageItem[] = "message to a subclassed window, 2,000 plug-in windows alive";
const char ChurnItem[] = "10,000 windows made and destroyed in NPP_New";
const char CrowdItem[] = "nativeWriteReady, 10,000 plug-in windows alive against none";
const char ToggleItem[] = "request rate after 20,000 requests that subclass and give back, against the first";

const char WindowPluginType[] = "application/x-tljv-bench-windows";
const int ChildWidth = 120;
const int ChildHeight = 80;

// Runs work on the bare service thread and waits for it.
void onBareThread(const ServiceThreadInfo &bare, const std::function<void()> &work)
{
    BareWork message = {[](void *context) { (*static_cast<const std::function<void()> *>(context))(); },
                        const_cast<std::function<void()> *>(&work)};
    SendMessageA(bare.window, BARE_RUN, 0, reinterpret_cast<LPARAM>(&message));
}

// The embed arguments of an instance, as NPP_New gets them.
struct Arguments {
    std::vector<const char *> names;
    std::vector<const char *> values;
};

struct Bench {
    std::string modulePath; // npbenchwin.dll beside the program
    HMODULE module;         // the benchmark's own load, for the bare paths
    NPPluginFuncs funcs;    // its entries, as the bare paths call them
    HWND host;              // the component's host window, on this thread
    JavaHandle *streamObject;
};

// An instance through the library's stubs, as Java makes one.
struct LibraryInstance {
    JavaHandle *object = nullptr;
    JavaHandle *peer = nullptr;
    unsigned char peerNative[32] = {};
    int32_t stream = 0;
};

JavaHandle *stringArray(const std::vector<const char *> &items) { return javaNewStringArray(items); }

// nativeInitPlugin of the module, then with start nativeStartPlugin, a
// window and a stream; false at the first step that fails.
bool libraryInit(Bench *bench, const Arguments &arguments, LibraryInstance *instance)
{
    instance->object = javaNewObject(TLPluginWords);
    setJavaField(instance->object, TLPlugin_mimeType, wordFromPointer(javaNewString(WindowPluginType)));
    setJavaField(instance->object, TLPlugin_argCount, static_cast<int32_t>(arguments.names.size()));
    setJavaField(instance->object, TLPlugin_argNames, wordFromPointer(stringArray(arguments.names)));
    setJavaField(instance->object, TLPlugin_argValues, wordFromPointer(stringArray(arguments.values)));
    setJavaField(instance->object, TLPlugin_width, ChildWidth);
    setJavaField(instance->object, TLPlugin_height, ChildHeight);
    // The component's peer: its word 1 names a native object whose byte 28
    // holds the host window.
    memcpy(instance->peerNative + 28, &bench->host, sizeof bench->host);
    instance->peer = javaNewObject(2);
    setJavaField(instance->peer, 1, wordFromPointer(instance->peerNative));
    setJavaField(instance->object, TLPlugin_componentPeer, wordFromPointer(instance->peer));
    return nativeInitPlugin(instance->object, javaNewString(bench->modulePath.c_str()), 0) == 1;
}

bool libraryWindowAndStream(Bench *bench, LibraryInstance *instance)
{
    if (nativeSetWindow(instance->object) != 1)
        return false;
    instance->stream = nativeNewStream(bench->streamObject, instance->object, javaNewString("http://bench/windows"),
                                       javaNewString(WindowPluginType), 0, 0, 0);
    return instance->stream != 0;
}

bool libraryStart(Bench *bench, const Arguments &arguments, LibraryInstance *instance)
{
    return libraryInit(bench, arguments, instance) && nativeStartPlugin(instance->object) == 1 &&
           libraryWindowAndStream(bench, instance);
}

void libraryEnd(Bench *bench, LibraryInstance *instance)
{
    if (instance->stream)
        nativeDestroyStream(bench->streamObject, instance->object, instance->stream, 1);
    // The benchmark's own load keeps the module mapped.
    if (instance->object)
        nativeDisposePlugin(instance->object, 0);
    *instance = LibraryInstance();
}

HWND libraryChild(LibraryInstance *instance) { return pluginRecordOf(instance->object)->childWindow; }

// The same instance on the bare thread, the module's entries called directly.
struct BareInstance {
    NPP_t npp = {};
    HWND child = nullptr;
    NPWindow window = {};
    NPStream stream = {};
};

LRESULT CALLBACK bareChildProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// NPP_New on the bare thread; its seconds, or -1 when it failed.
double bareNew(Bench *bench, const ServiceThreadInfo &bare, const Arguments &arguments, BareInstance *instance)
{
    NPError result = NPERR_GENERIC_ERROR;
    double seconds = 0;
    onBareThread(bare, [&] {
        double start = benchNow();
        result = bench->funcs.newp(const_cast<char *>(WindowPluginType), &instance->npp, NP_EMBED,
                                   static_cast<int16_t>(arguments.names.size()),
                                   const_cast<char **>(arguments.names.data()),
                                   const_cast<char **>(arguments.values.data()), nullptr);
        seconds = benchNow() - start;
    });
    return result == NPERR_NO_ERROR ? seconds : -1;
}

// A child of the host window, made on the bare thread, handed to NPP_SetWindow.
bool bareWindow(Bench *bench, const ServiceThreadInfo &bare, BareInstance *instance)
{
    onBareThread(bare, [&] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = bareChildProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TljvBenchChild";
        // A second registration fails because the class exists; the window is still made.
        RegisterClassA(&windowClass);
        instance->child = CreateWindowExA(0, "TljvBenchChild", "", WS_CHILD | WS_VISIBLE, 0, 0, ChildWidth,
                                          ChildHeight, bench->host, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!instance->child)
            return;
        instance->window = {instance->child, 0, 0, ChildWidth, ChildHeight, {0, 0, ChildHeight, ChildWidth}};
        bench->funcs.setwindow(&instance->npp, &instance->window);
    });
    return instance->child != nullptr;
}

void bareEnd(Bench *bench, const ServiceThreadInfo &bare, BareInstance *instance)
{
    onBareThread(bare, [&] {
        bench->funcs.destroy(&instance->npp, nullptr);
        if (instance->child)
            DestroyWindow(instance->child);
    });
    *instance = BareInstance();
}

// Messages sent from this thread to a child window; its seconds, or -1 when
// the subclass did not answer.
const int PingsPerRun = 200;

double pings(HWND child)
{
    double start = benchNow();
    for (int i = 0; i < PingsPerRun; i++)
        if (SendMessageA(child, BenchPing, 0, 0) != BenchPingAnswer)
            return -1;
    return benchNow() - start;
}

void messageAmongWindows(Bench *bench, std::vector<ItemRow> *items)
{
    const char *item = MessageItem;
    ServiceThreadInfo library, bare;
    Arguments arguments = {{"keep"}, {"2000"}};
    LibraryInstance libraryInstance;
    BareInstance bareInstance;
    if (!startLibraryService(&library) || !startBareService(&bare) ||
        !libraryStart(bench, arguments, &libraryInstance) || bareNew(bench, bare, arguments, &bareInstance) < 0 ||
        !bareWindow(bench, bare, &bareInstance)) {
        items->push_back(unmeasuredRow(item, TimeAtMost, 1.05, "the instances did not start"));
    } else {
        HWND libraryWindow = libraryChild(&libraryInstance);
        Comparison comparison = compareAlternating(
            BenchRounds, [&] { return pings(libraryWindow); }, [&] { return pings(bareInstance.child); });
        items->push_back(comparisonRow(item, comparison, PingsPerRun, 1e-6, "us per message", TimeAtMost, 1.05));
    }
    libraryEnd(bench, &libraryInstance);
    bareEnd(bench, bare, &bareInstance);
    stopService(&library);
    stopService(&bare);
}

// A round of NPP_New is long (10,000 windows each way); three rounds.
const int ChurnRounds = 3;

void windowChurn(Bench *bench, std::vector<ItemRow> *items)
{
    const char *item = ChurnItem;
    ServiceThreadInfo library, bare;
    Arguments arguments = {{"churn"}, {"10000"}};
    if (!startLibraryService(&library) || !startBareService(&bare)) {
        items->push_back(unmeasuredRow(item, TimeAtMost, 1.20, "no service window"));
        return;
    }
    Comparison comparison = compareAlternating(
        ChurnRounds,
        [&] {
            LibraryInstance instance;
            if (!libraryInit(bench, arguments, &instance))
                return -1.0;
            double start = benchNow();
            int32_t started = nativeStartPlugin(instance.object);
            double seconds = benchNow() - start;
            libraryEnd(bench, &instance);
            return started == 1 ? seconds : -1.0;
        },
        [&] {
            BareInstance instance;
            double seconds = bareNew(bench, bare, arguments, &instance);
            bareEnd(bench, bare, &instance);
            return seconds;
        });
    items->push_back(comparisonRow(item, comparison, 1, 1, "s per NPP_New", TimeAtMost, 1.20));
    stopService(&library);
    stopService(&bare);
}

const int RequestsPerRun = 500;

// count requests to the instance; their seconds, or -1 when one was not answered.
double writeReadies(Bench *bench, LibraryInstance *instance, int count = RequestsPerRun)
{
    double start = benchNow();
    for (int i = 0; i < count; i++)
        if (nativeWriteReady(bench->streamObject, instance->object, instance->stream) != BenchWindowChunk)
            return -1;
    return benchNow() - start;
}

// Two library service threads, one with an instance that keeps 10,000
// windows and one with an instance that keeps none; each run hands the
// requests to its thread's window, as the newest nativeInitialize would.
void requestAmongWindows(Bench *bench, std::vector<ItemRow> *items)
{
    const char *item = CrowdItem;
    ServiceThreadInfo crowded, empty;
    LibraryInstance crowdedInstance, emptyInstance;
    bool started = startLibraryService(&crowded) && libraryStart(bench, {{"keep"}, {"10000"}}, &crowdedInstance) &&
                   startLibraryService(&empty) && libraryStart(bench, {{}, {}}, &emptyInstance);
    if (!started) {
        items->push_back(unmeasuredRow(item, TimeAtMost, 1.05, "the instances did not start"));
    } else {
        Comparison comparison = compareAlternating(
            BenchRounds,
            [&] {
                ServiceWindow = crowded.window;
                return writeReadies(bench, &crowdedInstance);
            },
            [&] {
                ServiceWindow = empty.window;
                return writeReadies(bench, &emptyInstance);
            });
        items->push_back(
            comparisonRow(item, comparison, RequestsPerRun, 1e-6, "us per call", TimeAtMost, 1.05));
    }
    ServiceWindow = empty.window;
    libraryEnd(bench, &emptyInstance);
    ServiceWindow = crowded.window;
    libraryEnd(bench, &crowdedInstance);
    stopService(&empty);
    stopService(&crowded);
}

// The rate of one instance whose plug-in subclasses its child on one request
// and gives it back on the next, after a long run of such requests, against
// the first requests of an instance of the same plug-in. Each round makes a
// fresh instance on the same service thread and interleaves its first
// requests with as many of the long-lived instance's, in slices of a few
// requests, alternating which goes first: a cross-thread request under Wine
// costs anywhere from some 100 to 320 us as the machine's state drifts
// within seconds (measured), more than a growing cost would add, and two
// runs of 500 requests timed one after the other see different machines.
// The item runs after the other window items, whose thousands of windows
// leave the library's tables large, as a long-lived process's would be.
const int LongRunRequests = 20000;
const int SliceRequests = 25;

void toggledSubclass(Bench *bench, std::vector<ItemRow> *items)
{
    const char *item = ToggleItem;
    const Arguments toggling = {{"toggle"}, {"1"}};
    ServiceThreadInfo library;
    LibraryInstance longLived;
    if (!startLibraryService(&library) || !libraryStart(bench, toggling, &longLived)) {
        items->push_back(unmeasuredRow(item, TimeAtMost, 1.05, "the instance did not start"));
        stopService(&library);
        return;
    }
    bool ok = true;
    for (int done = 0; done < LongRunRequests; done += RequestsPerRun)
        ok = ok && writeReadies(bench, &longLived) >= 0;
    Comparison comparison = compareShared(BenchRounds, [&](double *longSeconds, double *freshSeconds) {
        LibraryInstance fresh;
        if (!libraryStart(bench, toggling, &fresh))
            return false;
        *longSeconds = *freshSeconds = 0;
        bool answered = true;
        for (int slice = 0; answered && slice < RequestsPerRun / SliceRequests; slice++) {
            // Even slices: the long-lived instance first; odd ones: the fresh one.
            LibraryInstance *first = slice % 2 ? &fresh : &longLived;
            LibraryInstance *second = slice % 2 ? &longLived : &fresh;
            double firstSeconds = writeReadies(bench, first, SliceRequests);
            double secondSeconds = writeReadies(bench, second, SliceRequests);
            answered = firstSeconds >= 0 && secondSeconds >= 0;
            *(slice % 2 ? freshSeconds : longSeconds) += firstSeconds;
            *(slice % 2 ? longSeconds : freshSeconds) += secondSeconds;
        }
        libraryEnd(bench, &fresh);
        return answered;
    });
    if (!ok)
        comparison.ok = false;
    items->push_back(comparisonRow(item, comparison, RequestsPerRun, 1e-6, "us per call", TimeAtMost, 1.05));
    libraryEnd(bench, &longLived);
    stopService(&library);
}

// The module beside the program, and its entries for the bare paths.
bool loadWindowPlugin(Bench *bench)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    std::string folder(path, length);
    bench->modulePath = folder.substr(0, folder.find_last_of("\\/") + 1) + "npbenchwin.dll";
    bench->module = LoadLibraryA(bench->modulePath.c_str());
    if (!bench->module)
        return false;
    auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(
        reinterpret_cast<void *>(GetProcAddress(bench->module, "NP_GetEntryPoints")));
    bench->funcs.size = sizeof bench->funcs;
    return getEntryPoints && getEntryPoints(&bench->funcs) == NPERR_NO_ERROR;
}

} // namespace

void benchWindows(std::vector<ItemRow> *items)
{
    static Bench bench;
    bench.host = CreateWindowExA(0, "STATIC", "bench host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    bench.streamObject = javaNewObject(TLStreamWords);
    if (!bench.host || !loadWindowPlugin(&bench)) {
        const char *note = "no window plug-in or host window";
        items->push_back(unmeasuredRow(MessageItem, TimeAtMost, 1.05, note));
        items->push_back(unmeasuredRow(ChurnItem, TimeAtMost, 1.20, note));
        items->push_back(unmeasuredRow(CrowdItem, TimeAtMost, 1.05, note));
        items->push_back(unmeasuredRow(ToggleItem, TimeAtMost, 1.05, note));
        return;
    }
    messageAmongWindows(&bench, items);
    windowChurn(&bench, items);
    requestAmongWindows(&bench, items);
    toggledSubclass(&bench, items);
    // Nothing to do when it fails: the program ends next.
    DestroyWindow(bench.host);
}
