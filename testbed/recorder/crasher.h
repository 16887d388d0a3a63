// The crashing recorder (nprecord_crash): the recorder with a fault of the
// test's choosing armed in one of its entries or in a procedure of its own:
// the procedure it subclasses its child window with, windows it makes itself
// (of its own ANSI class, message-only, of a Unicode class), timer procedures
// and a hook procedure. Every procedure counts its calls, so that a test can
// tell whether the module's code still runs. What an entry is armed with
// runs in that entry, on its thread, in the order it was armed.
#pragma once
#include "recorder.h"

enum RecorderCrash {
    CRASH_READ,        // reads through a wild pointer
    CRASH_WRITE,       // writes through a wild pointer
    CRASH_DIVIDE,      // integer division by zero
    CRASH_STACK,       // recurses until the stack overflows
    CRASH_RAISE,       // raises a non-continuable exception of its own
    CRASH_CPP,         // raises the code a C++ runtime's throw raises, uncaught, without its parameters
    CRASH_HANDLED,     // faults and handles it in a handler of its own, then answers as usual
    CRASH_NULL_CALL,   // calls through a null function pointer
    CRASH_PEB_LOCK,    // GetEnvironmentVariableW into a wild buffer: a fault inside, the PEB lock held
    CRASH_LOADER_LOCK, // GetModuleFileNameW into a wild buffer: a fault inside, the loader lock held
    CRASH_HEAP_LOCK,   // damages freed blocks of the process heap, then allocates: the heap's lock held
    CRASH_CPP_THROW,   // raises the C++ code with the parameters of a throw whose information lies in the module
    CRASH_SYSTEM_READ, // the C runtime's strlen of a wild pointer: a fault inside a system DLL, no lock held
    CRASH_HEAP_LOCKED, // HeapLock of the process heap, then a write through a wild pointer in its own code
    CRASH_HEAP_UNLOCKED, // HeapLock and HeapUnlock of the process heap, then the same write
    CRASH_KIND_COUNT,
};

inline const char *recorderCrashName(RecorderCrash kind)
{
    static const char *const names[CRASH_KIND_COUNT] = {
        "read",      "write",       "divide",    "stack",       "raise",     "c++",
        "handled",   "null call",   "PEB lock",  "loader lock", "heap lock", "c++ throw",
        "system read", "heap locked", "heap unlocked",
    };
    return kind >= 0 && kind < CRASH_KIND_COUNT ? names[kind] : "?";
}

// The module's procedures, each with a count of its calls.
enum CrasherProcedure {
    PROC_CHILD,        // the procedure it subclassed its child window with (the outer one of two)
    PROC_CHILD_INNER,  // the first of two subclasses of the child window
    PROC_OWN_WINDOW,   // a hidden top-level window of an ANSI class of its own
    PROC_MESSAGE_ONLY, // a message-only window (parent HWND_MESSAGE) of an ANSI class of its own
    PROC_UNICODE,      // a hidden top-level window of a Unicode class of its own
    PROC_CHILD_TIMER,  // the TIMERPROC of a timer on the child window
    PROC_THREAD_TIMER, // the TIMERPROC of a thread timer (SetTimer without a window)
    PROC_HOOK,         // a WH_CALLWNDPROC hook procedure on the service thread
    PROC_RUNTIME,      // the handler that a runtime DLL's window procedure calls (runtimeAt)
    PROC_THUNK,        // a window of a class whose procedure is a thunk in memory of no module
    PROC_BUTTON,       // not a procedure: a BUTTON window made in an entry
    PROC_MODAL_LOOP,   // not a procedure: how often a modal loop was entered
    PROC_COUNT,
};

// What an entry makes, as bits; the timers run every timerMs milliseconds.
enum CrasherMakes {
    MAKE_OWN_WINDOW = 1,
    MAKE_MESSAGE_ONLY = 2,
    MAKE_UNICODE_WINDOW = 4,
    MAKE_CHILD_TIMER = 8,    // NPP_SetWindow only: a timer with a TIMERPROC on the child window
    MAKE_THREAD_TIMER = 16,
    MAKE_WINDOW_TIMERS = 32, // a window timer (no TIMERPROC) on each window made, so its procedure gets WM_TIMER
    MAKE_HOOK = 64,          // PROC_HOOK, and a WH_GETMESSAGE hook that notes the child timer's WM_TIMER
    MAKE_THUNK_WINDOW = 128, // PROC_THUNK
    MAKE_BUTTON = 256,       // PROC_BUTTON
};

// How the child window is subclassed: in NPP_SetWindow, and for the second
// of two in NPP_NewStream, after the library has had the window back.
enum CrasherSubclass {
    SUBCLASS_ANSI,    // SetWindowLongPtrA, forwarding with CallWindowProcA
    SUBCLASS_UNICODE, // SetWindowLongPtrW, forwarding with CallWindowProcW
    SUBCLASS_TWICE,   // SUBCLASS_ANSI, then once more over its own
};

// What NPP_Destroy (or NP_Shutdown, or DllMain) does with the procedures it put on the child window.
enum CrasherRestore {
    RESTORE_NEVER,   // leaves them, as many plug-ins do
    RESTORE_IF_MINE, // puts the old one back only where the window still runs its own
    RESTORE_ALWAYS,  // puts the old one back whatever the window runs now
    RESTORE_IF_MINE_AT_SHUTDOWN, // RESTORE_IF_MINE, in NP_Shutdown (on the Java thread) instead
    RESTORE_IF_MINE_AT_DETACH,   // RESTORE_IF_MINE, in DllMain as the module's last load goes
};

// The exports of the crashing variant.
struct CrasherModule {
    // Arms the fault in the entry: it happens after the call is logged.
    void (*crashAt)(RecorderEntry entry, RecorderCrash kind);
    // From the next NPP_SetWindow on, the child window runs a procedure of
    // the module's (PROC_CHILD) that faults in this way when it receives
    // the message.
    void (*crashInWindow)(UINT message, RecorderCrash kind);
    // Calls of PROC_CHILD.
    LONG (*windowMessages)();
    // The procedure faults once, at the first call for the message (timer
    // procedures: WM_TIMER; the hook: the message it is called for).
    void (*crashInProcedure)(CrasherProcedure procedure, UINT message, RecorderCrash kind);
    // The entry makes the windows, timers and hooks named by makes.
    void (*makeAt)(RecorderEntry entry, unsigned makes, UINT timerMs);
    // The child window is subclassed, and given back in NPP_Destroy.
    void (*subclassChild)(CrasherSubclass how, CrasherRestore restore);
    // The entry runs a modal loop that retrieves and dispatches every
    // message for milliseconds, as a message box does.
    void (*modalLoopAt)(RecorderEntry entry, UINT milliseconds);
    // The entry shows a status message through the host table (NPN_Status).
    void (*statusAt)(RecorderEntry entry);
    // Calls of a procedure so far.
    LONG (*calls)(CrasherProcedure procedure);
    // The window a procedure runs for (PROC_CHILD: the child window), or null.
    HWND (*windowOf)(CrasherProcedure procedure);
    // The last text that the Unicode subclass got with WM_SETTEXT.
    void (*unicodeText)(WCHAR *text, int size);
    // The window is subclassed with PROC_CHILD now, by the calling thread.
    void (*subclassWindow)(HWND window);
    // The entry sends the message to the window of PROC_CHILD, after what
    // was armed before.
    void (*sendAt)(RecorderEntry entry, UINT message);
    // The entry loads the DLL at the path (its first load maps it) and calls
    // its export, a WINAPI function without arguments; what it answered is
    // kept, in the order of the calls.
    void (*companionAt)(RecorderEntry entry, const char *path, const char *function);
    void *(*companionResult)(int index);
    // The entry loads the DLL at the path (the companion) and has it make a
    // runtime window whose procedure calls PROC_RUNTIME for every message.
    void (*runtimeAt)(RecorderEntry entry, const char *path);
    // The lParam of the last WM_TIMER of the child timer that GetMessage
    // returned on the service thread, and the address of its TIMERPROC.
    void (*timerMessage)(LPARAM *lParam, void **procedure);
    // The entry overflows its stack in a layout of the test's choosing:
    // frames of frameBytes each (2600 to 3900 in steps of 100), taken whole
    // and written first at their lowest address, the first of them ending
    // some depthBytes above the stack's lowest address.
    void (*overflowAt)(RecorderEntry entry, UINT frameBytes, UINT depthBytes);
    // Every call of the entry makes a window of each of its own kinds (ANSI,
    // message-only, Unicode), subclasses each twice, sends each a message,
    // sets a thread timer that kills itself when it first fires, and
    // destroys the windows again before the entry answers: the turnover of
    // windows and timers of a plug-in that animates, for load runs.
    void (*churnAt)(RecorderEntry entry);
    // Windows made and destroyed by the churn so far, and windows of its
    // that answered a message wrongly.
    LONG (*churned)(LONG *wrongAnswers);
};

inline bool crasherModuleOf(HMODULE module, CrasherModule *found)
{
    found->crashAt = recorderExport<void (*)(RecorderEntry, RecorderCrash)>(module, "recorderCrashAt");
    found->crashInWindow = recorderExport<void (*)(UINT, RecorderCrash)>(module, "recorderCrashInWindow");
    found->windowMessages = recorderExport<LONG (*)()>(module, "recorderWindowMessages");
    found->crashInProcedure =
        recorderExport<void (*)(CrasherProcedure, UINT, RecorderCrash)>(module, "recorderCrashInProcedure");
    found->makeAt = recorderExport<void (*)(RecorderEntry, unsigned, UINT)>(module, "recorderMakeAt");
    found->subclassChild = recorderExport<void (*)(CrasherSubclass, CrasherRestore)>(module, "recorderSubclassChild");
    found->modalLoopAt = recorderExport<void (*)(RecorderEntry, UINT)>(module, "recorderModalLoopAt");
    found->statusAt = recorderExport<void (*)(RecorderEntry)>(module, "recorderStatusAt");
    found->calls = recorderExport<LONG (*)(CrasherProcedure)>(module, "recorderCalls");
    found->windowOf = recorderExport<HWND (*)(CrasherProcedure)>(module, "recorderWindowOf");
    found->unicodeText = recorderExport<void (*)(WCHAR *, int)>(module, "recorderUnicodeText");
    found->timerMessage = recorderExport<void (*)(LPARAM *, void **)>(module, "recorderTimerMessage");
    found->subclassWindow = recorderExport<void (*)(HWND)>(module, "recorderSubclassWindow");
    found->sendAt = recorderExport<void (*)(RecorderEntry, UINT)>(module, "recorderSendAt");
    found->companionAt = recorderExport<void (*)(RecorderEntry, const char *, const char *)>(module, "recorderCompanionAt");
    found->companionResult = recorderExport<void *(*)(int)>(module, "recorderCompanionResult");
    found->runtimeAt = recorderExport<void (*)(RecorderEntry, const char *)>(module, "recorderRuntimeAt");
    found->overflowAt = recorderExport<void (*)(RecorderEntry, UINT, UINT)>(module, "recorderOverflowAt");
    found->churnAt = recorderExport<void (*)(RecorderEntry)>(module, "recorderChurnAt");
    found->churned = recorderExport<LONG (*)(LONG *)>(module, "recorderChurned");
    return found->crashAt && found->crashInWindow && found->windowMessages && found->crashInProcedure &&
           found->makeAt && found->subclassChild && found->modalLoopAt && found->statusAt && found->calls &&
           found->windowOf && found->unicodeText && found->timerMessage && found->subclassWindow && found->sendAt &&
           found->companionAt && found->companionResult && found->runtimeAt && found->overflowAt &&
           found->churnAt && found->churned;
}
