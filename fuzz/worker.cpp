// The fuzzer's child process: registers folders of candidate modules through
// the library's exported stubs, as the Java side would, so that a fault or a
// hang during registration ends or stops this process and not the fuzzer.
#include <windows.h>
#include <stdint.h>

#include <string>

#include "fuzz_protocol.h"
#include "java_side.h"

// Writes the number of the folder about to be registered; written with the
// platform's own call, it survives this process's death.
static bool reportProgress(HANDLE progress, int32_t folder)
{
    DWORD written = 0;
    return SetFilePointer(progress, 0, nullptr, FILE_BEGIN) == 0 &&
           WriteFile(progress, &folder, sizeof folder, &written, nullptr) && written == sizeof folder;
}

// Ends the process at once with the exception's code as its exit code.
static LONG WINAPI endOnFault(EXCEPTION_POINTERS *exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

int main(int argc, char **argv)
{
    // A fault must end this process with no dialog and no debugger. Wine
    // starts its debugger for an unhandled fault whatever the error mode
    // says, but not when the process's own filter has handled it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnFault);
    if (argc < 3)
        return WORKER_EXIT_USAGE;
    HANDLE progress = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (progress == INVALID_HANDLE_VALUE)
        return WORKER_EXIT_USAGE;
    bool missed = false;
    for (int at = 2; at < argc; at++) {
        if (!reportProgress(progress, at - 2)) {
            CloseHandle(progress);
            return WORKER_EXIT_USAGE;
        }
        std::string folder = argv[at];
        registerPlugins({folder});
        bool found = false;
        std::string path = findPlugin(IntactMimeType, &found);
        if (!found || path != folder + "\\" + IntactCopyName)
            missed = true;
    }
    CloseHandle(progress);
    return missed ? WORKER_EXIT_MISSED : WORKER_EXIT_FOUND;
}
