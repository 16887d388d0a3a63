// The loop's watch: window wrapping on the service thread and plug-in timer
// procedures called under the guard.
#include "guard/loop_watch.h"

#include "guard/guard.h"
#include "guard/plugin_calls.h"
#include "guard/plugin_modules.h"
#include "guard/stack_guard.h"

/* startLoopWatch */
void startLoopWatch(LoopWatch *watch)
{
    // Message-only windows of a system class: nobody sends them anything,
    // and their procedure is only ever swapped for a moment. Made before the
    // hook, which need not watch them.
    watch->ansiProbe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    watch->unicodeProbe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    watchThreadWindows(&watch->windows);
    // Left in place when the loop ends: the room serves the thread's later
    // overflows too, and a guarantee cannot be lowered.
    giveStackOverflowRoom();
}

/* endLoopWatch */
void endLoopWatch(LoopWatch *watch)
{
    // Failures change nothing: the thread's windows and hooks go with it.
    if (watch->ansiProbe)
        DestroyWindow(watch->ansiProbe);
    if (watch->unicodeProbe)
        DestroyWindow(watch->unicodeProbe);
    stopWatchingThreadWindows(&watch->windows);
    *watch = {};
}

static bool isMappedCode(const void *address)
{
    MEMORY_BASIC_INFORMATION region;
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return address && VirtualQuery(address, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
           (region.Protect & executable) && !(region.Protect & PAGE_GUARD);
}

// The value read back from a probe window given `value` as its procedure.
static LONG_PTR throughProbe(HWND probe, bool unicode, LONG_PTR value)
{
    if (!probe)
        return 0;
    LONG_PTR own = unicode ? SetWindowLongPtrW(probe, GWLP_WNDPROC, value) : SetWindowLongPtrA(probe, GWLP_WNDPROC, value);
    LONG_PTR read = unicode ? GetWindowLongPtrW(probe, GWLP_WNDPROC) : GetWindowLongPtrA(probe, GWLP_WNDPROC);
    if (unicode)
        SetWindowLongPtrW(probe, GWLP_WNDPROC, own);
    else
        SetWindowLongPtrA(probe, GWLP_WNDPROC, own);
    return read;
}

// What the lParam of a WM_TIMER names.
enum TimerTarget {
    TIMER_CODE,     // mapped code: the timer's procedure
    TIMER_RELEASED, // where a plug-in module lay whose last load the library released
    TIMER_NOTHING,  // no code at all: a stray or hand-posted message, no timer's procedure
};

// Windows puts the procedure's address itself in the message; Wine puts a
// handle of its own there, which a window given it as its procedure reads
// back as the address with the character set it was made for. Each reading
// is tried in turn; *procedure is set for TIMER_CODE.
static TimerTarget timerTarget(const LoopWatch *watch, LPARAM value, void **procedure)
{
    bool released = false;
    for (int reading = 0; reading < 3; reading++) {
        void *address = reinterpret_cast<void *>(
            reading == 0 ? value : throughProbe(reading == 1 ? watch->ansiProbe : watch->unicodeProbe, reading == 2,
                                                value));
        if (isMappedCode(address)) {
            *procedure = address;
            return TIMER_CODE;
        }
        released = released || (address && releasedPluginImageAt(address));
    }
    return released ? TIMER_RELEASED : TIMER_NOTHING;
}

/* runPluginTimer */
bool runPluginTimer(const LoopWatch *watch, const MSG *message)
{
    if (message->message != WM_TIMER || !message->lParam)
        return false;
    void *procedure = nullptr;
    switch (timerTarget(watch, message->lParam, &procedure)) {
    case TIMER_NOTHING:
        // Dropped, as the platform drops a WM_TIMER that names no timer
        // procedure of the thread: a window's own timer of the same id,
        // which the message may well carry, is no concern of it and ticks on.
        return true;
    case TIMER_RELEASED:
        // The timer would only fire again into unmapped code. The outcome
        // does not matter; the message is dropped either way.
        KillTimer(message->hwnd, message->wParam);
        return true;
    case TIMER_CODE:
        break;
    }
    // A plug-in module's code or a DLL of its own, called as the plug-in's.
    HMODULE module = guardedModuleAt(procedure);
    if (!module)
        return false;
    if (!pluginModuleCallable(module)) {
        // Quarantined code: killed like a released module's timer.
        KillTimer(message->hwnd, message->wParam);
        return true;
    }
    TIMERPROC timer = reinterpret_cast<TIMERPROC>(procedure);
    callPlugin(module, [&] {
        timer(message->hwnd, message->message, message->wParam, GetTickCount());
    });
    return true;
}
