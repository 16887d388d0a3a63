// The watcher on the library's unwind, the top-level filter, and the
// reports of a crash and of a hang.
#include "plugin_faults.h"

#include <stddef.h>

#include "commands.h"
#include "fault_text.h"
#include "guard/import_table.h"
#include "service_calls.h"
#include "step_watch.h"
#include "trace.h"

namespace {

// The first fault the library's guard took since the host last looked,
// copied by the watcher from RtlUnwind's arguments.
struct TakenFault {
    volatile LONG count;
    DWORD thread;
    const void *guardFrame; // the frame the unwind ends at: the calls above it were ended
    const char *call;       // what the service thread ran then
    FaultRecord fault;
};
static_assert(offsetof(TakenFault, thread) == 4 && offsetof(TakenFault, guardFrame) == 8 &&
                  offsetof(TakenFault, call) == 12 && offsetof(TakenFault, fault) == 16 &&
                  offsetof(FaultRecord, parameters) == 12,
              "the watcher writes these offsets");

// A declined fault's filter has this long to write its lines before the
// watch ends the process anyway.
const DWORD CrashReportMs = 3000;

} // namespace

extern "C" {
TakenFault Taken;
void *RealUnwind;
void __stdcall watchedUnwind(void *endFrame, void *target, EXCEPTION_RECORD *record, void *value);
}

// The guard unwinds on whatever stack the fault left, after an overflow
// little more than RtlUnwind itself needs: the watcher copies a few words
// with the registers a call may change and jumps on, using no stack at all.
asm(".text\n"
    ".globl _watchedUnwind@16\n"
    "_watchedUnwind@16:\n"
    "    cmpl $0, _Taken\n" // only the first since the host looked
    "    jne 1f\n"
    "    movl %fs:0x24, %eax\n" // the thread's id, from its environment block
    "    movl %eax, _Taken+4\n"
    "    movl 4(%esp), %eax\n"
    "    movl %eax, _Taken+8\n"
    "    movl _ServiceThreadCall, %eax\n"
    "    movl %eax, _Taken+12\n"
    "    movl 12(%esp), %ecx\n" // the exception record
    "    testl %ecx, %ecx\n"
    "    jz 1f\n"
    "    movl 0(%ecx), %eax\n" // code
    "    movl %eax, _Taken+16\n"
    "    movl 12(%ecx), %eax\n" // address
    "    movl %eax, _Taken+20\n"
    "    movl 16(%ecx), %eax\n" // parameter count, then the first two parameters
    "    cmpl $2, %eax\n"
    "    jbe 2f\n"
    "    movl $2, %eax\n"
    "2:  movl %eax, _Taken+24\n"
    "    movl 20(%ecx), %eax\n"
    "    movl %eax, _Taken+28\n"
    "    movl 24(%ecx), %eax\n"
    "    movl %eax, _Taken+32\n"
    "1:  lock incl _Taken\n"
    "    jmp *_RealUnwind\n");

namespace {

// The call running on the thread, as far as can be told without waiting:
// the trace's innermost call there, what the service thread's messages say,
// the watched thread's step, or a thread of the plug-in's own.
void runningCallOf(DWORD thread, const char *step, FixedText *call)
{
    char traced[128];
    if (traceRunning(thread, traced, sizeof traced)) {
        fixedAppend(call, traced);
        return;
    }
    if (thread == watchedServiceThread()) {
        const char *running = ServiceThreadCall;
        fixedAppend(call, running ? running : "the service thread's loop");
        return;
    }
    if (step) {
        fixedAppend(call, step);
        return;
    }
    fixedAppend(call, "a thread of its own (");
    fixedAppendHex(call, thread, 4, false);
    fixedAppend(call, ")");
}

DWORD MainThread;

// The trace's waiting lines, those open on the thread ending with the
// result; the error line; the end of the process.
void endProcessWith(DWORD thread, const char *traceResult, const char *errorLine, UINT exitCode)
{
    traceAbandon(thread, traceResult);
    writeErrorNow(errorLine);
    TerminateProcess(GetCurrentProcess(), exitCode);
}

LONG WINAPI reportUnhandledFault(EXCEPTION_POINTERS *pointers)
{
    static volatile LONG reporting;
    // A second fault, on another thread, waits for the first one's report to end the process.
    if (InterlockedExchange(&reporting, 1))
        for (;;)
            Sleep(INFINITE);
    endProcessWithin(CrashReportMs, EXIT_CRASHED);
    FaultRecord fault;
    faultRecordOf(pointers->ExceptionRecord, &fault);
    static char description[512], call[160], result[600], line[1024];
    FixedText text = fixedText(description, sizeof description);
    describeFault(fault, false, &text);
    DWORD thread = GetCurrentThreadId();
    FixedText named = fixedText(call, sizeof call);
    runningCallOf(thread, thread == MainThread ? currentStep() : nullptr, &named);
    FixedText traced = fixedText(result, sizeof result);
    fixedAppendAll(&traced, {"fault ", description});
    FixedText out = fixedText(line, sizeof line);
    fixedAppendAll(&out, {"the plug-in crashed in ", call, ": ", description});
    endProcessWith(thread, result, line, EXIT_CRASHED);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

/* watchPluginFaults */
bool watchPluginFaults()
{
    MainThread = GetCurrentThreadId();
    SetUnhandledExceptionFilter(reportUnhandledFault);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    void *unwind = kernel ? reinterpret_cast<void *>(GetProcAddress(kernel, "RtlUnwind")) : nullptr;
    RealUnwind = patchImport(GetModuleHandleA("tljvhost.dll"), "kernel32.dll", "RtlUnwind", unwind,
                             reinterpret_cast<void *>(watchedUnwind));
    return RealUnwind != nullptr;
}

/* forgetContainedFaults */
void forgetContainedFaults() { InterlockedExchange(&Taken.count, 0); }

/* containedFaultSeen */
bool containedFaultSeen() { return Taken.count != 0; }

/* containedFaultLine */
std::string containedFaultLine(const std::string &moduleName, const std::string &loadEntry)
{
    char description[512];
    FixedText text = fixedText(description, sizeof description);
    describeFault(Taken.fault, true, &text);
    char traced[128];
    bool tracedCall = traceFaultEnd(Taken.thread, Taken.guardFrame, (std::string("fault ") + description).c_str(),
                                    traced, sizeof traced) > 0;
    bool onService = Taken.thread == watchedServiceThread();
    std::string call;
    if (onService && isModuleLoad(Taken.call) && !loadEntry.empty())
        call = loadEntry;
    else if (tracedCall)
        call = traced;
    else if (onService)
        call = Taken.call ? Taken.call : "the service thread's loop";
    else
        call = "NP_Shutdown"; // the one plug-in call that runs on the Java thread
    forgetContainedFaults();
    return "the plug-in crashed in " + call + ": " + description + "; " + moduleName + " quarantined";
}

/* reportOverrun */
void reportOverrun(const char *step, DWORD limitSeconds)
{
    static char call[160], result[64], line[512];
    FixedText named = fixedText(call, sizeof call);
    DWORD service = watchedServiceThread();
    // The service thread first: the host's thread waits there in nearly every step.
    DWORD thread = service;
    if (!traceRunning(service, call, sizeof call)) {
        if (!service || serviceThreadAnswers(200))
            thread = MainThread;
        runningCallOf(thread, step, &named);
    }
    char seconds[16];
    FixedText number = fixedText(seconds, sizeof seconds);
    fixedAppendDecimal(&number, limitSeconds);
    FixedText outcome = fixedText(result, sizeof result);
    fixedAppendAll(&outcome, {"(did not return within ", seconds, " s)"});
    FixedText out = fixedText(line, sizeof line);
    fixedAppendAll(&out, {"the plug-in did not return from ", call, " within ", seconds, " s"});
    endProcessWith(thread, result, line, EXIT_HUNG);
}
