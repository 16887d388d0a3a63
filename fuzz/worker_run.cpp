// The worker process started, watched and, when it hangs, ended.
#include "worker_run.h"

#include "fuzz_protocol.h"

// The folder number that the worker last wrote, or -1.
static int32_t folderReached(const std::string &progressFile)
{
    HANDLE file = CreateFileA(progressFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    int32_t folder = -1;
    DWORD read = 0;
    if (!ReadFile(file, &folder, sizeof folder, &read, nullptr) || read != sizeof folder)
        folder = -1;
    CloseHandle(file);
    return folder;
}

/* runWorker */
WorkerResult runWorker(const std::string &worker, const std::string &progressFile,
                       const std::vector<std::string> &folders, DWORD timeLimitMs)
{
    WorkerResult result = {WORKER_NOT_STARTED, -1, 0};
    DeleteFileA(progressFile.c_str()); // absent already before the first run
    std::string commandLine = "\"" + worker + "\" \"" + progressFile + "\"";
    for (const std::string &folder : folders)
        commandLine += " \"" + folder + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(worker.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return result;
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, timeLimitMs) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        result.outcome = WORKER_HUNG;
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    if (result.outcome != WORKER_HUNG) {
        if (result.exitCode == WORKER_EXIT_FOUND)
            result.outcome = WORKER_FOUND;
        else if (result.exitCode == WORKER_EXIT_MISSED)
            result.outcome = WORKER_MISSED;
        else if (result.exitCode == WORKER_EXIT_USAGE)
            result.outcome = WORKER_NOT_STARTED;
        else
            result.outcome = WORKER_DIED;
    }
    if (result.outcome == WORKER_DIED || result.outcome == WORKER_HUNG)
        result.folder = folderReached(progressFile);
    return result;
}
