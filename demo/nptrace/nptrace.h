// What a host program uses of the tracing proxy nptrace.dll besides its three
// plug-in exports: the two environment variables that tell the proxy which
// module it stands for and where the trace goes, the functions through
// which the host writes its own lines into the same trace, in the same order,
// and the one that tells what the real module's entries answered.
//
// A line is begun when its call starts and finished when the call returns;
// lines reach the file in the order they were begun, each whole, so a call
// made inside another (on the same thread) follows it, indented one step.
#pragma once
#include <stdint.h>

// The path of the real plug-in module; the proxy loads it at its first
// NP_GetEntryPoints.
#define NPTRACE_MODULE_VARIABLE "NPTRACE_MODULE"
// The trace file, appended to; "-" or unset for the standard output.
#define NPTRACE_FILE_VARIABLE "NPTRACE_FILE"

// What became of the last call of one of the real module's exports.
enum : int32_t {
    NPTRACE_NOT_CALLED = 0, // the proxy's export was never called
    NPTRACE_NOT_REACHED,    // the proxy found no real module, no such export in it, or no memory for its table
    NPTRACE_UNFINISHED,     // the real export never returned: a fault ended the call
    NPTRACE_ANSWERED,       // the real export returned its answer
};

struct NptraceAnswer {
    int32_t outcome;
    int16_t answer;        // the export's NPError, when NPTRACE_ANSWERED
    uint16_t tableSize;    // the header of the table it was handed; 0 for none
    uint16_t tableVersion;
};

extern "C" {
// Begins the line of a call on this thread; the ticket finishes it.
typedef uint32_t (*NptraceBeginFunc)(const char *call);
// Finishes the line with the call's result (empty or null for none), the
// thread and the time since its beginning.
typedef void (*NptraceEndFunc)(uint32_t ticket, const char *result);
// A line of its own, complete at once, at this thread's depth.
typedef void (*NptraceNoteFunc)(const char *line);
// Writes every line still open, marked unfinished, and closes the file.
typedef void (*NptraceFinishFunc)(void);
// The last call of the real "NP_GetEntryPoints" or "NP_Initialize"; false
// for any other name.
typedef int32_t (*NptraceAnswerFunc)(const char *exportName, NptraceAnswer *answer);
// After a fault that a guard on the thread contained: finishes with the
// result every line still open on the thread that began deeper in its stack
// than the guard's frame (the calls the fault unwound), and copies the name
// of the innermost into call. Answers how many lines it finished.
typedef int32_t (*NptraceFaultFunc)(uint32_t thread, const void *guardFrame, const char *result, char *call,
                                    uint32_t callSize);
// The name of the innermost call through the proxy still running on the
// thread ("NPP_New"); false when there is none, or the trace is busy for
// longer than a moment.
typedef int32_t (*NptraceRunningFunc)(uint32_t thread, char *call, uint32_t callSize);
// For a process that is about to end, after a fault or during a hang:
// writes every line still waiting, those open on the thread with the result
// and the other open ones marked unfinished, without allocating and without
// waiting for a lock more than a moment (the lines are lost then). Nothing
// is written after it.
typedef void (*NptraceAbandonFunc)(uint32_t thread, const char *result);
}
