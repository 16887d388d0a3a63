// The in-process plug-in table and the library's and the bare service threads.
#include "bench_plugin.h"

#include <string.h>

#include "binding/library_instance.h"
#include "javai.h"
#include "service/service_window.h"

// The sum of every byte delivered; kept where the compiler must write it, so
// that the plug-in really reads what it is given.
static volatile uint32_t deliveredSum;

static int32_t benchWriteReady(NPP instance, NPStream *stream)
{
    (void)instance;
    (void)stream;
    return BenchChunk;
}

static int32_t benchWrite(NPP instance, NPStream *stream, int32_t offset, int32_t len, void *buffer)
{
    (void)instance;
    (void)stream;
    (void)offset;
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    uint32_t sum = 0;
    for (int32_t i = 0; i < len; i++)
        sum += bytes[i];
    deliveredSum = deliveredSum + sum;
    return len;
}

void setUpBenchPlugin(BenchPlugin *plugin)
{
    memset(plugin, 0, sizeof *plugin);
    plugin->funcs.size = sizeof plugin->funcs;
    plugin->funcs.writeready = benchWriteReady;
    plugin->funcs.write = benchWrite;
    plugin->record.instance = &plugin->instance;
    plugin->record.pluginFuncs = &plugin->funcs;
    plugin->npStream.ndata = &plugin->stream;
    plugin->npStream.url = "http://bench/stream";
    plugin->stream.npStream = &plugin->npStream;
    plugin->stream.stype = NP_NORMAL;
}

JavaHandle *newBenchPluginObject(BenchPlugin *plugin)
{
    JavaHandle *object = javaNewObject(TLPluginWords);
    setJavaField(object, TLPlugin_nativeRecord, wordFromPointer(&plugin->record));
    return object;
}

int32_t benchStreamHandle(BenchPlugin *plugin) { return wordFromPointer(&plugin->stream); }

struct ThreadStart {
    ServiceThreadInfo *service;
    HANDLE ready;
};

// Makes the thread's message queue before the starter goes on, so that a quit
// message posted at once is not lost.
static void announceReady(ThreadStart *start)
{
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(start->ready);
}

static DWORD WINAPI libraryServiceMain(void *parameter)
{
    ThreadStart *start = static_cast<ThreadStart *>(parameter);
    // Linked into a program, the library has no entry procedure to record its
    // instance; the program's module stands in for it.
    if (!LibraryInstance)
        LibraryInstance = GetModuleHandleA(nullptr);
    JavaHandle *internal = javaNewObject(1);
    nativeInitialize(internal);
    start->service->window = ServiceWindow;
    announceReady(start);
    nativeHandleEvents(internal);
    return 0;
}

static LRESULT CALLBACK bareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    BareRequest *request = reinterpret_cast<BareRequest *>(lParam);
    switch (message) {
    case BARE_NOTHING:
        return 1;
    case BARE_RUN: {
        BareWork *work = reinterpret_cast<BareWork *>(lParam);
        work->run(work->context);
        return 1;
    }
    case BARE_WRITE_READY: {
        PluginRecord *record = &request->plugin->record;
        request->result = record->pluginFuncs->writeready(record->instance, &request->plugin->npStream);
        return 1;
    }
    case BARE_WRITE: {
        PluginRecord *record = &request->plugin->record;
        request->result = record->pluginFuncs->write(record->instance, &request->plugin->npStream,
                                                     request->offset, request->length, request->buffer);
        return 1;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND createBareWindow()
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = bareWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TljvBenchBare";
    // A second registration fails because the class exists; the window is still made.
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "TljvBenchBare", "Bench Window", 0, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

static DWORD WINAPI bareServiceMain(void *parameter)
{
    ThreadStart *start = static_cast<ThreadStart *>(parameter);
    HWND window = createBareWindow();
    start->service->window = window;
    announceReady(start);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) == 1)
        DispatchMessageA(&message);
    if (window)
        DestroyWindow(window);
    return 0;
}

static bool startService(ServiceThreadInfo *service, LPTHREAD_START_ROUTINE main)
{
    ThreadStart start = {service, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    service->window = nullptr;
    service->thread = CreateThread(nullptr, 0, main, &start, 0, &service->id);
    if (!service->thread) {
        CloseHandle(start.ready);
        return false;
    }
    WaitForSingleObject(start.ready, INFINITE);
    CloseHandle(start.ready);
    return service->window != nullptr;
}

bool startLibraryService(ServiceThreadInfo *service) { return startService(service, libraryServiceMain); }
bool startBareService(ServiceThreadInfo *service) { return startService(service, bareServiceMain); }

void stopService(ServiceThreadInfo *service)
{
    PostThreadMessageA(service->id, WM_QUIT, 0, 0);
    WaitForSingleObject(service->thread, INFINITE);
    CloseHandle(service->thread);
}
