// Trace lines in the order their calls began. A line is complete only when
// its call returns, so a finished line waits behind every line begun before
// it; the calls made inside a call (on its thread, or on the service thread
// while the caller waits in its send) are thus written after it. After a
// fault or during a hang the lines still waiting are written by a path of
// their own that takes no lock it would wait for and allocates nothing.
#include "trace_writer.h"

#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <map>
#include <mutex>

#include "fixed_text.h"
#include "nptrace.h"

namespace {

struct TraceLine {
    std::string text;
    DWORD thread;
    LARGE_INTEGER start;
    bool done;
    bool own;        // a call through the proxy, not a host's line
    uintptr_t frame; // the stack at its beginning: a call unwound by a fault lies deeper than the guard
};

std::mutex Lock;
std::deque<TraceLine> Waiting; // begun and not yet written, oldest first
uint32_t FrontTicket = 1;      // the ticket of Waiting.front()
std::map<DWORD, int> Depths;   // open calls per thread
FILE *Out;
HANDLE OutHandle = INVALID_HANDLE_VALUE; // the same file, for the writer after a fault
bool OutOpened;

// The file named by the environment, opened at the first line after a
// start or a finish; null when it cannot be opened, and the lines are lost.
FILE *output()
{
    if (OutOpened)
        return Out;
    OutOpened = true;
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(NPTRACE_FILE_VARIABLE, path, sizeof path);
    if (length == 0 || length >= sizeof path || strcmp(path, "-") == 0)
        Out = stdout;
    else
        Out = fopen(path, "a");
    if (Out)
        OutHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Out)));
    return Out;
}

void writeFinished()
{
    FILE *file = nullptr;
    while (!Waiting.empty() && Waiting.front().done) {
        file = output();
        if (file)
            fprintf(file, "%s\n", Waiting.front().text.c_str());
        Waiting.pop_front();
        ++FrontTicket;
    }
    // Flushed at once: a plug-in that takes the process down leaves the
    // lines up to its last finished call behind.
    if (file)
        fflush(file);
}

std::string indentOf(DWORD thread)
{
    return std::string(static_cast<size_t>(Depths[thread]) * 2, ' ');
}

std::string threadAndTime(DWORD thread, const LARGE_INTEGER &start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    double ms = frequency.QuadPart ? 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) : 0;
    char text[64];
    snprintf(text, sizeof text, "  [thread %04lx, %.3f ms]", static_cast<unsigned long>(thread), ms);
    return text;
}


// The name of a line's call: its text up to the parenthesis, without the indentation.
void copyCallName(const TraceLine &line, char *call, uint32_t size)
{
    FixedText out = fixedText(call, size);
    const char *text = line.text.c_str();
    while (*text == ' ')
        ++text;
    fixedAppend(&out, text, strcspn(text, "("));
}

uint32_t beginLine(const std::string &call, bool own)
{
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(Lock);
    // Opened now rather than at the first finished line, so that the writer
    // after a fault finds it open.
    output();
    TraceLine line = {indentOf(thread) + call, thread, {}, false, own,
                      reinterpret_cast<uintptr_t>(__builtin_frame_address(0))};
    QueryPerformanceCounter(&line.start);
    ++Depths[thread];
    Waiting.push_back(line);
    return FrontTicket + static_cast<uint32_t>(Waiting.size()) - 1;
}

// After a fault the lock may be held by a thread that will never let it go;
// waiting for it this long at most keeps the end of the process bounded.
bool lockWithin(DWORD milliseconds)
{
    for (DWORD waited = 0; waited <= milliseconds; ++waited) {
        if (Lock.try_lock())
            return true;
        Sleep(1);
    }
    return false;
}

// "  [thread 0114, 1.234 ms]" without the C runtime.
void appendThreadAndTime(FixedText *out, const TraceLine &line)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    uint64_t micro =
        frequency.QuadPart ? uint64_t(now.QuadPart - line.start.QuadPart) * 1000000u / uint64_t(frequency.QuadPart) : 0;
    fixedAppend(out, "  [thread ");
    fixedAppendHex(out, line.thread, 4, false);
    fixedAppend(out, ", ");
    fixedAppendDecimal(out, static_cast<uint32_t>(micro / 1000));
    fixedAppend(out, ".");
    char fraction[4] = {char('0' + micro / 100 % 10), char('0' + micro / 10 % 10), char('0' + micro % 10), 0};
    fixedAppend(out, fraction);
    fixedAppend(out, " ms]");
}

} // namespace

/* traceBegin */
uint32_t traceBegin(const std::string &call) { return beginLine(call, true); }

/* traceEnd */
void traceEnd(uint32_t ticket, const std::string &result)
{
    std::lock_guard<std::mutex> guard(Lock);
    uint32_t at = ticket - FrontTicket;
    if (at >= Waiting.size() || Waiting[at].done)
        return;
    TraceLine &line = Waiting[at];
    if (!result.empty())
        line.text += " -> " + result;
    line.text += threadAndTime(line.thread, line.start);
    line.done = true;
    --Depths[line.thread];
    writeFinished();
}

/* traceNote */
void traceNote(const std::string &text)
{
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(Lock);
    TraceLine line = {indentOf(thread) + text, thread, {}, true, false, 0};
    char suffix[32];
    snprintf(suffix, sizeof suffix, "  [thread %04lx]", static_cast<unsigned long>(thread));
    line.text += suffix;
    Waiting.push_back(line);
    writeFinished();
}

/* traceFinish */
void traceFinish()
{
    std::lock_guard<std::mutex> guard(Lock);
    for (TraceLine &line : Waiting)
        if (!line.done) {
            line.text += " -> (unfinished)";
            line.done = true;
        }
    writeFinished();
    Depths.clear();
    if (Out && Out != stdout)
        fclose(Out);
    Out = nullptr;
    OutOpened = false;
}

/* nptraceBegin */
extern "C" uint32_t nptraceBegin(const char *call) { return beginLine(call ? call : "", false); }

/* nptraceEnd */
extern "C" void nptraceEnd(uint32_t ticket, const char *result) { traceEnd(ticket, result ? result : ""); }

/* nptraceNote */
extern "C" void nptraceNote(const char *line) { traceNote(line ? line : ""); }

/* nptraceFinish */
extern "C" void nptraceFinish(void) { traceFinish(); }

/* nptraceFault */
extern "C" int32_t nptraceFault(uint32_t thread, const void *guardFrame, const char *result, char *call,
                                uint32_t callSize)
{
    std::lock_guard<std::mutex> guard(Lock);
    int32_t ended = 0;
    for (TraceLine &line : Waiting) {
        if (line.done || line.thread != thread || line.frame >= reinterpret_cast<uintptr_t>(guardFrame))
            continue;
        line.text += std::string(" -> ") + (result ? result : "");
        line.text += threadAndTime(line.thread, line.start);
        line.done = true;
        --Depths[line.thread];
        // The last one begun is the innermost: the call the fault happened in.
        if (call && callSize)
            copyCallName(line, call, callSize);
        ++ended;
    }
    writeFinished();
    return ended;
}

/* nptraceRunning */
extern "C" int32_t nptraceRunning(uint32_t thread, char *call, uint32_t callSize)
{
    if (!lockWithin(200))
        return 0;
    int32_t found = 0;
    for (const TraceLine &line : Waiting)
        if (!line.done && line.own && line.thread == thread) {
            copyCallName(line, call, callSize);
            found = 1;
        }
    Lock.unlock();
    return found;
}

/* nptraceAbandon */
extern "C" void nptraceAbandon(uint32_t thread, const char *result)
{
    // The lock is kept: the process is about to end, and no other line may
    // be written in between.
    if (!lockWithin(200) || OutHandle == INVALID_HANDLE_VALUE)
        return;
    static char buffer[8192];
    for (const TraceLine &line : Waiting) {
        FixedText out = fixedText(buffer, sizeof buffer - 2);
        fixedAppend(&out, line.text.c_str());
        if (!line.done) {
            fixedAppend(&out, " -> ");
            fixedAppend(&out, line.thread == thread && result ? result : "(unfinished)");
            appendThreadAndTime(&out, line);
        }
        buffer[out.length++] = '\r';
        buffer[out.length++] = '\n';
        DWORD written;
        WriteFile(OutHandle, buffer, static_cast<DWORD>(out.length), &written, nullptr); // a line that fails is lost
    }
}
