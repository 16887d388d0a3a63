// The process-wide locks that plug-in code holds through an API the library
// intercepts (HeapLock), counted per thread, so that the fault filter can
// decline a fault while one is held: unwinding it would leave the lock held
// and every other thread's allocation waiting for ever.
#pragma once
#include <windows.h>

// A heap lock taken or given back by plug-in code on the calling thread.
void noteHeapLocked();
void noteHeapUnlocked();
// True while plug-in code on the calling thread holds a heap lock it took.
// Reads a thread slot only: safe inside a fault filter.
bool holdsPluginHeapLock();
