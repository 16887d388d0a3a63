// heap_race.exe SECONDS [THREADS]: the platform's heap checks on their own,
// without the library, the stand-in interpreter or any plug-in. THREADS
// threads (2 by default) do nothing but allocate a small block of msvcrt's
// heap, copy a string into it and free it again, as fast as they can.
//
// Under WINEDEBUG=+heap, Wine 8.0 checks every block of a heap at every call
// into it, under the heap's lock; but its free marks the block freed and
// fills it with the freed pattern before it takes that lock. A check on
// another thread that walks over the block meanwhile finds it freed and only
// half filled ("free block overwritten"), or still in use with its tail
// already filled ("invalid block tail"), and the heap asserts. This program
// shows that complaint with no write of anyone's into freed memory: run it
// through tests/robustness/heap_check.sh, which passes THREADS on as its mode.
//
// Exits with 0 when the run ended, 1 when not every thread could be started,
// 2 for a command line it cannot use; the heap's assertion ends it with the
// assertion's code.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

volatile LONG Stopping = 0;
volatile LONG Rounds = 0;

// Wine raises this code for an assertion of its own, the heap's among them.
const DWORD WineAssertion = 0x80000101;

// Ends the process at the heap's assertion, so that no debugger is started
// for it: the complaint on the error stream is what the run is for.
LONG CALLBACK endAtAssertion(EXCEPTION_POINTERS *pointers)
{
    if (pointers->ExceptionRecord->ExceptionCode == WineAssertion)
        TerminateProcess(GetCurrentProcess(), WineAssertion);
    return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI churn(void *)
{
    static const char Url[] = "http://example.test/heap-load";
    while (!Stopping) {
        // Volatile, so that the compiler keeps the allocation, which it
        // could otherwise prove unused and drop with its free.
        char *volatile block = static_cast<char *>(malloc(sizeof Url));
        if (block) {
            memcpy(block, Url, sizeof Url);
            free(block);
        }
        InterlockedIncrement(&Rounds);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc >= 2 ? atoi(argv[1]) : 0;
    const int threads = argc >= 3 ? atoi(argv[2]) : 2;
    if (argc < 2 || argc > 3 || seconds <= 0 || threads <= 0 || threads > 64) {
        fprintf(stderr, "usage: heap_race SECONDS [THREADS]\n");
        return 2;
    }
    AddVectoredExceptionHandler(1, endAtAssertion);
    HANDLE handles[64];
    int started = 0;
    for (int i = 0; i < threads; i++)
        if ((handles[started] = CreateThread(nullptr, 0, churn, nullptr, 0, nullptr)))
            started++;
    Sleep(static_cast<DWORD>(seconds) * 1000);
    InterlockedExchange(&Stopping, 1);
    WaitForMultipleObjects(started, handles, TRUE, INFINITE);
    printf("race: %d s, %d threads, %ld rounds\n", seconds, started, Rounds);
    return started == threads ? 0 : 1;
}
