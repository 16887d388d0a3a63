// Shared pieces of the test programs.
#include "test_support.h"

#include "binding/java_classes.h"
#include "binding/library_instance.h"
#include "service/service_window.h"

namespace {

DWORD WINAPI serviceMain(void *parameter)
{
    ServiceThread *service = static_cast<ServiceThread *>(parameter);
    // Linked into a program, the library has no entry procedure of its own to
    // record its instance; the program's module stands in for it.
    if (!LibraryInstance)
        LibraryInstance = GetModuleHandleA(nullptr);
    JavaHandle *internal = javaNewObject(1);
    service->initialized = nativeInitialize(internal);
    service->window = ServiceWindow;
    // Makes the thread's message queue before the starter is let go, so that
    // a quit message posted at once is not lost.
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(service->thread);
    service->handledEvents = nativeHandleEvents(internal);
    return 0;
}

} // namespace

ServiceThread *startServiceThread(SIZE_T stackReserve)
{
    ServiceThread *service = new ServiceThread();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    service->thread = ready; // borrowed as the ready signal until the thread runs
    service->handledEvents = -1;
    HANDLE thread = CreateThread(nullptr, stackReserve, serviceMain, service,
                                 stackReserve ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &service->id);
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    service->thread = thread;
    return service;
}

void stopServiceThread(ServiceThread *service)
{
    PostThreadMessageA(service->id, WM_QUIT, 0, 0);
    WaitForSingleObject(service->thread, INFINITE);
    CloseHandle(service->thread);
    delete service;
}

JavaHandle *newTLPlugin() { return javaNewObject(TLPluginWords); }
JavaHandle *newTLStream() { return javaNewObject(TLStreamWords); }

JavaHandle *newTLFile(const char *path)
{
    JavaHandle *file = javaNewObject(TLFileWords);
    setJavaField(file, TLFile_filePath, wordFromPointer(javaNewString(path)));
    return file;
}

HANDLE inheritableOutputFile(const std::string &path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

HANDLE startProgram(const std::string &program, const std::string &arguments, HANDLE out, HANDLE err,
                    const char *folder)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string commandLine = "\"" + program + "\" " + arguments;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}
