// Stub calls and Java objects for the host program.
#include "java_side.h"

#include "java_trace.h"
#include "step_watch.h"

Slot callStub(NativeStub stub, std::initializer_list<Slot> words)
{
    // The interpreter gives every native method a frame of argument slots;
    // the longest method here takes seven.
    Slot slots[8] = {};
    int at = 0;
    for (Slot value : words)
        slots[at++] = value;
    StubTrace trace = traceStubCall(stub, slots, sizeof slots / sizeof slots[0]);
    stepBegin(stubMethodName(stub));
    stub(slots, nullptr);
    stepEnd();
    traceStubReturn(trace, slots);
    return slots[0];
}

JavaHandle *javaString(const std::string &text) { return javaNewStringOfBytes(text.data(), (int32_t)text.size()); }

JavaHandle *javaStringArray(const std::vector<std::string> &items)
{
    std::vector<const char *> texts;
    for (const std::string &item : items)
        texts.push_back(item.c_str());
    return javaNewStringArray(texts);
}

std::string textOfString(Slot stringWord) { return javaStringText(handleFromWord(stringWord)); }

static DWORD WINAPI serviceMain(void *parameter)
{
    ServiceThread *service = static_cast<ServiceThread *>(parameter);
    JavaHandle *internal = javaNewObject(1);
    service->initialized = callStub(Java_talv_plugin_TLInternal_nativeInitialize_stub, {word(internal)});
    // The thread's message queue must exist before the starter may post the
    // quit message that ends the loop.
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(service->ready);
    if (service->initialized)
        callStub(Java_talv_plugin_TLInternal_nativeHandleEvents_stub, {word(internal)});
    return 0;
}

ServiceThread *startServiceThread()
{
    ServiceThread *service = new ServiceThread();
    service->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!service->ready) {
        delete service;
        return nullptr;
    }
    service->thread = CreateThread(nullptr, 0, serviceMain, service, 0, &service->id);
    if (!service->thread) {
        CloseHandle(service->ready);
        delete service;
        return nullptr;
    }
    WaitForSingleObject(service->ready, INFINITE);
    if (!service->initialized) {
        stopServiceThread(service);
        return nullptr;
    }
    return service;
}

void stopServiceThread(ServiceThread *service)
{
    PostThreadMessageA(service->id, WM_QUIT, 0, 0);
    // A loop that does not end within the time only delays the exit; the
    // process ends it with everything else.
    WaitForSingleObject(service->thread, 5000);
    CloseHandle(service->thread);
    CloseHandle(service->ready);
    delete service;
}

std::string programFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return ".";
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

std::vector<std::string> defaultPluginDirectories()
{
    std::vector<std::string> directories;
    Slot browserDirectory = callStub(Java_talv_plugin_TLPlugin_nativeGetPluginDir_stub, {});
    if (browserDirectory)
        directories.push_back(textOfString(browserDirectory));
    directories.push_back(programFolder());
    return directories;
}

void registerPlugins(const std::vector<std::string> &directories)
{
    callStub(Java_talv_plugin_TLPlugin_nativeRegisterPlugins_stub, {word(javaStringArray(directories))});
}

std::string findPlugin(const std::string &mimeType, bool *found)
{
    Slot path = callStub(Java_talv_plugin_TLPlugin_nativeFindPlugin_stub, {word(javaString(mimeType))});
    *found = path != 0;
    return textOfString(path);
}
