// A plug-in's faults as the host program learns of them, without any export
// of the library for it:
// - a fault the library contains: the library's guard ends the plug-in's
//   call by unwinding its frames with the platform's RtlUnwind, which it
//   imports for that one purpose; a watcher of ours on that import notes the
//   exception each time, so a fault that the plug-in handled itself, which
//   never reaches the library's guard, is never noted. Every fault the guard
//   takes in a plug-in call quarantines the plug-in's module, so the host
//   can say so.
// - a fault the library declines, or one on a thread of the plug-in's own:
//   the program's top-level filter, which the library calls before it ends
//   the process (the platform calls it for a fault that nothing handles).
//   It writes the trace's waiting lines and one error line without locks or
//   allocation, and ends the process with EXIT_CRASHED.
#pragma once
#include <windows.h>

#include <string>

// Installs the filter and the watcher; false when the library's import
// cannot be watched (contained faults then go unnamed).
bool watchPluginFaults();
// Forgets the faults the library contained so far: those of the version
// reads of registration are the platform's parser's, not a plug-in's.
void forgetContainedFaults();
// True once the library has contained a fault since the last forget.
bool containedFaultSeen();
// The error line for the first such fault ("the plug-in crashed in NPP_New:
// 0xC0000005 (...) at npcrash.dll+0x1234; npcrash.dll quarantined"); the
// trace's lines of the calls it unwound are finished with it. moduleName is
// the plug-in module's file name; loadEntry, where given, names the export
// that a fault during the module's load ended, which the service thread's
// messages cannot tell. Once the fault is described, it is forgotten.
std::string containedFaultLine(const std::string &moduleName, const std::string &loadEntry = "");

// What the host does when a step does not end within the limit (a
// StepOverrun): names the call that is running, from the trace's view where
// it has one, else from the service thread's messages, else the step;
// writes the trace's lines and one error line; ends the process with EXIT_HUNG.
void reportOverrun(const char *step, DWORD limitSeconds);
