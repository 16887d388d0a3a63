// Putting a wrapper on a window (wrapPluginWindow and wrapMadeWindow of
// window_wraps.h): whether its procedure is code the library guards, the
// links that go under the new wrapper, and which windows made during a
// plug-in's call are guarded as the calling module's.
#include "guard/window_wraps.h"

#include <initializer_list>

#include "guard/guard.h"
#include "guard/plugin_calls.h"
#include "guard/plugin_modules.h"
#include "guard/wrap_probe.h"
#include "guard/wrap_records.h"
#include "guard/wrap_table.h"

// A window made while a plug-in's call runs on this thread, whose procedure
// is no plug-in's code: memory of no module (a thunk the plug-in made), or
// a runtime DLL's whose class a module outside the Windows folder registered
// (a framework runtime running the plug-in's handlers). Both are guarded as
// the calling module's, the runtime's as foreign code. False for anything
// else: the platform's controls, the component object runtime's windows,
// the library's own.
static bool madeForPlugin(HWND window, LONG_PTR procedure, HMODULE *module, bool *foreign)
{
    HMODULE caller = currentPluginCall();
    MEMORY_BASIC_INFORMATION region;
    const void *address = reinterpret_cast<const void *>(procedure);
    if (!caller || !address || VirtualQuery(address, &region, sizeof region) != sizeof region ||
        region.State != MEM_COMMIT)
        return false;
    *module = caller;
    *foreign = false;
    if (region.Type != MEM_IMAGE)
        return true;
    HMODULE image = static_cast<HMODULE>(region.AllocationBase);
    HMODULE registrar = reinterpret_cast<HMODULE>(GetClassLongPtrW(window, GCLP_HMODULE));
    if (image == guardModuleOf(reinterpret_cast<const void *>(madeForPlugin)) || !registrar)
        return false;
    WCHAR path[MAX_PATH];
    for (HMODULE owner : {image, registrar}) {
        DWORD length = GetModuleFileNameW(owner, path, MAX_PATH);
        if (!length || length >= MAX_PATH || inWindowsFolder(path, length))
            return false;
    }
    *foreign = true;
    return true;
}

// The wrap of wrapPluginWindow, and at creation the windows madeForPlugin
// tells of.
static void wrapWindow(HWND window, bool made)
{
    if (!window || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return;
    bool unicode = IsWindowUnicode(window) != 0;
    LONG_PTR procedure = readProcedure(window, unicode);
    if (wrapOfThunk(procedure))
        return;
    HMODULE module = guardedModuleAt(reinterpret_cast<void *>(procedure));
    bool foreign = false;
    if (!module && made && !madeForPlugin(window, procedure, &module, &foreign))
        module = nullptr;
    if (module && pluginModuleQuarantined(module)) {
        // Made or subclassed by code of a quarantined module that still
        // runs: the window gets none of it.
        writeProcedure(window, unicode, defaultProcedure(unicode));
        return;
    }
    AcquireSRWLockExclusive(&WrapsLock);
    if (!serviceProbeOf(window)) {
        ReleaseSRWLockExclusive(&WrapsLock);
        return;
    }
    WindowWrap *below = wrapTableFind(window);
    // Something was put above it: its address may be held as an "old" one.
    if (below)
        below->retired = true;
    WindowWrap *wrap = module ? claimWrap(window) : nullptr;
    if (wrap) {
        // What lay below the procedure: the wrapper it was put above, else
        // the window's class procedure when that is another one.
        WrapLink base = {};
        if (below) {
            LONG_PTR thunk = reinterpret_cast<LONG_PTR>(below);
            base = {thunk, thunk, below->installedUnicode, false, nullptr};
        } else {
            base = {static_cast<LONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC)),
                    static_cast<LONG_PTR>(GetClassLongPtrW(window, GCLP_WNDPROC)), unicode, false, nullptr};
            base.module = guardedModuleAt(reinterpret_cast<void *>(linkAddress(base)));
        }
        WrapLink current = currentLink(window);
        current.module = module;
        current.foreign = foreign;
        if (base.asA && !sameProcedure(base, current))
            wrap->link[wrap->links++] = base;
        wrap->link[wrap->links++] = current;
        wrapTableSet(window, wrap);
        installWrap(wrap, unicode);
    }
    ReleaseSRWLockExclusive(&WrapsLock);
}

/* wrapPluginWindow */
void wrapPluginWindow(HWND window) { wrapWindow(window, false); }

/* wrapMadeWindow */
void wrapMadeWindow(HWND window) { wrapWindow(window, true); }
