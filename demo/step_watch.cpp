// The watch's thread: it wakes every tenth of a second and looks at the
// watched thread's step, and at a fault's deadline.
#include "step_watch.h"

#include "fixed_text.h"

namespace {

DWORD LimitMs;
StepOverrun Overrun;
DWORD WatchedThread;
HANDLE ErrorStream = INVALID_HANDLE_VALUE;
// The watched thread's outermost step, written by that thread.
const char *volatile StepName;
volatile LONG StepDepth;
volatile DWORD StepStart;
// Set once by a fault's filter.
volatile LONG EndArmed;
volatile DWORD EndAt;
volatile UINT EndCode;

const DWORD WatchTickMs = 100;

DWORD WINAPI watch(void *)
{
    for (;;) {
        Sleep(WatchTickMs);
        DWORD now = GetTickCount();
        if (EndArmed && static_cast<LONG>(now - EndAt) >= 0)
            TerminateProcess(GetCurrentProcess(), EndCode);
        if (EndArmed || !LimitMs || !StepDepth)
            continue;
        const char *step = StepName;
        if (now - StepStart >= LimitMs && StepDepth) {
            Overrun(step, LimitMs / 1000);
            return 0;
        }
    }
}

} // namespace

/* startStepWatch */
bool startStepWatch(DWORD limitSeconds, StepOverrun overrun)
{
    LimitMs = limitSeconds * 1000;
    Overrun = overrun;
    WatchedThread = GetCurrentThreadId();
    ErrorStream = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    if (!thread)
        return false;
    CloseHandle(thread); // it runs until the process ends
    return true;
}

/* stepBegin */
void stepBegin(const char *name)
{
    if (!WatchedThread || GetCurrentThreadId() != WatchedThread)
        return;
    if (StepDepth == 0) {
        StepName = name;
        StepStart = GetTickCount();
    }
    InterlockedIncrement(&StepDepth);
}

/* stepEnd */
void stepEnd()
{
    if (WatchedThread && GetCurrentThreadId() == WatchedThread && StepDepth > 0)
        InterlockedDecrement(&StepDepth);
}

/* currentStep */
const char *currentStep() { return StepDepth ? StepName : nullptr; }

/* endProcessWithin */
void endProcessWithin(DWORD milliseconds, UINT exitCode)
{
    EndCode = exitCode;
    EndAt = GetTickCount() + milliseconds;
    InterlockedExchange(&EndArmed, 1);
}

/* writeErrorNow */
void writeErrorNow(const char *line)
{
    static char buffer[2048];
    FixedText out = fixedText(buffer, sizeof buffer - 2);
    fixedAppend(&out, "tljvdemo: ");
    fixedAppend(&out, line);
    buffer[out.length++] = '\r';
    buffer[out.length++] = '\n';
    DWORD written;
    HANDLE stream = ErrorStream != INVALID_HANDLE_VALUE ? ErrorStream : GetStdHandle(STD_ERROR_HANDLE);
    WriteFile(stream, buffer, static_cast<DWORD>(out.length), &written, nullptr); // nothing else to tell it to
}
