// tljvfuzz: the mutation fuzzer of registration, the one reader of untrusted
// files. It registers batches of mutated module copies, each beside an
// intact module, in a worker process per batch; a batch whose worker dies
// or hangs is run again one file at a time to find the files to blame,
// which are kept. Usage: tljvfuzz [SECONDS] [SEED].
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_protocol.h"
#include "fuzz_sources.h"
#include "mutation.h"
#include "folders.h"
#include "worker_run.h"

namespace {

const uint32_t BatchSize = 25;
// A batch registers in well under a second; only a hang takes this long.
const DWORD TimeLimitMs = 20000;
const DWORD ProgressEveryMs = 30000;
const size_t MaxLanes = 8;

// Totals of the run, added to by every worker thread.
struct Counts {
    volatile LONG files;
    volatile LONG batches;
    volatile LONG deadBatches;
    volatile LONG hungBatches;
    volatile LONG missedBatches;
    volatile LONG deaths;      // files whose registration alone kills the worker
    volatile LONG hangs;       // files whose registration alone hangs it
    volatile LONG unexplained; // dead or hung batches whose files all pass alone
};

struct Run {
    std::vector<SourceModule> sources;
    std::string intact;
    std::string worker;
    std::string work;     // temporary folder of the batches
    std::string findings; // where kept files go, made when the first one is kept
    uint64_t seed;
    DWORD start;
    DWORD limitMs;
    volatile LONG nextBatch;
    volatile LONG failed; // a worker could not be run: the run stops
    Counts counts;
};

// The part of the temporary folder that one thread uses.
struct Lane {
    Run *run;
    std::string folder;
    HANDLE thread;
};

LONG countOf(volatile LONG *count) { return InterlockedCompareExchange(count, 0, 0); }

bool parseNumber(const char *text, uint64_t *value)
{
    char *end = nullptr;
    *value = strtoull(text, &end, 10);
    return *text && *end == '\0';
}

std::string parentFolder(const std::string &path) { return path.substr(0, path.find_last_of('\\')); }

// The modules to copy, from beside this program; empty when one is missing.
std::vector<SourceModule> loadSources(const std::string &folder)
{
    std::vector<SourceModule> sources;
    for (const char *name : SourceModules) {
        std::string bytes = readFile(folder + "\\" + name);
        if (bytes.empty())
            return std::vector<SourceModule>();
        sources.push_back(sourceModule(name, bytes));
    }
    return sources;
}

std::string candidateName(uint64_t index, const char *suffix)
{
    char name[64];
    snprintf(name, sizeof name, "np%08llu%s.dll", static_cast<unsigned long long>(index), suffix);
    return name;
}

// A new folder holding the intact copy, or empty when none can be made.
std::string newFolderWithIntactCopy(const std::string &path, const Run &run)
{
    if (!CreateDirectoryA(path.c_str(), nullptr))
        return std::string();
    writeFile(path + "\\" + IntactCopyName, run.intact);
    return path;
}

// Deletes the files that an earlier run with the same seed kept, so that the
// folder holds what this run found and nothing else.
void clearFindings(const std::string &findings)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((findings + "\\np*.dll").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        DeleteFileA((findings + "\\" + entry.cFileName).c_str());
    while (FindNextFileA(search, &entry));
    FindClose(search);
}

// Keeps a file in the findings folder under a candidate name.
void keepFile(Run *run, uint64_t index, const char *suffix, const std::string &bytes)
{
    CreateDirectoryA(parentFolder(run->findings).c_str(), nullptr); // may exist
    CreateDirectoryA(run->findings.c_str(), nullptr);               // may exist
    writeFile(run->findings + "\\" + candidateName(index, suffix), bytes);
}

// Registers each file of a dead or hung batch alone beside an intact copy,
// one worker for as long as none dies, and keeps every file that kills or
// stops it.
void blameFiles(Run *run, const std::string &lane, uint64_t first, const std::vector<std::string> &files)
{
    std::string folder = lane + "\\one-by-one";
    std::vector<std::string> folders;
    for (size_t i = 0; i < files.size(); i++) {
        std::string one = newFolderWithIntactCopy(folder + std::to_string(i), *run);
        if (one.empty())
            break;
        writeFile(one + "\\" + candidateName(first + i, ""), files[i]);
        folders.push_back(one);
    }
    uint64_t blamed = 0;
    size_t next = 0;
    // A folder that could not be made leaves the batch unexplained.
    while (folders.size() == files.size() && next < folders.size()) {
        std::vector<std::string> rest(folders.begin() + static_cast<long>(next), folders.end());
        WorkerResult result = runWorker(run->worker, lane + "\\progress", rest, TimeLimitMs);
        if (result.outcome != WORKER_DIED && result.outcome != WORKER_HUNG)
            break;
        if (result.folder < 0)
            break;
        size_t at = next + static_cast<size_t>(result.folder);
        bool died = result.outcome == WORKER_DIED;
        keepFile(run, first + at, died ? "-death" : "-hang", files[at]);
        InterlockedIncrement(died ? &run->counts.deaths : &run->counts.hangs);
        blamed++;
        next = at + 1;
    }
    if (!blamed)
        InterlockedIncrement(&run->counts.unexplained);
    for (const std::string &one : folders)
        removeTree(one);
}

// One batch: mutated copies beside the intact one, registered by one worker.
bool runBatch(Run *run, const std::string &lane, uint64_t batch)
{
    uint64_t first = batch * BatchSize;
    std::string folder = newFolderWithIntactCopy(lane + "\\batch", *run);
    if (folder.empty())
        return false;
    std::vector<std::string> files;
    for (uint32_t i = 0; i < BatchSize; i++) {
        files.push_back(mutatedFile(run->sources, run->seed, first + i));
        writeFile(folder + "\\" + candidateName(first + i, ""), files.back());
    }
    WorkerResult result = runWorker(run->worker, lane + "\\progress", {folder}, TimeLimitMs);
    removeTree(folder);
    if (result.outcome == WORKER_NOT_STARTED)
        return false;
    InterlockedIncrement(&run->counts.batches);
    InterlockedExchangeAdd(&run->counts.files, BatchSize);
    if (result.outcome == WORKER_MISSED) {
        InterlockedIncrement(&run->counts.missedBatches);
        for (uint32_t i = 0; i < BatchSize; i++)
            keepFile(run, first + i, "-missed", files[i]);
    } else if (result.outcome == WORKER_DIED || result.outcome == WORKER_HUNG) {
        InterlockedIncrement(result.outcome == WORKER_DIED ? &run->counts.deadBatches : &run->counts.hungBatches);
        blameFiles(run, lane, first, files);
    }
    return true;
}

// One thread's loop: the next batch not yet taken, until the time is up.
DWORD WINAPI laneMain(void *parameter)
{
    Lane *lane = static_cast<Lane *>(parameter);
    Run *run = lane->run;
    while (GetTickCount() - run->start < run->limitMs && !countOf(&run->failed)) {
        LONG batch = InterlockedIncrement(&run->nextBatch) - 1;
        if (!runBatch(run, lane->folder, static_cast<uint64_t>(batch)))
            InterlockedExchange(&run->failed, 1);
    }
    return 0;
}

void printCounts(Counts *counts, DWORD elapsedMs)
{
    double seconds = elapsedMs ? elapsedMs / 1000.0 : 0.001;
    LONG files = countOf(&counts->files);
    LONG deaths = countOf(&counts->deaths);
    printf("files tried: %ld in %.0f s, %.1f files per second\n", files, seconds, files / seconds);
    printf("process deaths: %ld files (%.2f %%), in %ld of %ld batches\n", deaths,
           files ? 100.0 * deaths / files : 0.0, countOf(&counts->deadBatches), countOf(&counts->batches));
    printf("hangs: %ld files, in %ld batches\n", countOf(&counts->hangs), countOf(&counts->hungBatches));
    printf("batches where the intact copy was missed: %ld\n", countOf(&counts->missedBatches));
    if (countOf(&counts->unexplained))
        printf("dead or hung batches whose files all pass alone: %ld\n", countOf(&counts->unexplained));
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t seconds = 60;
    uint64_t seed = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount();
    if (argc > 3 || (argc > 1 && (!parseNumber(argv[1], &seconds) || seconds == 0)) ||
        (argc > 2 && !parseNumber(argv[2], &seed))) {
        fprintf(stderr, "usage: tljvfuzz [SECONDS] [SEED]\n");
        return 2;
    }
    std::string folder = programFolder();
    Run run = {};
    run.seed = seed;
    run.sources = loadSources(folder);
    run.intact = readFile(folder + "\\" + IntactModule);
    run.worker = folder + "\\" + WorkerProgram;
    run.work = makeTempFolder("tljvfuzz");
    run.findings = parentFolder(folder) + "\\fuzz-findings\\seed-" + std::to_string(seed);
    if (run.sources.empty() || run.intact.empty() || run.work.empty()) {
        fprintf(stderr, "tljvfuzz: a module to copy, %s or a temporary folder is missing beside %s\n",
                IntactModule, folder.c_str());
        return 2;
    }
    clearFindings(run.findings);
    printf("fuzzing registration for %llu s with seed %llu, mutating copies of %zu modules:",
           static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(seed), run.sources.size());
    for (const SourceModule &source : run.sources)
        printf(" %s", source.name.c_str());
    printf("\n");
    fflush(stdout);

    // Workers run side by side, one per lane, each on batches of its own.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_t laneCount = std::min<size_t>(std::max<DWORD>(system.dwNumberOfProcessors / 2, 1), MaxLanes);
    std::vector<Lane> lanes(laneCount);
    run.start = GetTickCount();
    run.limitMs = static_cast<DWORD>(seconds * 1000);
    for (size_t i = 0; i < lanes.size(); i++) {
        lanes[i].run = &run;
        lanes[i].folder = run.work + "\\lane" + std::to_string(i);
        lanes[i].thread = nullptr;
        if (CreateDirectoryA(lanes[i].folder.c_str(), nullptr))
            lanes[i].thread = CreateThread(nullptr, 0, laneMain, &lanes[i], 0, nullptr);
        if (!lanes[i].thread)
            InterlockedExchange(&run.failed, 1);
    }
    for (Lane &lane : lanes) {
        while (lane.thread && WaitForSingleObject(lane.thread, ProgressEveryMs) == WAIT_TIMEOUT) {
            printf("  %ld files, %ld deaths, %ld hangs, %ld missed\n", countOf(&run.counts.files),
                   countOf(&run.counts.deaths), countOf(&run.counts.hangs), countOf(&run.counts.missedBatches));
            fflush(stdout);
        }
        if (lane.thread)
            CloseHandle(lane.thread);
    }
    DWORD elapsed = GetTickCount() - run.start;
    removeTree(run.work);
    if (countOf(&run.failed)) {
        fprintf(stderr, "tljvfuzz: cannot run %s in %s\n", run.worker.c_str(), run.work.c_str());
        return 2;
    }
    printCounts(&run.counts, elapsed);
    Counts *counts = &run.counts;
    bool found = countOf(&counts->deadBatches) || countOf(&counts->hungBatches) || countOf(&counts->missedBatches);
    if (found)
        printf("kept in %s\n", run.findings.c_str());
    printf("the same files again: ./run fuzz %llu %llu\n", static_cast<unsigned long long>(seconds),
           static_cast<unsigned long long>(seed));
    return found ? 1 : 0;
}
