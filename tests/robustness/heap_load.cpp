// heap_load.exe SECONDS [load|windows|plain|damage]: the library under load for
// the heap checks of the platform, in a process of its own, so that it can
// be run with WINEDEBUG=+heap (which checks every heap at every call) and
// its output searched. Eight Java threads feed streams to instances of their
// own, two more make, start, place and dispose of instances all the while,
// and the crashing recorder, armed with nothing that faults, churns windows
// and thread timers in every request. With "windows" one thread alone asks
// for writes, each of which churns: the window-heavy process to run beside
// another one in the same prefix. With "plain" the load runs without the
// churn, the plug-in making no windows of its own. With "damage" the plain
// load runs while the program writes into a block it has freed, once: the
// damage that the checks must still find.
//
// It prints what it did and exits with 0 when every answer was right and
// every heap is whole at the end, 1 when not, 2 for a command line it
// cannot use and 3 when the bed could not be set up. A platform assertion
// or a fault that reaches the vectored handler is printed with the
// addresses of its frames first. After the heap's assertion the heaps are
// checked again (complaintStands below): the process ends with the
// assertion's code when they are still damaged, and with 4 when they are
// whole, a complaint that no damage bears out.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "crasher.h"
#include "hosting/plugin_window.h"
#include "hosting_fixture.h"
#include "streams/streams.h"

// After windows.h, which it needs.
#include <psapi.h>

namespace {

const char *const CrasherDll = "nprecord_crash.dll";
const char *const CrasherType = "application/x-tljv-recorder-crash";
// What the churn runs in: every request that reaches the plug-in.
const RecorderEntry ChurnedEntries[] = {REC_NEW,        REC_DESTROY,        REC_SET_WINDOW,
                                        REC_NEW_STREAM, REC_DESTROY_STREAM, REC_WRITE_READY,
                                        REC_WRITE,      REC_URL_NOTIFY};
const int FeedThreads = 8;
const int LifeThreads = 2;
const int WritesPerStream = 20;
const int ChunkBytes = 64;

std::atomic<bool> Stopping(false);
std::atomic<long> WrongAnswers(0);
std::atomic<long> Requests(0);
std::atomic<long> Lives(0);

void writeOut(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

// Wine raises this code for an assertion of its own, among them the heap's
// when a check finds a block damaged.
const DWORD WineAssertion = 0x80000101;
// The exit code of a run whose heap complaint a second check did not bear out.
const UINT UnconfirmedComplaint = 4;

// The heaps of the process, noted at the start: listing them later takes
// the process heap's lock, and that heap may be the damaged one.
HANDLE Heaps[64];
DWORD HeapCount = 0;

// The thread that checks the heaps again, while it runs (complaintStands).
volatile DWORD RecheckingThread = 0;

// Every heap checked whole once more: 0 when all are whole. Under +heap a
// damaged one raises the heap's assertion on this thread instead, which the
// handler below ends the thread at, with 1.
DWORD WINAPI checkHeapsAgain(void *)
{
    for (DWORD i = 0; i < HeapCount; i++)
        if (!HeapValidate(Heaps[i], 0, nullptr))
            return 1;
    return 0;
}

// Whether a heap complaint stands. Under +heap Wine checks every block of a
// heap at every call, under the heap's lock; but its free marks the block
// freed and fills it before it takes that lock, so a check on another thread
// that meets the block half filled complains of a write nobody made
// (heap_race.exe shows it without the library). Damage that was done stays:
// every later call into that heap fails the same check before it changes
// anything. So the heaps are checked again once the frees under way have
// had time to finish: the complaint stands unless a check finds every heap
// whole. Three tries, a pause before each, since a check can meet another
// free half done; a thread that cannot be made or does not end counts as a
// check that found damage.
bool complaintStands()
{
    if (HeapCount == 0)
        return true;
    for (int attempt = 0; attempt < 3; attempt++) {
        Sleep(100);
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, checkHeapsAgain, nullptr, CREATE_SUSPENDED, &id);
        if (!thread)
            return true;
        RecheckingThread = id;
        ResumeThread(thread);
        DWORD outcome = 1;
        bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &outcome);
        CloseHandle(thread);
        if (!ended)
            return true;
        RecheckingThread = 0;
        if (outcome == 0)
            return false;
    }
    return true;
}

// The base of the image an address lies in, or 0, asking nothing that
// takes the loader's lock: the thread that holds it may be the one that
// faulted on the damaged heap.
uintptr_t imageBase(uintptr_t address)
{
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void *>(address), &region, sizeof region) != sizeof region ||
        region.Type != MEM_IMAGE)
        return 0;
    return reinterpret_cast<uintptr_t>(region.AllocationBase);
}

// The frames of the faulting thread by their saved frame pointers, each as
// an image base and offset (the images are listed at the start), on the
// stack alone: the heap may be what broke. After the heap's own assertion
// the process ends there, once the heaps have been checked again, with the
// assertion's code or UnconfirmedComplaint: what else would run now may run
// on a damaged heap, and may wait for ever on a lock that a dying thread
// holds (the heap's complaint has named the block already).
LONG CALLBACK printBacktrace(EXCEPTION_POINTERS *pointers)
{
    static volatile LONG printing = 0;
    static volatile DWORD printingThread = 0;
    DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != WineAssertion && code != STATUS_HEAP_CORRUPTION && code != STATUS_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    bool heapComplaint = code == WineAssertion || code == STATUS_HEAP_CORRUPTION;
    if (heapComplaint && GetCurrentThreadId() == RecheckingThread)
        ExitThread(1);
    // The printing thread's own heap call failing the check (making the
    // thread that checks again takes the process heap) means damage.
    if (heapComplaint && GetCurrentThreadId() == printingThread) {
        writeOut("heap complaint stands: the process heap is damaged too\n");
        TerminateProcess(GetCurrentProcess(), code);
    }
    // A fault while printing is not printed; a second thread's complaint
    // about the heap waits for the first one's end of the process.
    if (InterlockedExchange(&printing, 1)) {
        if (code != STATUS_ACCESS_VIOLATION)
            Sleep(INFINITE);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    printingThread = GetCurrentThreadId();
    char line[200];
    snprintf(line, sizeof line, "exception %08lx at %p on thread %04lx, frames:\n", code,
             pointers->ExceptionRecord->ExceptionAddress, GetCurrentThreadId());
    writeOut(line);
    const NT_TIB *tib;
    // The thread information block, whose own address is at fs:[0x18].
    asm("movl %%fs:0x18, %0" : "=r"(tib));
    uintptr_t low = reinterpret_cast<uintptr_t>(tib->StackLimit), high = reinterpret_cast<uintptr_t>(tib->StackBase);
    uintptr_t frame = pointers->ContextRecord->Ebp;
    uintptr_t address = pointers->ContextRecord->Eip;
    for (int depth = 0; depth < 40 && address; depth++) {
        uintptr_t base = imageBase(address);
        snprintf(line, sizeof line, "  %08lx image %08lx+%#lx\n", static_cast<unsigned long>(address),
                 static_cast<unsigned long>(base), static_cast<unsigned long>(address - base));
        writeOut(line);
        if (frame < low || frame + 8 > high || frame % 4)
            break;
        address = reinterpret_cast<const uintptr_t *>(frame)[1];
        frame = reinterpret_cast<const uintptr_t *>(frame)[0];
    }
    if (heapComplaint) {
        bool stands = complaintStands();
        writeOut(stands ? "heap complaint stands: a heap is still damaged when checked again\n"
                        : "heap complaint not borne out: every heap is whole when checked again\n");
        TerminateProcess(GetCurrentProcess(), stands ? code : UnconfirmedComplaint);
    }
    printingThread = 0;
    InterlockedExchange(&printing, 0);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The images of the process with their bases, for the frames above.
void printImages()
{
    HMODULE modules[256];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed))
        return;
    std::string text = "images:";
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 256; i++) {
        char name[MAX_PATH] = "";
        GetModuleFileNameA(modules[i], name, sizeof name);
        const char *file = strrchr(name, '\\');
        char item[MAX_PATH + 20];
        snprintf(item, sizeof item, " %08lx %s", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(modules[i])),
                 file ? file + 1 : name);
        text += item;
    }
    writeOut((text + "\n").c_str());
}

// Keeps the module's log short: every call is logged, and a load run makes
// millions. Runs on the service thread, inside the entry, before the churn.
void trimLog(RecorderState &state, const RecorderCall &)
{
    if (state.calls.size() > 64)
        state.calls.clear();
}

// A started instance of the crasher in a host window of the calling thread,
// its window set; null when a step failed.
struct Instance {
    JavaHandle *plugin = nullptr;
    HWND host = nullptr;
    PeerChain peer = {};
};

JavaHandle *ModulePath = nullptr;

bool startInstance(Instance *instance)
{
    instance->plugin = newEmbed(CrasherType, {"src"}, {"heap-load"});
    if (!nativeInitPlugin(instance->plugin, ModulePath, 0) || !nativeStartPlugin(instance->plugin))
        return false;
    instance->host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    attachPeer(instance->plugin, &instance->peer, instance->host);
    setJavaField(instance->plugin, TLPlugin_width, 120);
    setJavaField(instance->plugin, TLPlugin_height, 80);
    return instance->host && nativeSetWindow(instance->plugin);
}

void endInstance(Instance *instance)
{
    if (instance->plugin)
        nativeDisposePlugin(instance->plugin, 0);
    if (instance->host)
        DestroyWindow(instance->host);
    *instance = {};
}

// The host windows' own messages, which nobody else pumps.
void pumpOwnMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

// One stream's whole life: false when an answer was wrong.
bool feedOneStream(JavaHandle *plugin, JavaHandle *streamObject, JavaHandle *url, JavaHandle *type, JavaHandle *data,
                   int writes)
{
    int32_t stream = nativeNewStream(streamObject, plugin, url, type, 0, writes * ChunkBytes, 0);
    if (!stream)
        return false;
    bool right = true;
    for (int i = 0; i < writes; i++) {
        if (i % 5 == 0)
            right &= nativeWriteReady(streamObject, plugin, stream) == 0x0FFFFFFF;
        right &= nativeWrite(streamObject, plugin, stream, data, i * ChunkBytes, ChunkBytes) == ChunkBytes;
    }
    right &= nativeDestroyStream(streamObject, plugin, stream, 1) == 1;
    Requests += writes + writes / 5 + 2;
    return right;
}

// The feeders pause together for 50 ms in every 500. While a request of
// theirs is always waiting, the service thread serves it nested inside a
// child window's creation for another thread (which waits for that thread's
// answer, and the platform serves every sent message that is waiting before
// it looks for its own answer): without the pauses an instance would be
// started and placed only when the feeding ends.
void breathe()
{
    while (GetTickCount() % 500 < 50 && !Stopping)
        Sleep(5);
}

struct Strings {
    JavaHandle *url;
    JavaHandle *type;
    JavaHandle *data;
    JavaHandle *streamObject;
};

Strings makeStrings()
{
    std::string bytes(ChunkBytes, 'h');
    return {javaNewString("http://example.test/heap-load"), javaNewString("application/x-data"),
            javaNewByteArray(ChunkBytes, bytes.data()), newTLStream()};
}

DWORD WINAPI feedStreams(void *)
{
    Strings strings = makeStrings();
    Instance instance;
    if (!startInstance(&instance)) {
        WrongAnswers++;
        return 0;
    }
    while (!Stopping) {
        if (!feedOneStream(instance.plugin, strings.streamObject, strings.url, strings.type, strings.data,
                           WritesPerStream))
            WrongAnswers++;
        pumpOwnMessages();
        breathe();
    }
    endInstance(&instance);
    return 0;
}

// One instance's life: made, started and placed, a short stream, a resize,
// disposed of.
DWORD WINAPI liveOnce(void *)
{
    Strings strings = makeStrings();
    Instance instance;
    if (!startInstance(&instance) ||
        !feedOneStream(instance.plugin, strings.streamObject, strings.url, strings.type, strings.data, 2))
        WrongAnswers++;
    setJavaField(instance.plugin, TLPlugin_width, 121);
    if (!nativeSetWindow(instance.plugin))
        WrongAnswers++;
    endInstance(&instance);
    pumpOwnMessages();
    Lives++;
    return 0;
}

// Every other life runs on a thread of its own, which ends with it: Java
// threads come and go, and the platform keeps data of its own for each
// thread that made a window.
DWORD WINAPI makeAndDispose(void *)
{
    for (unsigned n = 0; !Stopping; n++) {
        if (n % 2 == 0) {
            liveOnce(nullptr);
            continue;
        }
        HANDLE thread = CreateThread(nullptr, 0, liveOnce, nullptr, 0, nullptr);
        if (!thread) {
            WrongAnswers++;
            continue;
        }
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return 0;
}

// The process's heaps, named where their owner can be told, so that a heap
// named in a check's complaint can be placed; noted in Heaps for a second
// check after a complaint.
void printHeaps()
{
    HANDLE *heaps = Heaps;
    DWORD count = GetProcessHeaps(64, Heaps);
    HeapCount = count < 64 ? count : 64;
    HANDLE (*ucrtHeap)() = nullptr;
    if (HMODULE ucrt = GetModuleHandleA("ucrtbase.dll"))
        ucrtHeap = reinterpret_cast<HANDLE (*)()>(reinterpret_cast<void *>(GetProcAddress(ucrt, "_get_heap_handle")));
    // One write: the heap trace of other threads goes to the same stream.
    std::string line = "heaps:";
    for (DWORD i = 0; i < count && i < 64; i++) {
        char item[80];
        const char *owner = heaps[i] == GetProcessHeap() ? " (the process's)"
                            : heaps[i] == reinterpret_cast<HANDLE>(_get_heap_handle())
                                ? " (msvcrt's: the library's and the test bed's)"
                            : ucrtHeap && heaps[i] == ucrtHeap() ? " (ucrtbase's: the platform's own DLLs')"
                                                                 : "";
        snprintf(item, sizeof item, " %p%s", heaps[i], owner);
        line += item;
    }
    writeOut((line + "\n").c_str());
}

// Every heap of the process checked whole once more at the end: a write
// into a freed block after the last call into its heap is found here.
int damagedHeaps()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    int damaged = 0;
    for (DWORD i = 0; i < count && i < 64; i++) {
        if (!HeapValidate(heaps[i], 0, nullptr)) {
            char line[64];
            snprintf(line, sizeof line, "heap %p is damaged\n", heaps[i]);
            writeOut(line);
            damaged++;
        }
    }
    return damaged;
}

// A write of the program's own into a block it has freed, a second into
// the load: damage that stays, for the test that the checks still fail it.
DWORD WINAPI writeAfterFree(void *)
{
    Sleep(1000);
    // Volatile, so that the compiler keeps a write it could prove undefined.
    char *volatile block = static_cast<char *>(malloc(30));
    free(block);
    *static_cast<volatile char *>(block) = 'x';
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: heap_load SECONDS [load|windows|plain|damage]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc == 3 ? argv[2] : "load";
    if (argc < 2 || argc > 3 || atoi(argv[1]) <= 0 ||
        (strcmp(mode, "load") != 0 && strcmp(mode, "windows") != 0 && strcmp(mode, "plain") != 0 &&
         strcmp(mode, "damage") != 0))
        return usage();
    const DWORD seconds = static_cast<DWORD>(atoi(argv[1]));
    const bool windowsOnly = strcmp(mode, "windows") == 0;
    const bool damaging = strcmp(mode, "damage") == 0;
    const bool churning = strcmp(mode, "plain") != 0 && !damaging;
    AddVectoredExceptionHandler(1, printBacktrace);

    // The module stays loaded by the program too, for its exports.
    std::string path = recorderPath(CrasherDll);
    HMODULE module = LoadLibraryA(path.c_str());
    RecorderModule recorder = {};
    CrasherModule crasher = {};
    if (!recorderModuleOf(module, &recorder) || !crasherModuleOf(module, &crasher)) {
        fprintf(stderr, "cannot load %s\n", path.c_str());
        return 3;
    }
    recorder.reset();
    for (RecorderEntry entry : ChurnedEntries) {
        recorder.state->control.hooks[entry] = trimLog;
        if (churning)
            crasher.churnAt(entry);
    }
    ModulePath = javaNewString(path.c_str());
    ServiceThread *service = startServiceThread();
    if (service->initialized != 1) {
        fprintf(stderr, "the service thread did not start\n");
        return 3;
    }

    // Before the load: a complaint may come at once, and its second check
    // needs the list.
    printHeaps();
    HANDLE threads[FeedThreads + LifeThreads + 1];
    int started = 0;
    if (windowsOnly) {
        threads[started++] = CreateThread(nullptr, 0, feedStreams, nullptr, 0, nullptr);
    } else {
        for (int i = 0; i < FeedThreads; i++)
            threads[started++] = CreateThread(nullptr, 0, feedStreams, nullptr, 0, nullptr);
        for (int i = 0; i < LifeThreads; i++)
            threads[started++] = CreateThread(nullptr, 0, makeAndDispose, nullptr, 0, nullptr);
    }
    if (damaging)
        threads[started++] = CreateThread(nullptr, 0, writeAfterFree, nullptr, 0, nullptr);
    printImages();
    char item[64];
    snprintf(item, sizeof item, "threads: main %04lx, service %04lx, Java", GetCurrentThreadId(), service->id);
    std::string line = item;
    for (int i = 0; i < started; i++) {
        snprintf(item, sizeof item, " %04lx", GetThreadId(threads[i]));
        line += item;
    }
    writeOut((line + "\n").c_str());
    Sleep(seconds * 1000);
    Stopping = true;
    WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    for (int i = 0; i < started; i++)
        CloseHandle(threads[i]);
    stopServiceThread(service);

    LONG churnWrong = 0;
    LONG churned = crasher.churned(&churnWrong);
    char summary[300];
    snprintf(summary, sizeof summary,
             "%s: %lu s, %ld requests, %ld instances made and disposed, %ld windows churned; wrong answers: %ld "
             "of the library, %ld of the churned windows\n",
             mode, static_cast<unsigned long>(seconds), Requests.load(), Lives.load(), static_cast<long>(churned),
             WrongAnswers.load(), static_cast<long>(churnWrong));
    writeOut(summary);
    int damaged = damagedHeaps();
    return WrongAnswers == 0 && churnWrong == 0 && (churned > 0 || !churning) && damaged == 0 ? 0 : 1;
}
