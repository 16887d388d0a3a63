// What the fuzzer and its worker process agree on: the intact module that
// every folder holds, the worker's command line and its exit codes.
#pragma once

// The intact copy is a module of its own whose MIME type no source module
// declares, so that no mutated copy can be found in its place.
const char *const IntactModule = "fuzz_intact.dll";
const char *const IntactCopyName = "npintact.dll";
const char *const IntactMimeType = "application/x-tljv-fuzz-intact";

// tljvfuzzworker PROGRESS_FILE FOLDER...: registers each folder alone, in
// order, writing the folder's number (from 0, a 32-bit word) at the start of
// PROGRESS_FILE before it does, and checks that the folder's intact copy is
// then found for its type.
const char *const WorkerProgram = "tljvfuzzworker.exe";
enum WorkerExit {
    WORKER_EXIT_FOUND = 0,  // every folder's intact copy was found
    WORKER_EXIT_USAGE = 2,  // a command line or progress file it cannot use
    WORKER_EXIT_MISSED = 3, // some folder's intact copy was not found
};
