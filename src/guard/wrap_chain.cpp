// Running the chain of links under a wrapper (wrap_chain.h), and the body
// every wrapper's thunk jumps to. A window whose message let code the
// library did not patch put a procedure above the wrapper is looked at
// again through wrapPluginWindow (wrap_windows.cpp).
#include "guard/wrap_chain.h"

#include "guard/guard.h"
#include "guard/plugin_calls.h"
#include "guard/plugin_modules.h"
#include "guard/window_wraps.h"

// The link calls in progress on a thread, innermost first, so that a wrapper
// no longer on top that is entered from inside its own target's call calls
// what lay below it instead of the target again.
struct RunningLink {
    HWND window;
    LONG_PTR address;
    RunningLink *outer;
};
static volatile DWORD RunningSlot = TLS_OUT_OF_INDEXES;

static DWORD runningSlot() { return guardThreadSlot(&RunningSlot); }

static bool linkRunning(HWND window, LONG_PTR address)
{
    DWORD slot = runningSlot();
    if (slot == TLS_OUT_OF_INDEXES)
        return false;
    for (RunningLink *link = static_cast<RunningLink *>(TlsGetValue(slot)); link; link = link->outer)
        if (link->window == window && link->address == address)
            return true;
    return false;
}

/* runChain */
LRESULT runChain(WindowWrap *wrap, int index, bool unicode, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam)
{
    for (; index >= 0; index--) {
        AcquireSRWLockShared(&WrapsLock);
        if (index >= wrap->links)
            index = wrap->links - 1;
        WrapLink link = index >= 0 ? wrap->link[index] : WrapLink{};
        ReleaseSRWLockShared(&WrapsLock);
        if (index < 0)
            break;
        WNDPROC procedure = reinterpret_cast<WNDPROC>(unicode ? link.asW : link.asA);
        if (!link.module)
            return unicode ? CallWindowProcW(procedure, window, message, wParam, lParam)
                           : CallWindowProcA(procedure, window, message, wParam, lParam);
        if (!pluginModuleCallable(link.module))
            continue;
        DWORD slot = runningSlot();
        RunningLink running = {window, linkAddress(link), nullptr};
        if (slot != TLS_OUT_OF_INDEXES) {
            running.outer = static_cast<RunningLink *>(TlsGetValue(slot));
            TlsSetValue(slot, &running);
        }
        LRESULT result = 0;
        auto call = [&] {
            result = unicode ? CallWindowProcW(procedure, window, message, wParam, lParam)
                             : CallWindowProcA(procedure, window, message, wParam, lParam);
        };
        bool returned = true;
        if (link.foreign)
            callForeign(link.module, call);
        else
            returned = callPlugin(link.module, call);
        if (slot != TLS_OUT_OF_INDEXES)
            TlsSetValue(slot, running.outer);
        return returned ? result : defaultAnswer(unicode, window, message, wParam, lParam);
    }
    return defaultAnswer(unicode, window, message, wParam, lParam);
}

/* wrapEntry */
LRESULT __stdcall wrapEntry(WindowWrap *wrap, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool unicode = wrap->installedUnicode;
    if (wrap->state != WRAP_LIVE)
        return defaultAnswer(unicode, window, message, wParam, lParam);
    bool own = window == wrap->window;
    if (!own) {
        // Code keeps this wrapper as the "old" procedure of another window:
        // it runs its chain there, and is never given to a window again.
        AcquireSRWLockExclusive(&WrapsLock);
        wrap->retired = true;
        ReleaseSRWLockExclusive(&WrapsLock);
    }
    InterlockedIncrement(&wrap->active);
    AcquireSRWLockShared(&WrapsLock);
    int top = wrap->links - 1;
    LONG_PTR target = top >= 0 ? linkAddress(wrap->link[top]) : 0;
    ReleaseSRWLockShared(&WrapsLock);
    // The read-back recursion through unpatched code: a procedure that took
    // this wrapper for the window's "old" one calls it from inside itself.
    if (top >= 0 && linkRunning(window, target) && !onTop(wrap))
        top--;
    LRESULT result = runChain(wrap, top, unicode, window, message, wParam, lParam);
    if (own && message == WM_NCDESTROY) {
        AcquireSRWLockExclusive(&WrapsLock);
        takeOff(wrap);
        ReleaseSRWLockExclusive(&WrapsLock);
    }
    leaveWrap(wrap);
    // Code the library did not patch may have put a procedure above the
    // wrapper during the message: looked at again, this window alone.
    if (own && message != WM_NCDESTROY && !wrap->off && !onTop(wrap))
        wrapPluginWindow(window);
    return result;
}
