// The Java side of the library as the host program plays it: the exported
// stubs, called with argument slots as the interpreter calls them, and the
// talv.plugin objects with the fields the library reads and writes.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "binding/java_classes.h"
#include "binding/java_runtime.h"
#include "javai.h"

typedef int32_t Slot;
typedef Slot *(*NativeStub)(Slot *slots, void *environment);

#define DEMO_STUB(name) extern "C" __declspec(dllimport) Slot *name(Slot *slots, void *environment)
DEMO_STUB(Java_talv_plugin_TLInternal_nativeInitialize_stub);
DEMO_STUB(Java_talv_plugin_TLInternal_nativeHandleEvents_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeRegisterPlugins_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeFindPlugin_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeGetPluginDir_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeInitPlugin_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeStartPlugin_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeSetWindow_stub);
DEMO_STUB(Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeNewStream_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeWriteReady_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeWrite_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeStreamAsFile_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeDestroyStream_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeGetStreamType_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeStreamStatus_stub);
DEMO_STUB(Java_talv_plugin_TLStream_nativeNotify_stub);
#undef DEMO_STUB

// Calls a stub with these slot words; slot 0 afterwards (the result of a
// method that has one).
Slot callStub(NativeStub stub, std::initializer_list<Slot> words);

inline Slot word(JavaHandle *handle) { return wordFromPointer(handle); }
inline Slot word(const void *pointer) { return wordFromPointer(pointer); }
JavaHandle *javaString(const std::string &text);
JavaHandle *javaStringArray(const std::vector<std::string> &items);
std::string textOfString(Slot stringWord); // empty for a null String

// The dedicated Java thread that runs nativeInitialize and then the message
// loop of nativeHandleEvents.
struct ServiceThread {
    HANDLE thread;
    DWORD id;
    HANDLE ready;
    Slot initialized; // what nativeInitialize answered
};
// Null when the thread cannot be made or nativeInitialize fails.
ServiceThread *startServiceThread();
// Ends the message loop and waits for the thread.
void stopServiceThread(ServiceThread *service);

// The directories scanned when none are given: the browser's plug-in
// directory when the registry names one, then the folder of this program.
std::vector<std::string> defaultPluginDirectories();
std::string programFolder();
void registerPlugins(const std::vector<std::string> &directories);
// The module path nativeFindPlugin answers, or empty with found false.
std::string findPlugin(const std::string &mimeType, bool *found);
