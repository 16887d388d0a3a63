// One run of the worker process over folders of candidate modules, watched
// by the fuzzer for the worker's death and for a hang.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

enum WorkerOutcome {
    WORKER_FOUND,       // every folder registered and its intact copy found
    WORKER_MISSED,      // every folder registered, some intact copy not found
    WORKER_DIED,        // the process ended by a fault (or any unexpected exit)
    WORKER_HUNG,        // still running at the time limit, and ended by the fuzzer
    WORKER_NOT_STARTED, // the process could not be made, or could not work
};

struct WorkerResult {
    WorkerOutcome outcome;
    int32_t folder;    // for a death or a hang: the folder it was registering, -1 when unknown
    DWORD exitCode;
};

// Runs the worker program over the folders with a time limit; progressFile
// is where it notes the folder it is at.
WorkerResult runWorker(const std::string &worker, const std::string &progressFile,
                       const std::vector<std::string> &folders, DWORD timeLimitMs);
