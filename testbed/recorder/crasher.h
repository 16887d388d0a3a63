// The crashing recorder (nprecord_crash): the recorder with a fault of the
// test's choosing armed in one of its entries or in a window procedure that
// it puts on its child window. Every fault runs in the module's own code.
#pragma once
#include "recorder.h"

enum RecorderCrash {
    CRASH_READ,       // reads through a wild pointer
    CRASH_WRITE,      // writes through a wild pointer
    CRASH_DIVIDE,     // integer division by zero
    CRASH_STACK,      // recurses until the stack overflows
    CRASH_RAISE,      // raises a non-continuable exception of its own
    CRASH_CPP,        // raises the code a C++ runtime's throw raises, uncaught
    CRASH_HANDLED,    // faults and handles it in a handler of its own, then answers as usual
    CRASH_KIND_COUNT,
};

inline const char *recorderCrashName(RecorderCrash kind)
{
    static const char *const names[CRASH_KIND_COUNT] = {"read", "write", "divide", "stack", "raise", "c++",
                                                          "handled"};
    return kind >= 0 && kind < CRASH_KIND_COUNT ? names[kind] : "?";
}

// The exports of the crashing variant.
struct CrasherModule {
    // Arms the fault in the entry: it happens after the call is logged.
    void (*crashAt)(RecorderEntry entry, RecorderCrash kind);
    // From the next NPP_SetWindow on, the child window runs a procedure of
    // the module's that faults in this way when it receives the message.
    void (*crashInWindow)(UINT message, RecorderCrash kind);
    // Messages that procedure has received.
    LONG (*windowMessages)();
};

inline bool crasherModuleOf(HMODULE module, CrasherModule *found)
{
    found->crashAt = recorderExport<void (*)(RecorderEntry, RecorderCrash)>(module, "recorderCrashAt");
    found->crashInWindow = recorderExport<void (*)(UINT, RecorderCrash)>(module, "recorderCrashInWindow");
    found->windowMessages = recorderExport<LONG (*)()>(module, "recorderWindowMessages");
    return found->crashAt && found->crashInWindow && found->windowMessages;
}
