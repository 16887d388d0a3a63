// The benchmark's plug-in and its two service threads: an in-process plug-in
// table whose write entry touches every byte, the library's service thread
// (nativeInitialize and nativeHandleEvents), and a bare service thread whose
// own window procedure calls the same entries.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "hosting/plugin_record.h"
#include "streams/stream_record.h"

// An instance with one open stream, as nativeInitPlugin and nativeNewStream
// would leave them, made without loading a module.
struct BenchPlugin {
    NPP_t instance;
    NPPluginFuncs funcs;
    PluginRecord record;
    NPStream npStream;
    StreamRecord stream;
};
void setUpBenchPlugin(BenchPlugin *plugin);
// A TLPlugin object whose nativeRecord names plugin's record.
JavaHandle *newBenchPluginObject(BenchPlugin *plugin);
int32_t benchStreamHandle(BenchPlugin *plugin);

// The amount the plug-in's write-ready entry asks for.
const int32_t BenchChunk = 64 * 1024;

struct ServiceThreadInfo {
    HANDLE thread;
    DWORD id;
    HWND window;
};
// The library's service thread; false when its window could not be made.
bool startLibraryService(ServiceThreadInfo *service);
// A thread with a window of its own class and a plain message loop.
bool startBareService(ServiceThreadInfo *service);
// Posts a quit message to the thread and waits for it to end.
void stopService(ServiceThreadInfo *service);

// Messages of the bare service window; lParam is a BareRequest.
enum BareMessage : UINT {
    BARE_NOTHING = WM_APP + 1, // returns at once: the platform's own cost
    BARE_WRITE_READY = WM_APP + 2,
    BARE_WRITE = WM_APP + 3,
    BARE_RUN = WM_APP + 4, // lParam is a BareWork: runs it on the bare thread
};
struct BareWork {
    void (*run)(void *context);
    void *context;
};
struct BareRequest {
    BenchPlugin *plugin;
    int32_t offset;
    int32_t length;
    void *buffer;
    int32_t result;
};
// A window on the calling thread whose procedure answers BARE_NOTHING.
HWND createBareWindow();
