// `show --trace OUT`: the host program puts the tracing proxy nptrace.dll
// between the library and the plug-in and writes its own lines (the stubs it
// calls, the Java methods called back) into the proxy's trace, so that both
// sides of every call land in one file, in order.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <string>

#include "nptrace.h"

// True when the trace can go to OUT: "-" (the standard output), or a file
// that can be created; the file is emptied.
bool traceTargetWritable(const std::string &target);
// The proxy beside this program.
std::string traceProxyPath();
// Loads the proxy and directs its trace to OUT; false when the proxy cannot
// be loaded or lacks its trace functions.
bool startTrace(const std::string &target);
bool tracing();
// What to hand nativeInitPlugin for the module: while tracing, the proxy,
// which is told the module through its environment variable; else the module.
std::string modulePathToLoad(const std::string &modulePath);
// Writes what is still open and closes the trace.
void finishTrace();
// What the real module's export ("NP_GetEntryPoints", "NP_Initialize") did
// at its last call through the proxy; false while there is no trace.
bool traceAnswer(const char *exportName, NptraceAnswer *answer);

// After a fault, a hang or a guard's containment (nptrace.h); each does
// nothing and answers 0 or false while there is no trace. Lock-free where
// the proxy's are.
int traceFaultEnd(DWORD thread, const void *guardFrame, const char *result, char *call, size_t callSize);
bool traceRunning(DWORD thread, char *call, size_t callSize);
void traceAbandon(DWORD thread, const char *result);

// The proxy's line functions (nptrace.h); they do nothing and begin ticket 0
// while there is no trace.
uint32_t traceCallBegin(const std::string &call);
void traceCallEnd(uint32_t ticket, const std::string &result);
void traceLine(const std::string &line);
