// The loop's watch: window wrapping on the service thread and plug-in timer
// procedures called under the guard.
#include "guard/loop_watch.h"

#include "guard/guard.h"
#include "guard/plugin_calls.h"
#include "guard/plugin_modules.h"

/* startLoopWatch */
void startLoopWatch(LoopWatch *watch)
{
    // Message-only windows of a system class: nobody sends them anything,
    // and their procedure is only ever swapped for a moment. Made before the
    // hook, which need not watch them.
    watch->ansiProbe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    watch->unicodeProbe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    watchThreadWindows(&watch->windows);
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

// The address of the timer procedure that a WM_TIMER names, or null when it
// is in no mapped code. Windows puts the address itself in the message;
// Wine puts a handle of its own there, which a window given it as its
// procedure reads back as the address with the character set it was made
// for.
static void *timerProcedure(const LoopWatch *watch, LPARAM value)
{
    void *address = reinterpret_cast<void *>(value);
    if (isMappedCode(address))
        return address;
    address = reinterpret_cast<void *>(throughProbe(watch->ansiProbe, false, value));
    if (isMappedCode(address))
        return address;
    address = reinterpret_cast<void *>(throughProbe(watch->unicodeProbe, true, value));
    return isMappedCode(address) ? address : nullptr;
}

/* runPluginTimer */
bool runPluginTimer(const LoopWatch *watch, const MSG *message)
{
    if (message->message != WM_TIMER || !message->lParam)
        return false;
    void *procedure = timerProcedure(watch, message->lParam);
    // A plug-in module's code or a DLL of its own, called as the plug-in's.
    HMODULE module = procedure ? guardedModuleAt(procedure) : nullptr;
    if (procedure && !module)
        return false;
    if (!procedure || !pluginModuleCallable(module)) {
        // Released or quarantined code: the timer would only fire again. The
        // outcome does not matter; the message is dropped either way.
        KillTimer(message->hwnd, message->wParam);
        return true;
    }
    TIMERPROC timer = reinterpret_cast<TIMERPROC>(procedure);
    callPlugin(module, [&] {
        timer(message->hwnd, message->message, message->wParam, GetTickCount());
    });
    return true;
}
