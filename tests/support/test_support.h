// Shared pieces of the test programs: the service thread, the Java objects of
// talv.plugin, and the count of live allocations; the folder helpers come
// from the test bed (folders.h).
#pragma once
#include <windows.h>
#include <stdint.h>

#include <string>

#include "binding/java_runtime.h"
#include "folders.h"
#include "javai.h"

// A thread that runs nativeInitialize and then the message loop of
// nativeHandleEvents, as the Java side's dedicated service thread does.
struct ServiceThread {
    HANDLE thread;
    DWORD id;
    HWND window;          // the ServiceWindow its nativeInitialize made
    int32_t initialized;  // what nativeInitialize returned
    int32_t handledEvents; // what nativeHandleEvents returned, once it has
};
// With stackReserve, the thread's stack reserves that many bytes (the
// platform may round it up); 0 takes the program's default.
ServiceThread *startServiceThread(SIZE_T stackReserve = 0);
// Posts a quit message, waits for the loop to end and releases the thread.
void stopServiceThread(ServiceThread *service);

// Java objects of talv.plugin with room for every field the library uses.
JavaHandle *newTLPlugin();
JavaHandle *newTLStream();
JavaHandle *newTLFile(const char *path);

// Blocks the library has taken from the standard allocator and not released;
// counted only for code linked into the test program.
int32_t liveAllocations();
// Makes the Nth allocation from now fail (1 is the next one); 0 turns it off,
// in either mode.
void failAllocation(int32_t nth);
// Makes the Nth allocation from now and every one after it fail.
void failAllocationsFrom(int32_t nth);
// Allocations made since the counter was last reset.
int32_t allocationsSinceReset();
void resetAllocationCounter();
// While on, every block released is first filled with FreedByte, so that a
// read through a stale pointer finds garbage instead of the old contents.
const unsigned char FreedByte = 0xDD;
void poisonFreedBlocks(bool on);

// A new file for writing whose handle a started program inherits;
// INVALID_HANDLE_VALUE when it cannot be made.
HANDLE inheritableOutputFile(const std::string &path);
// Starts program (a full path) with the arguments, its standard output and
// error going to the inheritable handles, in the folder (null: the current
// one); the process's handle, or null when it did not start.
HANDLE startProgram(const std::string &program, const std::string &arguments, HANDLE out, HANDLE err,
                    const char *folder);
