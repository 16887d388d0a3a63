// Trace lines in the order their calls began. A line is complete only when
// its call returns, so a finished line waits behind every line begun before
// it; the calls made inside a call (on its thread, or on the service thread
// while the caller waits in its send) are thus written after it.
#include "trace_writer.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <map>
#include <mutex>

#include "nptrace.h"

namespace {

struct TraceLine {
    std::string text;
    DWORD thread;
    LARGE_INTEGER start;
    bool done;
};

std::mutex Lock;
std::deque<TraceLine> Waiting; // begun and not yet written, oldest first
uint32_t FrontTicket = 1;      // the ticket of Waiting.front()
std::map<DWORD, int> Depths;   // open calls per thread
FILE *Out;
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

} // namespace

/* traceBegin */
uint32_t traceBegin(const std::string &call)
{
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(Lock);
    TraceLine line = {indentOf(thread) + call, thread, {}, false};
    QueryPerformanceCounter(&line.start);
    ++Depths[thread];
    Waiting.push_back(line);
    return FrontTicket + static_cast<uint32_t>(Waiting.size()) - 1;
}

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
    TraceLine line = {indentOf(thread) + text, thread, {}, true};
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
extern "C" uint32_t nptraceBegin(const char *call) { return traceBegin(call ? call : ""); }

/* nptraceEnd */
extern "C" void nptraceEnd(uint32_t ticket, const char *result) { traceEnd(ticket, result ? result : ""); }

/* nptraceNote */
extern "C" void nptraceNote(const char *line) { traceNote(line ? line : ""); }

/* nptraceFinish */
extern "C" void nptraceFinish(void) { traceFinish(); }
