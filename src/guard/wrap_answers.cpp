// The answers of the intercepted GetWindowLong, SetWindowLong and
// CallWindowProc for a window's procedure (wrappedGetProcedure,
// wrappedSetProcedure and wrappedCallProcedure of window_wraps.h): what the
// platform would answer without our wrapper, learnt on the probe, while the
// wrapper stays on top and the written procedure joins its chain.
#include "guard/window_wraps.h"

#include "guard/plugin_modules.h"
#include "guard/wrap_chain.h"
#include "guard/wrap_probe.h"
#include "guard/wrap_records.h"
#include "guard/wrap_table.h"

/* wrappedGetProcedure */
LONG_PTR wrappedGetProcedure(HWND window, bool unicode)
{
    AcquireSRWLockShared(&WrapsLock);
    WindowWrap *wrap = wrapTableFind(window);
    WrapLink top = wrap && wrap->links ? wrap->link[wrap->links - 1] : WrapLink{};
    ReleaseSRWLockShared(&WrapsLock);
    // Where code the library did not patch sits above the wrapper, the
    // platform's answer is that code: the real top.
    if (wrap && top.asA && onTop(wrap))
        return unicode ? top.asW : top.asA;
    return readProcedure(window, unicode);
}

/* wrappedSetProcedure */
LONG_PTR wrappedSetProcedure(HWND window, LONG_PTR value, bool unicode, HMODULE writer)
{
    if (pluginModuleQuarantined(writer))
        return 0;
    AcquireSRWLockExclusive(&WrapsLock);
    HWND probe = serviceProbeOf(window);
    if (!probe) {
        ReleaseSRWLockExclusive(&WrapsLock);
        return unicode ? SetWindowLongPtrW(window, GWLP_WNDPROC, value) : SetWindowLongPtrA(window, GWLP_WNDPROC, value);
    }
    WindowWrap *wrap = wrapTableFind(window);
    bool top = wrap && wrap->links && onTop(wrap);
    // Something was put above it: its address may be held as an "old" one.
    if (wrap && !top)
        wrap->retired = true;
    WrapLink before = top ? wrap->link[wrap->links - 1] : currentLink(window);
    LONG_PTR answer = unicode ? before.asW : before.asA;
    WrapLink after = learnWrite(probe, value, unicode);
    after.module = guardedOwner(linkAddress(after), writer);
    bool written = false;
    if (!after.module) {
        // Nothing the library guards would run: the wrapper comes off, and
        // the window is left exactly as the write leaves it.
        if (top)
            takeOff(wrap);
    } else if (top) {
        int same = wrap->links - 1;
        while (same >= 0 && !sameProcedure(wrap->link[same], after))
            same--;
        if (same >= 0) {
            // A procedure given back (or set again): the links above it are
            // no longer reachable.
            wrap->links = same + 1;
            written = true;
        } else if (wrap->links < LinksPerWrap) {
            wrap->link[wrap->links++] = after;
            written = true;
        }
        if (written && after.unicode != wrap->installedUnicode)
            installWrap(wrap, after.unicode);
    } else {
        WindowWrap *fresh = claimWrap(window);
        if (fresh) {
            before.module = guardedOwner(linkAddress(before), nullptr);
            fresh->link[0] = before;
            fresh->link[1] = after;
            fresh->links = 2;
            if (wrapTableSet(window, fresh)) {
                installWrap(fresh, after.unicode);
                written = true;
            } else {
                releaseWrap(fresh);
            }
        }
    }
    ReleaseSRWLockExclusive(&WrapsLock);
    // Without a wrapper for it, the value goes on the window as it is; a
    // plug-in procedure there is wrapped at the next look.
    if (!written)
        writeProcedure(window, unicode, value);
    return answer;
}

/* wrappedCallProcedure */
LRESULT wrappedCallProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             bool unicode)
{
    LONG_PTR value = reinterpret_cast<LONG_PTR>(procedure);
    AcquireSRWLockShared(&WrapsLock);
    WindowWrap *wrap = wrapTableFind(window);
    int index = wrap ? wrap->links - 1 : -1;
    while (index >= 0 && wrap->link[index].asA != value && wrap->link[index].asW != value)
        index--;
    if (index >= 0 && !wrap->link[index].module)
        index = -1;
    if (index >= 0)
        InterlockedIncrement(&wrap->active);
    ReleaseSRWLockShared(&WrapsLock);
    if (index < 0)
        return unicode ? CallWindowProcW(procedure, window, message, wParam, lParam)
                       : CallWindowProcA(procedure, window, message, wParam, lParam);
    LRESULT result = runChain(wrap, index, unicode, window, message, wParam, lParam);
    leaveWrap(wrap);
    return result;
}
