// The faults of the crashing recorder and the procedures it runs them in,
// armed through the recorder's hooks so that the entries themselves stay the
// recorder's.
#include "crasher.h"

#include <malloc.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "guard/guard.h"

// Both volatile: with a constant dividend the compiler divides without a
// division instruction.
static volatile int One = 1;
static volatile int Zero = 0;
static int *volatile WildPointer = reinterpret_cast<int *>(0x10);
static WCHAR *volatile WildText = reinterpret_cast<WCHAR *>(0x10);
static void (*volatile NullFunction)() = nullptr;
// Called through a pointer, so that the compiler cannot put the runtime's
// strlen inline: the fault lies in the runtime's DLL.
static size_t (*volatile RuntimeStrlen)(const char *) = strlen;

#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Never returns: each call takes another frame until the stack runs out.
static int overflow(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return overflow(depth + 1) + frame[0];
}

// The same with frames of a fixed size of local arrays, below the size at
// which the compiler probes the stack: the frame is taken whole, then first
// written at its lowest address.
// Never inlined into itself, which would make one frame of many and probe it.
template <unsigned Bytes> __attribute__((noipa)) static int overflowBy(int depth)
{
    volatile char frame[Bytes];
    frame[0] = static_cast<char>(depth);
    return overflowBy<Bytes>(depth + 1) + frame[0];
}

// The frame sizes offered: 2600 to 3900 bytes in steps of 100.
static int (*const FixedFrames[])(int) = {
    overflowBy<2600>, overflowBy<2700>, overflowBy<2800>, overflowBy<2900>, overflowBy<3000>,
    overflowBy<3100>, overflowBy<3200>, overflowBy<3300>, overflowBy<3400>, overflowBy<3500>,
    overflowBy<3600>, overflowBy<3700>, overflowBy<3800>, overflowBy<3900>,
};

// The layout is fixed against the stack's lowest address, not against where
// the entry was called, so that it stays the same whatever frames lie above.
static void overflowFrom(UINT frameBytes, UINT depthBytes)
{
    UINT index = (frameBytes - 2600) / 100;
    MEMORY_BASIC_INFORMATION stack = {};
    if (frameBytes < 2600 || frameBytes % 100 || index >= sizeof FixedFrames / sizeof FixedFrames[0] ||
        VirtualQuery(&stack, &stack, sizeof stack) != sizeof stack)
        return;
    uintptr_t here = reinterpret_cast<uintptr_t>(&stack);
    uintptr_t start = reinterpret_cast<uintptr_t>(stack.AllocationBase) + depthBytes;
    // The frames below this one take a few dozen bytes more on the way.
    volatile char *pad = here > start ? static_cast<volatile char *>(alloca(here - start)) : nullptr;
    if (pad)
        pad[0] = 0;
    FixedFrames[index](0);
}

// Blocks of the process heap, freed and then written to as a plug-in with a
// stale pointer does: the heap's own links in them are lost, and the next
// allocations follow wild links while the heap's lock is held.
static void damageFreedHeapBlocks()
{
    HANDLE heap = GetProcessHeap();
    void *blocks[32];
    for (void *&block : blocks)
        block = HeapAlloc(heap, 0, 48);
    for (void *block : blocks)
        HeapFree(heap, 0, block);
    for (void *block : blocks)
        if (block)
            memset(block, 0x10, 16);
    for (SIZE_T size : {48, 40, 32, 24, 16, 64, 96, 200, 1000, 4000})
        for (int i = 0; i < 8; i++)
            HeapAlloc(heap, 0, size);
}

// What MSVC's throw hands the runtime: a magic word, the thrown object and
// its throw information, which lies in the thrower's image.
static int ThrownObject = 19;
static const DWORD ThrowInformation[4] = {0, 0, 0, 0};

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
    case CRASH_NULL_CALL:
        NullFunction();
        break;
    case CRASH_PEB_LOCK:
        GetEnvironmentVariableW(L"PATH", WildText, 32767);
        break;
    case CRASH_LOADER_LOCK:
        GetModuleFileNameW(nullptr, WildText, 100);
        break;
    case CRASH_HEAP_LOCK:
        damageFreedHeapBlocks();
        break;
    case CRASH_SYSTEM_READ: {
        volatile size_t length = RuntimeStrlen(reinterpret_cast<const char *>(WildPointer));
        (void)length;
        break;
    }
    case CRASH_HEAP_LOCKED:
        HeapLock(GetProcessHeap());
        *WildPointer = 3;
        break;
    case CRASH_HEAP_UNLOCKED:
        HeapLock(GetProcessHeap());
        HeapUnlock(GetProcessHeap());
        *WildPointer = 3;
        break;
    case CRASH_CPP_THROW: {
        const ULONG_PTR throwParameters[3] = {0x19930520, reinterpret_cast<ULONG_PTR>(&ThrownObject),
                                              reinterpret_cast<ULONG_PTR>(ThrowInformation)};
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, throwParameters);
        break;
    }
    default:
        break;
    }
}

// Adds an action to the entry's hook, after what it holds already;
// recorderReset clears them all.
void addEntryAction(RecorderEntry entry, RecorderHook action)
{
    RecorderHook earlier = recorderState()->control.hooks[entry];
    recorderState()->control.hooks[entry] = [earlier, action](RecorderState &state, const RecorderCall &call) {
        if (earlier)
            earlier(state, call);
        action(state, call);
    };
}

RECORDER_API void recorderCrashAt(RecorderEntry entry, RecorderCrash kind)
{
    addEntryAction(entry, [kind](RecorderState &, const RecorderCall &) { crash(kind); });
}

RECORDER_API void recorderOverflowAt(RecorderEntry entry, UINT frameBytes, UINT depthBytes)
{
    addEntryAction(entry, [frameBytes, depthBytes](RecorderState &, const RecorderCall &) {
        overflowFrom(frameBytes, depthBytes);
    });
}

// The procedures' counts and windows, and the fault each is armed with.
static volatile LONG Calls[PROC_COUNT];
static HWND Windows[PROC_COUNT];
struct ArmedFault {
    volatile LONG armed;
    UINT message;
    RecorderCrash kind;
};
static ArmedFault Faults[PROC_COUNT];

// Counts the call, and faults once when armed for the message.
static void procedureCalled(CrasherProcedure procedure, UINT message)
{
    InterlockedIncrement(&Calls[procedure]);
    ArmedFault &fault = Faults[procedure];
    if (fault.message == message && InterlockedExchange(&fault.armed, 0))
        crash(fault.kind);
}

RECORDER_API void recorderCrashInProcedure(CrasherProcedure procedure, UINT message, RecorderCrash kind)
{
    Faults[procedure].message = message;
    Faults[procedure].kind = kind;
    InterlockedExchange(&Faults[procedure].armed, 1);
}

RECORDER_API LONG recorderCalls(CrasherProcedure procedure) { return Calls[procedure]; }
RECORDER_API HWND recorderWindowOf(CrasherProcedure procedure) { return Windows[procedure]; }

// The child window's subclasses: the procedures they replaced.
static WNDPROC ChildOuterNext = nullptr;
static WNDPROC ChildInnerNext = nullptr;
static CrasherSubclass ChildSubclass = SUBCLASS_ANSI;
static WCHAR UnicodeText[64];

static LRESULT CALLBACK childProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_CHILD, message);
    return CallWindowProcA(ChildOuterNext, window, message, wParam, lParam);
}

static LRESULT CALLBACK childInnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_CHILD_INNER, message);
    return CallWindowProcA(ChildInnerNext, window, message, wParam, lParam);
}

static LRESULT CALLBACK childUnicodeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_CHILD, message);
    if (message == WM_SETTEXT && lParam)
        lstrcpynW(UnicodeText, reinterpret_cast<const WCHAR *>(lParam), 64);
    return CallWindowProcW(ChildOuterNext, window, message, wParam, lParam);
}

RECORDER_API void recorderUnicodeText(WCHAR *text, int size) { lstrcpynW(text, UnicodeText, size); }

static WNDPROC subclassA(HWND window, WNDPROC procedure)
{
    return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

static bool DetachRestore = false;

// Puts the procedures that the subclass replaced back on the child, the
// outer one first; with RESTORE_IF_MINE only while the window still runs
// the module's own.
static void giveBackChild(CrasherRestore restore)
{
    HWND child = Windows[PROC_CHILD];
    if (!child)
        return;
    bool unicode = ChildSubclass == SUBCLASS_UNICODE;
    struct Level {
        WNDPROC mine;
        WNDPROC next;
    } levels[2] = {{unicode ? childUnicodeProcedure : childProcedure, ChildOuterNext},
                   {childInnerProcedure, ChildInnerNext}};
    for (const Level &level : levels) {
        if (!level.next)
            continue;
        LONG_PTR now = unicode ? GetWindowLongPtrW(child, GWLP_WNDPROC) : GetWindowLongPtrA(child, GWLP_WNDPROC);
        if (restore != RESTORE_ALWAYS && now != reinterpret_cast<LONG_PTR>(level.mine))
            return;
        if (unicode)
            SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(level.next));
        else
            SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(level.next));
    }
}

RECORDER_API void recorderSubclassChild(CrasherSubclass how, CrasherRestore restore)
{
    ChildSubclass = how;
    addEntryAction(REC_SET_WINDOW, [how](RecorderState &, const RecorderCall &call) {
        HWND child = static_cast<HWND>(call.window.window);
        Windows[PROC_CHILD] = child;
        if (how == SUBCLASS_UNICODE)
            ChildOuterNext = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(childUnicodeProcedure)));
        else if (how == SUBCLASS_TWICE)
            ChildInnerNext = subclassA(child, childInnerProcedure);
        else
            ChildOuterNext = subclassA(child, childProcedure);
    });
    if (how == SUBCLASS_TWICE)
        addEntryAction(REC_NEW_STREAM, [](RecorderState &, const RecorderCall &) {
            if (!ChildOuterNext && Windows[PROC_CHILD])
                ChildOuterNext = subclassA(Windows[PROC_CHILD], childProcedure);
        });
    DetachRestore = restore == RESTORE_IF_MINE_AT_DETACH;
    if (restore == RESTORE_NEVER || DetachRestore)
        return;
    RecorderEntry where = restore == RESTORE_IF_MINE_AT_SHUTDOWN ? REC_SHUTDOWN : REC_DESTROY;
    addEntryAction(where, [restore](RecorderState &, const RecorderCall &) { giveBackChild(restore); });
}

// A module that tidies up as it is unloaded: DllMain, on the thread that
// freed the last load and under the loader's lock. Not when the process
// ends (reserved non-null): the windows go with it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved && DetachRestore)
        giveBackChild(RESTORE_IF_MINE);
    return TRUE;
}

RECORDER_API void recorderSubclassWindow(HWND window)
{
    Windows[PROC_CHILD] = window;
    ChildOuterNext = subclassA(window, childProcedure);
}

RECORDER_API void recorderSendAt(RecorderEntry entry, UINT message)
{
    addEntryAction(entry, [message](RecorderState &, const RecorderCall &) {
        if (Windows[PROC_CHILD])
            SendMessageA(Windows[PROC_CHILD], message, 0, 0);
    });
}

// What the companion DLL's exports answered, in the order they were called.
static void *CompanionResults[8];
static volatile LONG CompanionCallsMade = 0;

RECORDER_API void recorderCompanionAt(RecorderEntry entry, const char *path, const char *function)
{
    std::string dll(path), name(function);
    addEntryAction(entry, [dll, name](RecorderState &, const RecorderCall &) {
        HMODULE companion = LoadLibraryA(dll.c_str());
        auto call = reinterpret_cast<void *(WINAPI *)()>(
            reinterpret_cast<void *>(companion ? GetProcAddress(companion, name.c_str()) : nullptr));
        LONG index = InterlockedIncrement(&CompanionCallsMade) - 1;
        void *result = call ? call() : nullptr;
        if (index < 8)
            CompanionResults[index] = result;
    });
}

static void WINAPI runtimeHandler(HWND, UINT message) { procedureCalled(PROC_RUNTIME, message); }

RECORDER_API void recorderRuntimeAt(RecorderEntry entry, const char *path)
{
    std::string dll(path);
    addEntryAction(entry, [dll](RecorderState &, const RecorderCall &) {
        HMODULE companion = LoadLibraryA(dll.c_str());
        auto make = reinterpret_cast<HWND(WINAPI *)(void(WINAPI *)(HWND, UINT))>(
            reinterpret_cast<void *>(companion ? GetProcAddress(companion, "companionMakeRuntimeWindow") : nullptr));
        if (make)
            Windows[PROC_RUNTIME] = make(runtimeHandler);
    });
}

RECORDER_API void *recorderCompanionResult(int index) { return index >= 0 && index < 8 ? CompanionResults[index] : nullptr; }

RECORDER_API void recorderCrashInWindow(UINT message, RecorderCrash kind)
{
    recorderCrashInProcedure(PROC_CHILD, message, kind);
    recorderSubclassChild(SUBCLASS_ANSI, RESTORE_NEVER);
}

RECORDER_API LONG recorderWindowMessages() { return Calls[PROC_CHILD]; }

// The procedures of the windows the module makes itself.
static LRESULT CALLBACK ownWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_OWN_WINDOW, message);
    return DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT CALLBACK messageOnlyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_MESSAGE_ONLY, message);
    return DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT CALLBACK unicodeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_UNICODE, message);
    return DefWindowProcW(window, message, wParam, lParam);
}

static LRESULT CALLBACK thunkTarget(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedureCalled(PROC_THUNK, message);
    return DefWindowProcA(window, message, wParam, lParam);
}

// mov eax, thunkTarget; jmp eax: in memory of no module, as the template
// libraries made their window procedures.
static WNDPROC makeThunk()
{
    static unsigned char *code = nullptr;
    if (!code) {
        code = static_cast<unsigned char *>(VirtualAlloc(nullptr, 16, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (!code)
            return nullptr;
        uintptr_t target = reinterpret_cast<uintptr_t>(thunkTarget);
        code[0] = 0xB8;
        memcpy(code + 1, &target, 4);
        code[5] = 0xFF;
        code[6] = 0xE0;
        FlushInstructionCache(GetCurrentProcess(), code, 7);
    }
    return reinterpret_cast<WNDPROC>(code);
}

static void CALLBACK childTimerProcedure(HWND, UINT message, UINT_PTR, DWORD)
{
    procedureCalled(PROC_CHILD_TIMER, message);
}

static void CALLBACK threadTimerProcedure(HWND, UINT message, UINT_PTR, DWORD)
{
    procedureCalled(PROC_THREAD_TIMER, message);
}

static HHOOK CallHook = nullptr;
static HHOOK MessageHook = nullptr;
static const UINT_PTR ChildTimerId = 0x7419;
static volatile LPARAM ChildTimerParam = 0;

static LRESULT CALLBACK callHookProcedure(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && lParam)
        procedureCalled(PROC_HOOK, reinterpret_cast<const CWPSTRUCT *>(lParam)->message);
    return CallNextHookEx(CallHook, code, wParam, lParam);
}

static LRESULT CALLBACK messageHookProcedure(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG *message = reinterpret_cast<const MSG *>(lParam);
    if (code == HC_ACTION && message && message->message == WM_TIMER && message->wParam == ChildTimerId &&
        message->hwnd == Windows[PROC_CHILD_TIMER])
        ChildTimerParam = message->lParam;
    return CallNextHookEx(MessageHook, code, wParam, lParam);
}

RECORDER_API void recorderTimerMessage(LPARAM *lParam, void **procedure)
{
    *lParam = ChildTimerParam;
    *procedure = reinterpret_cast<void *>(childTimerProcedure);
}

// This module's handle, found from an address in its code.
static HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(thisModule), &module);
    return module;
}

// Registers the module's class once; true when it is there.
static bool ownClass(const char *name, WNDPROC procedure)
{
    HINSTANCE module = thisModule();
    WNDCLASSA found;
    if (GetClassInfoA(module, name, &found))
        return true;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = name;
    return RegisterClassA(&windowClass) != 0;
}

static bool ownUnicodeClass()
{
    HINSTANCE module = thisModule();
    WNDCLASSW found;
    if (GetClassInfoW(module, L"RecorderUnicodeWindow", &found))
        return true;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = unicodeWindowProcedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = L"RecorderUnicodeWindow";
    return RegisterClassW(&windowClass) != 0;
}

static void makeWindowTimer(CrasherProcedure procedure, unsigned makes, UINT timerMs)
{
    if ((makes & MAKE_WINDOW_TIMERS) && Windows[procedure])
        SetTimer(Windows[procedure], 1, timerMs, nullptr);
}

static void make(unsigned makes, UINT timerMs, const RecorderCall &call)
{
    HINSTANCE module = thisModule();
    // Each window is noted before it is made, so that a fault during its
    // creation leaves no doubt which window it was.
    if ((makes & MAKE_OWN_WINDOW) && ownClass("RecorderOwnWindow", ownWindowProcedure)) {
        Windows[PROC_OWN_WINDOW] = CreateWindowExA(0, "RecorderOwnWindow", "own", WS_OVERLAPPED, 0, 0, 50, 50,
                                                   nullptr, nullptr, module, nullptr);
        makeWindowTimer(PROC_OWN_WINDOW, makes, timerMs);
    }
    if ((makes & MAKE_MESSAGE_ONLY) && ownClass("RecorderMessageWindow", messageOnlyProcedure)) {
        Windows[PROC_MESSAGE_ONLY] = CreateWindowExA(0, "RecorderMessageWindow", "message only", 0, 0, 0, 0, 0,
                                                     HWND_MESSAGE, nullptr, module, nullptr);
        makeWindowTimer(PROC_MESSAGE_ONLY, makes, timerMs);
    }
    if ((makes & MAKE_UNICODE_WINDOW) && ownUnicodeClass()) {
        Windows[PROC_UNICODE] = CreateWindowExW(0, L"RecorderUnicodeWindow", L"unicode", WS_OVERLAPPED, 0, 0, 50,
                                                50, nullptr, nullptr, module, nullptr);
        makeWindowTimer(PROC_UNICODE, makes, timerMs);
    }
    if ((makes & MAKE_THUNK_WINDOW) && makeThunk() && ownClass("RecorderThunkWindow", makeThunk()))
        Windows[PROC_THUNK] = CreateWindowExA(0, "RecorderThunkWindow", "thunk", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                              nullptr, module, nullptr);
    if (makes & MAKE_BUTTON)
        Windows[PROC_BUTTON] =
            CreateWindowExA(0, "BUTTON", "button", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    if ((makes & MAKE_HOOK) && !CallHook) {
        CallHook = SetWindowsHookExA(WH_CALLWNDPROC, callHookProcedure, nullptr, GetCurrentThreadId());
        MessageHook = SetWindowsHookExA(WH_GETMESSAGE, messageHookProcedure, nullptr, GetCurrentThreadId());
    }
    if ((makes & MAKE_CHILD_TIMER) && call.entry == REC_SET_WINDOW) {
        Windows[PROC_CHILD_TIMER] = static_cast<HWND>(call.window.window);
        SetTimer(Windows[PROC_CHILD_TIMER], ChildTimerId, timerMs, childTimerProcedure);
    }
    if (makes & MAKE_THREAD_TIMER)
        SetTimer(nullptr, 0, timerMs, threadTimerProcedure);
}

RECORDER_API void recorderMakeAt(RecorderEntry entry, unsigned makes, UINT timerMs)
{
    addEntryAction(entry, [makes, timerMs](RecorderState &, const RecorderCall &call) { make(makes, timerMs, call); });
}

RECORDER_API void recorderModalLoopAt(RecorderEntry entry, UINT milliseconds)
{
    addEntryAction(entry, [milliseconds](RecorderState &, const RecorderCall &) {
        InterlockedIncrement(&Calls[PROC_MODAL_LOOP]);
        DWORD start = GetTickCount();
        for (DWORD spent = 0; spent < milliseconds; spent = GetTickCount() - start) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - spent, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
        }
    });
}

RECORDER_API void recorderStatusAt(RecorderEntry entry)
{
    addEntryAction(entry, [](RecorderState &state, const RecorderCall &call) {
        if (state.host && state.host->status)
            state.host->status(call.instance, "from the plug-in");
    });
}

// The churn: windows of the module's own made, subclassed twice, messaged
// and destroyed within one entry, and thread timers that kill themselves.
// Each window keeps the procedures its subclasses replaced in its own extra
// words, since the library's wrapper below them differs from window to
// window.
static const UINT ChurnQuestion = WM_APP + 7;
static const int ChurnInnerNext = 0;
static const int ChurnOuterNext = sizeof(LONG_PTR);
static const LONG ChurnTimerLimit = 64;
static volatile LONG Churned = 0;
static volatile LONG ChurnWrongAnswers = 0;
static volatile LONG ChurnTimers = 0;

// The class procedure answers the question with its argument plus one.
static LRESULT CALLBACK churnClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ChurnQuestion)
        return static_cast<LRESULT>(wParam + 1);
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                   : DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT forwardChurn(int slot, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsWindowUnicode(window))
        return CallWindowProcW(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, slot)), window, message, wParam,
                               lParam);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, slot)), window, message, wParam,
                           lParam);
}

static LRESULT CALLBACK churnInnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return forwardChurn(ChurnInnerNext, window, message, wParam, lParam);
}

static LRESULT CALLBACK churnOuterProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return forwardChurn(ChurnOuterNext, window, message, wParam, lParam);
}

static void CALLBACK churnTimerProcedure(HWND, UINT, UINT_PTR timer, DWORD)
{
    if (KillTimer(nullptr, timer))
        InterlockedDecrement(&ChurnTimers);
}

static bool churnClasses()
{
    static volatile LONG registered = 0;
    if (registered)
        return true;
    HINSTANCE module = thisModule();
    WNDCLASSA ansi = {};
    ansi.lpfnWndProc = churnClassProcedure;
    ansi.cbWndExtra = 2 * sizeof(LONG_PTR);
    ansi.hInstance = module;
    ansi.lpszClassName = "RecorderChurnWindow";
    WNDCLASSW unicode = {};
    unicode.lpfnWndProc = churnClassProcedure;
    unicode.cbWndExtra = 2 * sizeof(LONG_PTR);
    unicode.hInstance = module;
    unicode.lpszClassName = L"RecorderChurnUnicode";
    WNDCLASSA foundA;
    WNDCLASSW foundW;
    bool ok = (GetClassInfoA(module, ansi.lpszClassName, &foundA) || RegisterClassA(&ansi)) &&
              (GetClassInfoW(module, unicode.lpszClassName, &foundW) || RegisterClassW(&unicode));
    if (ok)
        InterlockedExchange(&registered, 1);
    return ok;
}

// A window word set with the window's own character set; the old value.
static LONG_PTR setChurnLong(HWND window, bool unicode, int index, LONG_PTR value)
{
    return unicode ? SetWindowLongPtrW(window, index, value) : SetWindowLongPtrA(window, index, value);
}

// Subclasses the window twice, asks it the question and sets and reads its
// text, with the window's own character set.
static void churnWindow(HWND window)
{
    if (!window) {
        InterlockedIncrement(&ChurnWrongAnswers);
        return;
    }
    bool unicode = IsWindowUnicode(window) != 0;
    setChurnLong(window, unicode, ChurnInnerNext,
                 setChurnLong(window, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(churnInnerProcedure)));
    setChurnLong(window, unicode, ChurnOuterNext,
                 setChurnLong(window, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(churnOuterProcedure)));
    bool right = false;
    if (unicode) {
        WCHAR text[32];
        right = SendMessageW(window, ChurnQuestion, 41, 0) == 42 &&
                SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"churned window")) &&
                GetWindowTextW(window, text, 32) == 14;
    } else {
        char text[32];
        right = SendMessageA(window, ChurnQuestion, 41, 0) == 42 &&
                SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("churned window")) &&
                GetWindowTextA(window, text, 32) == 14;
    }
    if (!right)
        InterlockedIncrement(&ChurnWrongAnswers);
    if (DestroyWindow(window))
        InterlockedIncrement(&Churned);
    else
        InterlockedIncrement(&ChurnWrongAnswers);
}

static void churn()
{
    if (!churnClasses()) {
        InterlockedIncrement(&ChurnWrongAnswers);
        return;
    }
    HINSTANCE module = thisModule();
    churnWindow(CreateWindowExA(0, "RecorderChurnWindow", "churn", WS_OVERLAPPED, 0, 0, 40, 30, nullptr, nullptr,
                                module, nullptr));
    churnWindow(CreateWindowExA(0, "RecorderChurnWindow", "churn", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                                nullptr));
    churnWindow(CreateWindowExW(0, L"RecorderChurnUnicode", L"churn", WS_OVERLAPPED, 0, 0, 40, 30, nullptr, nullptr,
                                module, nullptr));
    // Timers that have not fired yet are not added to without bound.
    if (ChurnTimers < ChurnTimerLimit && SetTimer(nullptr, 0, 1, churnTimerProcedure))
        InterlockedIncrement(&ChurnTimers);
}

RECORDER_API void recorderChurnAt(RecorderEntry entry)
{
    addEntryAction(entry, [](RecorderState &, const RecorderCall &) { churn(); });
}

RECORDER_API LONG recorderChurned(LONG *wrongAnswers)
{
    if (wrongAnswers)
        *wrongAnswers = ChurnWrongAnswers;
    return Churned;
}
