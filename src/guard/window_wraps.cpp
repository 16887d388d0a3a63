// Wrappers around plug-in window procedures and the watch over the windows
// of a service thread.
//
// Each wrap has an entry of its own, a small thunk that adds the wrap's
// record to the call: nested messages and a plug-in that subclasses a window
// again above our wrapper make several wraps of one window live at once, and
// one procedure that looked the window up could not tell them apart. The
// records sit in pages of their own that are never freed; a record is used
// again only after its window's WM_NCDESTROY has returned.
#include "guard/window_wraps.h"

#include <stdint.h>
#include <string.h>

#include "guard/plugin_calls.h"
#include "guard/guard.h"
#include "guard/plugin_modules.h"

enum WrapState : LONG { WRAP_FREE = 0, WRAP_LIVE = 1 };

struct WindowWrap {
    // pop eax; push imm32 (this record); push eax; jmp wrapEntry. The record's
    // address is the window procedure the platform calls.
    unsigned char thunk[12];
    volatile LONG state;
    HWND window;
    LONG_PTR target;          // the procedure it calls, as read with the window's character set
    HMODULE module;           // whose code target is
    volatile LONG silenced;   // the module was quarantined or released: target is never called again
    bool unicode;
    volatile LONG active;     // calls in progress through this wrap
    volatile LONG windowGone; // the window's WM_NCDESTROY has returned
};

static const SIZE_T WrapBlockBytes = 64 * 1024;
static const int WrapsPerBlock = static_cast<int>(WrapBlockBytes / sizeof(WindowWrap));
static const int WrapBlockLimit = 256;

// A window made on a watched thread, and its procedure when last looked at.
struct WatchedWindow {
    HWND window;
    DWORD thread;
    LONG_PTR procedure;
};

static SRWLOCK WrapsLock = SRWLOCK_INIT;
static WindowWrap *volatile WrapBlocks[WrapBlockLimit];
static volatile LONG WrapBlockCount = 0;
static WatchedWindow *Watched = nullptr; // from the process heap, never the C one
static int WatchedCount = 0;
static int WatchedCapacity = 0;

static LRESULT __stdcall wrapEntry(WindowWrap *wrap, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

static LONG_PTR readProcedure(HWND window, bool unicode)
{
    return unicode ? GetWindowLongPtrW(window, GWLP_WNDPROC) : GetWindowLongPtrA(window, GWLP_WNDPROC);
}

static void writeProcedure(HWND window, bool unicode, LONG_PTR procedure)
{
    // Written with the window's own character set: the other one would
    // change what the window's procedures receive.
    if (unicode)
        SetWindowLongPtrW(window, GWLP_WNDPROC, procedure);
    else
        SetWindowLongPtrA(window, GWLP_WNDPROC, procedure);
}

// The default window procedure of a character set, as a procedure value.
static LONG_PTR defaultProcedure(bool unicode)
{
    return reinterpret_cast<LONG_PTR>(unicode ? reinterpret_cast<void *>(DefWindowProcW)
                                              : reinterpret_cast<void *>(DefWindowProcA));
}

/* isWindowWrapper */
bool isWindowWrapper(LONG_PTR procedure, HMODULE *module)
{
    uintptr_t address = static_cast<uintptr_t>(procedure);
    LONG blocks = WrapBlockCount;
    for (LONG i = 0; i < blocks; i++) {
        uintptr_t start = reinterpret_cast<uintptr_t>(WrapBlocks[i]);
        if (address < start || address >= start + WrapsPerBlock * sizeof(WindowWrap) ||
            (address - start) % sizeof(WindowWrap) != 0)
            continue;
        if (module) {
            WindowWrap *wrap = reinterpret_cast<WindowWrap *>(address);
            *module = wrap->state == WRAP_LIVE ? wrap->module : nullptr;
        }
        return true;
    }
    return false;
}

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
}

// A free record, in a new block when every one is taken; null when none can
// be had. Called with the lock held.
static WindowWrap *claimWrap()
{
    LONG blocks = WrapBlockCount;
    for (LONG i = 0; i < blocks; i++)
        for (int j = 0; j < WrapsPerBlock; j++)
            if (WrapBlocks[i][j].state == WRAP_FREE)
                return &WrapBlocks[i][j];
    if (blocks == WrapBlockLimit)
        return nullptr;
    WindowWrap *block = static_cast<WindowWrap *>(
        VirtualAlloc(nullptr, WrapBlockBytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!block)
        return nullptr;
    WrapBlocks[blocks] = block;
    InterlockedIncrement(&WrapBlockCount);
    return &block[0];
}

// Returns the records of windows that are gone and no longer in a call.
// Called with the lock held.
static void releaseFinishedWraps()
{
    LONG blocks = WrapBlockCount;
    for (LONG i = 0; i < blocks; i++) {
        for (int j = 0; j < WrapsPerBlock; j++) {
            WindowWrap *wrap = &WrapBlocks[i][j];
            if (wrap->state != WRAP_LIVE || wrap->active)
                continue;
            // A window that went without its WM_NCDESTROY passing this wrap
            // (a plug-in took the wrap off) is found gone all the same.
            if (wrap->windowGone || !IsWindow(wrap->window)) {
                wrap->silenced = 1;
                wrap->state = WRAP_FREE;
            }
        }
    }
}

/* wrapPluginWindow */
void wrapPluginWindow(HWND window)
{
    if (!window || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return;
    bool unicode = IsWindowUnicode(window) != 0;
    LONG_PTR procedure = readProcedure(window, unicode);
    if (isWindowWrapper(procedure, nullptr))
        return;
    HMODULE module = pluginModuleAt(reinterpret_cast<void *>(procedure));
    if (!module)
        return;
    if (pluginModuleQuarantined(module)) {
        // Made or subclassed by code of a quarantined module that still
        // runs: the window gets none of it.
        writeProcedure(window, unicode, defaultProcedure(unicode));
        return;
    }
    AcquireSRWLockExclusive(&WrapsLock);
    releaseFinishedWraps();
    WindowWrap *wrap = claimWrap();
    if (wrap) {
        wrap->window = window;
        wrap->target = procedure;
        wrap->module = module;
        wrap->silenced = 0;
        wrap->unicode = unicode;
        wrap->active = 0;
        wrap->windowGone = 0;
        writeThunk(wrap);
        FlushInstructionCache(GetCurrentProcess(), wrap->thunk, sizeof wrap->thunk);
        wrap->state = WRAP_LIVE;
    }
    ReleaseSRWLockExclusive(&WrapsLock);
    // Without a record the window runs unwrapped, under the loop's guard.
    if (wrap)
        writeProcedure(window, unicode, reinterpret_cast<LONG_PTR>(wrap));
}

// The default procedure of the window's character set.
static LRESULT defaultAnswer(bool unicode, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return unicode ? DefWindowProcW(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

// Every wrapper's body: the wrapped procedure as a plug-in call of its
// module, through the CallWindowProc of the window's character set (the
// stored value may be the platform's handle for a procedure, not its
// address).
static LRESULT __stdcall wrapEntry(WindowWrap *wrap, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HMODULE module = wrap->module;
    bool unicode = wrap->unicode;
    if (wrap->state != WRAP_LIVE || wrap->silenced || !pluginModuleCallable(module))
        return defaultAnswer(unicode, window, message, wParam, lParam);
    InterlockedIncrement(&wrap->active);
    LRESULT result = 0;
    WNDPROC target = reinterpret_cast<WNDPROC>(wrap->target);
    if (!callPlugin(module, [&] {
            result = unicode ? CallWindowProcW(target, window, message, wParam, lParam)
                             : CallWindowProcA(target, window, message, wParam, lParam);
        }))
        result = defaultAnswer(unicode, window, message, wParam, lParam);
    if (message == WM_NCDESTROY)
        InterlockedExchange(&wrap->windowGone, 1);
    InterlockedDecrement(&wrap->active);
    return result;
}

// Adds a window of the calling thread to the watched ones. Called with the
// lock held; a window that finds no room is only wrapped at creation.
static void watchWindow(HWND window)
{
    for (int i = 0; i < WatchedCount; i++) {
        if (Watched[i].window == window) {
            Watched[i].procedure = 0;
            return;
        }
    }
    if (WatchedCount == WatchedCapacity) {
        int capacity = WatchedCapacity ? WatchedCapacity * 2 : 64;
        void *grown = Watched ? HeapReAlloc(GetProcessHeap(), 0, Watched, capacity * sizeof(WatchedWindow))
                              : HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(WatchedWindow));
        if (!grown)
            return;
        Watched = static_cast<WatchedWindow *>(grown);
        WatchedCapacity = capacity;
    }
    Watched[WatchedCount++] = {window, GetCurrentThreadId(), 0};
}

static void forgetWindow(HWND window)
{
    for (int i = 0; i < WatchedCount; i++) {
        if (Watched[i].window == window) {
            Watched[i] = Watched[--WatchedCount];
            return;
        }
    }
}

// Sees every window the thread makes before it gets its first message, and
// every window that it destroys itself (children destroyed with their parent
// are found gone later).
static LRESULT CALLBACK watchCreation(int code, WPARAM wParam, LPARAM lParam)
{
    HWND window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND) {
        AcquireSRWLockExclusive(&WrapsLock);
        watchWindow(window);
        ReleaseSRWLockExclusive(&WrapsLock);
        wrapPluginWindow(window);
    } else if (code == HCBT_DESTROYWND) {
        AcquireSRWLockExclusive(&WrapsLock);
        forgetWindow(window);
        ReleaseSRWLockExclusive(&WrapsLock);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

/* watchThreadWindows */
HHOOK watchThreadWindows()
{
    return SetWindowsHookExA(WH_CBT, watchCreation, nullptr, GetCurrentThreadId());
}

/* stopWatchingThreadWindows */
void stopWatchingThreadWindows(HHOOK hook)
{
    if (!hook)
        return;
    // Nothing to do when it fails: the thread's hooks go with the thread.
    UnhookWindowsHookEx(hook);
    DWORD thread = GetCurrentThreadId();
    AcquireSRWLockExclusive(&WrapsLock);
    for (int i = WatchedCount - 1; i >= 0; i--)
        if (Watched[i].thread == thread)
            Watched[i] = Watched[--WatchedCount];
    ReleaseSRWLockExclusive(&WrapsLock);
}

/* wrapChangedWindows */
void wrapChangedWindows()
{
    DWORD thread = GetCurrentThreadId();
    // Collected first: wrapping takes the lock for itself.
    HWND changed[16];
    int found = 0;
    bool more = false;
    AcquireSRWLockExclusive(&WrapsLock);
    for (int i = 0; i < WatchedCount; i++) {
        WatchedWindow &watched = Watched[i];
        if (watched.thread != thread)
            continue;
        LONG_PTR procedure = readProcedure(watched.window, IsWindowUnicode(watched.window) != 0);
        if (procedure == watched.procedure)
            continue;
        // A window destroyed with its parent, which the hook does not see go.
        if (!procedure && !IsWindow(watched.window)) {
            Watched[i--] = Watched[--WatchedCount];
            continue;
        }
        if (found == static_cast<int>(sizeof changed / sizeof changed[0])) {
            more = true;
            break;
        }
        changed[found++] = watched.window;
    }
    ReleaseSRWLockExclusive(&WrapsLock);
    for (int i = 0; i < found; i++) {
        wrapPluginWindow(changed[i]);
        // Noted as it is now, wrapped or not, so that an unchanged window is
        // not looked at again.
        LONG_PTR now = readProcedure(changed[i], IsWindowUnicode(changed[i]) != 0);
        AcquireSRWLockExclusive(&WrapsLock);
        for (int j = 0; j < WatchedCount; j++)
            if (Watched[j].window == changed[i])
                Watched[j].procedure = now;
        ReleaseSRWLockExclusive(&WrapsLock);
    }
    if (more)
        wrapChangedWindows();
}

// The procedure to put on a window instead of the module's code: its class's,
// unless that is the module's too.
static LONG_PTR replacementProcedure(HWND window, bool unicode, HMODULE module)
{
    LONG_PTR classProcedure = unicode ? static_cast<LONG_PTR>(GetClassLongPtrW(window, GCLP_WNDPROC))
                                      : static_cast<LONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC));
    if (classProcedure && !isWindowWrapper(classProcedure, nullptr) &&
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
    HMODULE owner = nullptr;
    if (!isWindowWrapper(procedure, &owner))
        owner = guardModuleOf(reinterpret_cast<void *>(procedure));
    if (owner == module)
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
    // The wraps first, so that a call on its way through one, or through a
    // procedure above it that a plug-in put there, ends in the default one.
    AcquireSRWLockExclusive(&WrapsLock);
    LONG blocks = WrapBlockCount;
    for (LONG i = 0; i < blocks; i++)
        for (int j = 0; j < WrapsPerBlock; j++)
            if (WrapBlocks[i][j].state == WRAP_LIVE && WrapBlocks[i][j].module == module)
                InterlockedExchange(&WrapBlocks[i][j].silenced, 1);
    ReleaseSRWLockExclusive(&WrapsLock);
    // Top-level windows with their children, then the message-only ones,
    // which EnumWindows does not list. Their procedures are replaced, the
    // windows not destroyed: Java and the host still own them.
    EnumWindows(silenceWindowTree, context);
    HWND window = nullptr;
    while ((window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr)
        silenceWindowTree(window, context);
}
