// The faults of the crashing recorder, armed through the recorder's hooks so
// that the entries themselves stay the recorder's.
#include "crasher.h"

#include "guard/guard.h"

// Both volatile: with a constant dividend the compiler divides without a
// division instruction.
static volatile int One = 1;
static volatile int Zero = 0;
static int *volatile WildPointer = reinterpret_cast<int *>(0x10);

#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Never returns: each call takes another frame until the stack runs out.
static int overflow(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return overflow(depth + 1) + frame[0];
}

static void crash(RecorderCrash kind)
{
    switch (kind) {
    case CRASH_READ: {
        volatile int value = *WildPointer;
        (void)value;
        break;
    }
    case CRASH_WRITE:
        *WildPointer = 1;
        break;
    case CRASH_DIVIDE: {
        volatile int value = One / Zero;
        (void)value;
        break;
    }
    case CRASH_STACK:
        overflow(0);
        break;
    case CRASH_RAISE:
        RaiseException(0xE0000001, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        break;
    case CRASH_CPP:
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        break;
    case CRASH_HANDLED:
        // The module's own handler, registered inside the entry, comes first.
        guardCall(guardTakeAll, nullptr, nullptr, [] { *WildPointer = 2; });
        break;
    default:
        break;
    }
}

RECORDER_API void recorderCrashAt(RecorderEntry entry, RecorderCrash kind)
{
    recorderState()->control.hooks[entry] = [kind](RecorderState &, const RecorderCall &) { crash(kind); };
}

static UINT CrashMessage = 0;
static RecorderCrash CrashKind = CRASH_READ;
static WNDPROC ChildProcedure = nullptr;
static volatile LONG WindowMessages = 0;

static LRESULT CALLBACK crashingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    InterlockedIncrement(&WindowMessages);
    if (message == CrashMessage)
        crash(CrashKind);
    return CallWindowProcA(ChildProcedure, window, message, wParam, lParam);
}

RECORDER_API void recorderCrashInWindow(UINT message, RecorderCrash kind)
{
    CrashMessage = message;
    CrashKind = kind;
    recorderState()->control.hooks[REC_SET_WINDOW] = [](RecorderState &, const RecorderCall &call) {
        HWND child = static_cast<HWND>(call.window.window);
        ChildProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(crashingWindowProc)));
    };
}

RECORDER_API LONG recorderWindowMessages() { return WindowMessages; }
