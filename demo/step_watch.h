// A watch over the host program's steps (every stub call, picture, click and
// the teardown), so that a plug-in that never returns ends the run instead
// of leaving it waiting for ever; and the bound on the end of a process
// after a fault. One thread of its own does both: the watched thread may be
// the one that hangs, and the faulting thread may hold any lock.
#pragma once
#include <windows.h>

// What the host does when a step has run longer than the limit, on the
// watch's thread: name what is running, write what it has, end the process.
typedef void (*StepOverrun)(const char *step, DWORD limitSeconds);

// Starts the watch over the calling thread's steps. limitSeconds 0 watches
// no step (the bound after a fault still holds). False when the watch's
// thread cannot be made.
bool startStepWatch(DWORD limitSeconds, StepOverrun overrun);

// Marks a step of the watched thread as begun and ended; a step inside
// another counts as part of it. Steps of other threads are not watched.
// Does nothing while there is no watch.
void stepBegin(const char *name);
void stepEnd();
// The watched thread's outermost step now, or null between steps.
const char *currentStep();

// From a fault's filter: the process is ended with the exit code after the
// time, whatever the caller is then doing. Takes no lock and allocates nothing.
void endProcessWithin(DWORD milliseconds, UINT exitCode);

// Writes "tljvdemo: " and the line to the error stream with one WriteFile:
// no lock, no allocation, for a process that is about to end.
void writeErrorNow(const char *line);
