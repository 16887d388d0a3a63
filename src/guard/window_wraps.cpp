// Wrappers around plug-in window procedures, the chains of procedures under
// them, and the answers that plug-ins get for their windows' procedures.
//
// Each wrap has an entry of its own, a small thunk that adds the wrap's
// record to the call: nested messages and a plug-in that subclasses a window
// above our wrapper through code the library did not patch make several
// wraps of one window live at once, and one procedure that looked the
// window up could not tell them apart. The records sit in pages of their
// own that are never freed. A record goes back to the free list only when
// no call runs through it and it stayed on top of its window to the end:
// one that something was put above, or that was entered for another window,
// may be held by code as an "old" procedure, and is retired for good.
#include "guard/window_wraps.h"

#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "guard/guard.h"
#include "guard/plugin_calls.h"
#include "guard/plugin_modules.h"
#include "guard/wrap_table.h"

// One procedure of a chain, as the platform gives it back through each
// character set after a write of it (the address itself through the
// procedure's own, a call handle through the other one under Wine).
struct WrapLink {
    LONG_PTR asA, asW;
    bool unicode;   // the window's character set with this procedure on top
    bool foreign;   // a runtime DLL's procedure that runs the module's handlers: every fault in it is declined
    HMODULE module; // the module it is guarded as; null: not code the library guards
};

// Plug-ins seldom stack more than two or three subclasses; a write that
// finds the chain full goes above the wrapper, where the next look at the
// window puts a new wrapper on top of it.
static const int LinksPerWrap = 6;

enum WrapState : LONG { WRAP_FREE = 0, WRAP_LIVE = 1 };

struct WindowWrap {
    // pop eax; push imm32 (this record); push eax; jmp wrapEntry. The record's
    // address is the window procedure the platform calls.
    unsigned char thunk[12];
    WindowWrap *nextFree;
    HWND window;
    volatile LONG state;
    volatile LONG active;  // calls in progress through this wrap
    bool installedUnicode; // the character set the thunk was written with
    bool retired;          // never to be used again
    volatile LONG off;     // taken off its window: freed when the last call through it returns
    int links;             // link[0] lay under the first subclass; link[links - 1] is on top
    WrapLink link[LinksPerWrap];
};

static const SIZE_T WrapBlockBytes = 64 * 1024;
static const int WrapsPerBlock = static_cast<int>(WrapBlockBytes / sizeof(WindowWrap));
static const int WrapBlockLimit = 256;

static SRWLOCK WrapsLock = SRWLOCK_INIT;
static WindowWrap *volatile WrapBlocks[WrapBlockLimit];
static volatile LONG WrapBlockCount = 0;
static WindowWrap *FreeWraps = nullptr;
static int FreshInLastBlock = 0; // records of the newest block never handed out yet
static LONG WrapsInUse = 0;

// The service threads and their probes.
struct ServiceThread {
    DWORD id;
    HWND probe;
};
static const int ServiceThreadLimit = 32;
static ServiceThread ServiceThreads[ServiceThreadLimit];

static LRESULT __stdcall wrapEntry(WindowWrap *wrap, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

static LONG_PTR readProcedure(HWND window, bool unicode)
{
    return unicode ? GetWindowLongPtrW(window, GWLP_WNDPROC) : GetWindowLongPtrA(window, GWLP_WNDPROC);
}

static void writeProcedure(HWND window, bool unicode, LONG_PTR procedure)
{
    // The character set of the write decides the window's (IsWindowUnicode).
    if (unicode)
        SetWindowLongPtrW(window, GWLP_WNDPROC, procedure);
    else
        SetWindowLongPtrA(window, GWLP_WNDPROC, procedure);
}

static LONG_PTR defaultProcedure(bool unicode)
{
    return reinterpret_cast<LONG_PTR>(unicode ? reinterpret_cast<void *>(DefWindowProcW)
                                              : reinterpret_cast<void *>(DefWindowProcA));
}

static LRESULT defaultAnswer(bool unicode, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return unicode ? DefWindowProcW(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

// The code a link runs: what it reads back as through its own character set.
static LONG_PTR linkAddress(const WrapLink &link) { return link.unicode ? link.asW : link.asA; }

// The record whose thunk the value is, or null.
static WindowWrap *wrapOfThunk(LONG_PTR procedure)
{
    uintptr_t address = static_cast<uintptr_t>(procedure);
    LONG blocks = WrapBlockCount;
    for (LONG i = 0; i < blocks; i++) {
        uintptr_t start = reinterpret_cast<uintptr_t>(WrapBlocks[i]);
        if (address >= start && address < start + WrapsPerBlock * sizeof(WindowWrap) &&
            (address - start) % sizeof(WindowWrap) == 0)
            return reinterpret_cast<WindowWrap *>(address);
    }
    return nullptr;
}

// ---- Records ----

static void writeThunk(WindowWrap *wrap)
{
    unsigned char *code = wrap->thunk;
    uintptr_t self = reinterpret_cast<uintptr_t>(wrap);
    uintptr_t next = reinterpret_cast<uintptr_t>(code + sizeof wrap->thunk);
    uintptr_t entry = reinterpret_cast<uintptr_t>(wrapEntry);
    int32_t relative = static_cast<int32_t>(entry - next);
    code[0] = 0x58; // pop eax: the caller's return address
    code[1] = 0x68; // push the record
    memcpy(code + 2, &self, 4);
    code[6] = 0x50; // push eax: the return address back on top
    code[7] = 0xE9; // jmp wrapEntry, which removes the record with the four arguments
    memcpy(code + 8, &relative, 4);
    FlushInstructionCache(GetCurrentProcess(), code, sizeof wrap->thunk);
}

// A record for the window, from the free list or a new one; null when none
// can be had. Called with the lock held; walks nothing.
static WindowWrap *claimWrap(HWND window)
{
    WindowWrap *wrap = FreeWraps;
    if (wrap) {
        FreeWraps = wrap->nextFree;
    } else {
        if (!FreshInLastBlock) {
            LONG blocks = WrapBlockCount;
            if (blocks == WrapBlockLimit)
                return nullptr;
            WindowWrap *block = static_cast<WindowWrap *>(
                VirtualAlloc(nullptr, WrapBlockBytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
            if (!block)
                return nullptr;
            WrapBlocks[blocks] = block;
            InterlockedIncrement(&WrapBlockCount);
            FreshInLastBlock = WrapsPerBlock;
        }
        wrap = &WrapBlocks[WrapBlockCount - 1][WrapsPerBlock - FreshInLastBlock--];
        writeThunk(wrap);
    }
    wrap->nextFree = nullptr;
    wrap->window = window;
    wrap->active = 0;
    wrap->retired = false;
    wrap->off = 0;
    wrap->links = 0;
    wrap->installedUnicode = false;
    InterlockedExchange(&wrap->state, WRAP_LIVE);
    WrapsInUse++;
    return wrap;
}

// Back to the free list, unless it is retired. Called with the lock held.
static void releaseWrap(WindowWrap *wrap)
{
    if (wrap->retired || wrap->state != WRAP_LIVE)
        return;
    InterlockedExchange(&wrap->state, WRAP_FREE);
    wrap->nextFree = FreeWraps;
    FreeWraps = wrap;
    WrapsInUse--;
}

// The wrapper leaves its window. Called with the lock held.
static void takeOff(WindowWrap *wrap)
{
    wrapTableRemove(wrap->window, wrap);
    InterlockedExchange(&wrap->off, 1);
    if (!wrap->active)
        releaseWrap(wrap);
}

static void install(WindowWrap *wrap, bool unicode)
{
    wrap->installedUnicode = unicode;
    writeProcedure(wrap->window, unicode, reinterpret_cast<LONG_PTR>(wrap));
}

static bool onTop(const WindowWrap *wrap)
{
    return readProcedure(wrap->window, wrap->installedUnicode) == reinterpret_cast<LONG_PTR>(wrap);
}

// A call through the wrap has ended.
static void leaveWrap(WindowWrap *wrap)
{
    if (InterlockedDecrement(&wrap->active) != 0 || !wrap->off)
        return;
    AcquireSRWLockExclusive(&WrapsLock);
    if (!wrap->active && wrap->off)
        releaseWrap(wrap);
    ReleaseSRWLockExclusive(&WrapsLock);
}

// ---- The service threads and what the platform makes of a value ----

/* registerServiceThread */
bool registerServiceThread(HWND probe)
{
    DWORD thread = GetCurrentThreadId();
    bool placed = false;
    AcquireSRWLockExclusive(&WrapsLock);
    for (ServiceThread &entry : ServiceThreads) {
        if (!entry.id) {
            entry = {thread, probe};
            placed = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&WrapsLock);
    return placed;
}

/* unregisterServiceThread */
void unregisterServiceThread()
{
    DWORD thread = GetCurrentThreadId();
    AcquireSRWLockExclusive(&WrapsLock);
    for (ServiceThread &entry : ServiceThreads)
        if (entry.id == thread)
            entry = {};
    ReleaseSRWLockExclusive(&WrapsLock);
}

// The probe of the service thread that owns the window, or null when no
// service thread owns it. Called with the lock held.
static HWND serviceProbeOf(HWND window)
{
    DWORD thread = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    if (!thread)
        return nullptr;
    for (const ServiceThread &entry : ServiceThreads)
        if (entry.id == thread)
            return entry.probe;
    return nullptr;
}

// What a window would read back, and which character set it would have,
// after the value is written to it through the character set: the same
// write made on the probe, whose own procedure is then put back. Nobody
// sends the probe anything, and a write of a procedure sends no message.
// Called with the lock held, which serialises the probe's use.
static WrapLink learnWrite(HWND probe, LONG_PTR value, bool unicode)
{
    bool probeUnicode = IsWindowUnicode(probe) != 0;
    LONG_PTR own = readProcedure(probe, probeUnicode);
    writeProcedure(probe, unicode, value);
    WrapLink link = {GetWindowLongPtrA(probe, GWLP_WNDPROC), GetWindowLongPtrW(probe, GWLP_WNDPROC),
                     IsWindowUnicode(probe) != 0, false, nullptr};
    writeProcedure(probe, probeUnicode, own);
    return link;
}

// A window's procedure as it stands, read from the window itself.
static WrapLink currentLink(HWND window)
{
    return {GetWindowLongPtrA(window, GWLP_WNDPROC), GetWindowLongPtrW(window, GWLP_WNDPROC),
            IsWindowUnicode(window) != 0, false, nullptr};
}

// The module a procedure is guarded as: the plug-in module whose image
// holds it, or for code in memory of no module (a thunk the plug-in made)
// the plug-in module that wrote it; null for anything else.
static HMODULE guardedOwner(LONG_PTR procedure, HMODULE writer)
{
    const void *address = reinterpret_cast<const void *>(procedure);
    HMODULE module = guardedModuleAt(address);
    if (module || !address || !isPluginModule(writer) || wrapOfThunk(procedure))
        return module;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
        region.Type != MEM_IMAGE)
        return writer;
    return nullptr;
}

static bool sameProcedure(const WrapLink &a, const WrapLink &b) { return a.asA == b.asA && a.asW == b.asW; }

// ---- Running the chain ----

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

// Calls link `index` of the chain, passing over links whose module may not
// be called (quarantined, or its last load released) to what lay below;
// the default procedure when nothing is left. A guarded link runs as a
// plug-in call of its module; the message is in the character set
// `unicode`.
static LRESULT runChain(WindowWrap *wrap, int index, bool unicode, HWND window, UINT message, WPARAM wParam,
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

// Every wrapper's body: the chain from its top link.
static LRESULT __stdcall wrapEntry(WindowWrap *wrap, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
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
        install(wrap, unicode);
    }
    ReleaseSRWLockExclusive(&WrapsLock);
}

/* wrapPluginWindow */
void wrapPluginWindow(HWND window) { wrapWindow(window, false); }

/* wrapMadeWindow */
void wrapMadeWindow(HWND window) { wrapWindow(window, true); }

// ---- The patched imports ----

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
            install(wrap, after.unicode);
    } else {
        WindowWrap *fresh = claimWrap(window);
        if (fresh) {
            before.module = guardedOwner(linkAddress(before), nullptr);
            fresh->link[0] = before;
            fresh->link[1] = after;
            fresh->links = 2;
            if (wrapTableSet(window, fresh)) {
                install(fresh, after.unicode);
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

/* wrapCounts */
WrapCounts wrapCounts()
{
    AcquireSRWLockShared(&WrapsLock);
    WrapCounts counts = {WrapsInUse, static_cast<SIZE_T>(WrapBlockCount) * WrapBlockBytes};
    ReleaseSRWLockShared(&WrapsLock);
    return counts;
}

// ---- Release ----

// The procedure to put on a window instead of the module's code: its class's,
// unless that is the module's too.
static LONG_PTR replacementProcedure(HWND window, bool unicode, HMODULE module)
{
    LONG_PTR classProcedure = unicode ? static_cast<LONG_PTR>(GetClassLongPtrW(window, GCLP_WNDPROC))
                                      : static_cast<LONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC));
    if (classProcedure && !wrapOfThunk(classProcedure) &&
        guardModuleOf(reinterpret_cast<void *>(classProcedure)) != module)
        return classProcedure;
    return defaultProcedure(unicode);
}

static BOOL CALLBACK silenceWindow(HWND window, LPARAM context)
{
    HMODULE module = reinterpret_cast<HMODULE>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    bool unicode = IsWindowUnicode(window) != 0;
    LONG_PTR procedure = readProcedure(window, unicode);
    if (!wrapOfThunk(procedure) && guardModuleOf(reinterpret_cast<void *>(procedure)) == module)
        writeProcedure(window, unicode, replacementProcedure(window, unicode, module));
    return TRUE;
}

// A window, then every window inside it.
static BOOL CALLBACK silenceWindowTree(HWND window, LPARAM context)
{
    silenceWindow(window, context);
    // Its answer tells only whether it found children.
    EnumChildWindows(window, silenceWindow, context);
    return TRUE;
}

/* silenceModuleWindows */
void silenceModuleWindows(HMODULE module)
{
    if (!module)
        return;
    LPARAM context = reinterpret_cast<LPARAM>(module);
    // Top-level windows with their children, then the message-only ones,
    // which EnumWindows does not list. Their procedures are replaced, the
    // windows not destroyed: Java and the host still own them.
    EnumWindows(silenceWindowTree, context);
    HWND window = nullptr;
    while ((window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr)
        silenceWindowTree(window, context);
}
