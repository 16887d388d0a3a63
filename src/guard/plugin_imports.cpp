// The functions that the library takes over in a plug-in module's imports,
// and why; every other import of the module stays as the loader bound it,
// and every other use of these functions (another index, a window that no
// service thread owns) goes straight to the platform.
//
// - GetWindowLongA/W, SetWindowLongA/W (GWL_WNDPROC only): the library keeps
//   a wrapper of its own on top of a plug-in window, under which it runs the
//   plug-in's procedures guarded. A plug-in that reads its window's procedure
//   back must find what it set, not the wrapper (it gives its procedure back
//   only when it is still its own, and subclasses again when it is not); a
//   write goes under the wrapper and answers what it replaced.
// - CallWindowProcA/W: a plug-in's procedure passes a message on to the
//   procedure it replaced, which under the wrapper is a link of the chain
//   that the library must run guarded, or pass over when its module was
//   quarantined or released.
// - LoadLibraryA/W, LoadLibraryExA/W: a DLL that one plug-in brought is
//   its own code only while no other plug-in module loads it too; a load by
//   another one makes it shared, and a fault in it is then declined.
// - HeapLock, HeapUnlock: a heap's lock that plug-in code holds is counted
//   for the fault filter, which declines a fault while one is held (the
//   lock would otherwise stay held, and every other thread's HeapAlloc wait).
// - GetProcAddress: a plug-in that looks these functions up by name in
//   user32 or kernel32 (a delay-loaded import does so through its helper)
//   gets the library's versions, as its import table does.
// The 32-bit user32 exports no ...Ptr names: they are macros for these.
// The same slots are rewritten in the DLLs first mapped during a plug-in's
// load or calls from outside the system's folders (plugin_dlls.h).
#include "guard/plugin_imports.h"

#include <string.h>

#include "guard/guard.h"
#include "guard/held_locks.h"
#include "guard/import_table.h"
#include "guard/plugin_modules.h"
#include "guard/window_wraps.h"

// The plug-in module whose code called the intercepted function (its own
// image, or a DLL of its own), or null.
static HMODULE callerModule(void *returnAddress) { return guardedModuleAt(returnAddress); }

static LONG WINAPI hostGetWindowLongA(HWND window, int index)
{
    return index == GWLP_WNDPROC ? wrappedGetProcedure(window, false) : GetWindowLongA(window, index);
}

static LONG WINAPI hostGetWindowLongW(HWND window, int index)
{
    return index == GWLP_WNDPROC ? wrappedGetProcedure(window, true) : GetWindowLongW(window, index);
}

static LONG WINAPI hostSetWindowLongA(HWND window, int index, LONG value)
{
    if (index != GWLP_WNDPROC)
        return SetWindowLongA(window, index, value);
    return wrappedSetProcedure(window, value, false, callerModule(__builtin_return_address(0)));
}

static LONG WINAPI hostSetWindowLongW(HWND window, int index, LONG value)
{
    if (index != GWLP_WNDPROC)
        return SetWindowLongW(window, index, value);
    return wrappedSetProcedure(window, value, true, callerModule(__builtin_return_address(0)));
}

static LRESULT WINAPI hostCallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return wrappedCallProcedure(procedure, window, message, wParam, lParam, false);
}

static LRESULT WINAPI hostCallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return wrappedCallProcedure(procedure, window, message, wParam, lParam, true);
}

// A DLL loaded by a module whose plug-in is not the DLL's owner is shared.
static HMODULE loaded(HMODULE dll, void *returnAddress)
{
    if (dll)
        markPluginDllShared(dll, guardedModuleAt(returnAddress));
    return dll;
}

static HMODULE WINAPI hostLoadLibraryA(LPCSTR name)
{
    return loaded(LoadLibraryA(name), __builtin_return_address(0));
}

static HMODULE WINAPI hostLoadLibraryW(LPCWSTR name)
{
    return loaded(LoadLibraryW(name), __builtin_return_address(0));
}

static HMODULE WINAPI hostLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags)
{
    return loaded(LoadLibraryExA(name, file, flags), __builtin_return_address(0));
}

static HMODULE WINAPI hostLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags)
{
    return loaded(LoadLibraryExW(name, file, flags), __builtin_return_address(0));
}

static BOOL WINAPI hostHeapLock(HANDLE heap)
{
    BOOL locked = HeapLock(heap);
    if (locked)
        noteHeapLocked();
    return locked;
}

static BOOL WINAPI hostHeapUnlock(HANDLE heap)
{
    BOOL unlocked = HeapUnlock(heap);
    if (unlocked)
        noteHeapUnlocked();
    return unlocked;
}

static FARPROC WINAPI hostGetProcAddress(HMODULE module, LPCSTR name);

struct Interception {
    const char *dll;
    const char *function;
    void *replacement;
};

static const Interception Interceptions[] = {
    {"user32.dll", "GetWindowLongA", reinterpret_cast<void *>(hostGetWindowLongA)},
    {"user32.dll", "GetWindowLongW", reinterpret_cast<void *>(hostGetWindowLongW)},
    {"user32.dll", "SetWindowLongA", reinterpret_cast<void *>(hostSetWindowLongA)},
    {"user32.dll", "SetWindowLongW", reinterpret_cast<void *>(hostSetWindowLongW)},
    {"user32.dll", "CallWindowProcA", reinterpret_cast<void *>(hostCallWindowProcA)},
    {"user32.dll", "CallWindowProcW", reinterpret_cast<void *>(hostCallWindowProcW)},
    {"kernel32.dll", "LoadLibraryA", reinterpret_cast<void *>(hostLoadLibraryA)},
    {"kernel32.dll", "LoadLibraryW", reinterpret_cast<void *>(hostLoadLibraryW)},
    {"kernel32.dll", "LoadLibraryExA", reinterpret_cast<void *>(hostLoadLibraryExA)},
    {"kernel32.dll", "LoadLibraryExW", reinterpret_cast<void *>(hostLoadLibraryExW)},
    {"kernel32.dll", "HeapLock", reinterpret_cast<void *>(hostHeapLock)},
    {"kernel32.dll", "HeapUnlock", reinterpret_cast<void *>(hostHeapUnlock)},
    {"kernel32.dll", "GetProcAddress", reinterpret_cast<void *>(hostGetProcAddress)},
};
static const int InterceptionCount = sizeof Interceptions / sizeof Interceptions[0];

// The platform's own functions and DLLs, looked up once before the first
// rewrite, so that a rewrite inside the loader's notification calls no
// loader function.
static void *RealFunctions[InterceptionCount];
static HMODULE RealDlls[InterceptionCount];
static volatile LONG Prepared = 0;

typedef FARPROC(WINAPI *LookupFunction)(HMODULE, LPCSTR);

// What a module's GetProcAddress slot held before the library's rewrite,
// where that was not the platform's function: a host program's own
// interception of the module's lookups (the workbench records a plug-in's
// sound that way, from a load notification that runs before the library's
// rewrite). The library's answer passes every name that it does not take
// over on to it, so that both see the lookups they are after. Kept per
// module, in a table of fixed room because rewrites run inside the loader's
// notification, where nothing may be allocated; a module beyond the room
// looks its names up with the platform alone.
struct ChainedLookup {
    HMODULE module;
    LookupFunction previous;
};
static const int ChainedLookupRoom = 256;
static ChainedLookup ChainedLookups[ChainedLookupRoom];
static SRWLOCK ChainedLookupsLock = SRWLOCK_INIT;

static void rememberChainedLookup(HMODULE module, LookupFunction previous)
{
    AcquireSRWLockExclusive(&ChainedLookupsLock);
    ChainedLookup *free = nullptr, *found = nullptr;
    for (ChainedLookup &entry : ChainedLookups) {
        if (entry.module == module)
            found = &entry;
        else if (!entry.module && !free)
            free = &entry;
    }
    if (!found && previous)
        found = free;
    if (found)
        *found = previous ? ChainedLookup{module, previous} : ChainedLookup{};
    ReleaseSRWLockExclusive(&ChainedLookupsLock);
}

// The lookup that the module's slot held before the library's, or the
// platform's own.
static LookupFunction chainedLookupOf(HMODULE module)
{
    LookupFunction previous = nullptr;
    AcquireSRWLockShared(&ChainedLookupsLock);
    for (const ChainedLookup &entry : ChainedLookups)
        if (module && entry.module == module)
            previous = entry.previous;
    ReleaseSRWLockShared(&ChainedLookupsLock);
    return previous ? previous : GetProcAddress;
}

// The image that holds the address, without taking a load of it.
static HMODULE imageAt(void *address)
{
    HMODULE image = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &image);
    return image;
}

static FARPROC WINAPI hostGetProcAddress(HMODULE module, LPCSTR name)
{
    // An ordinal (no string) is passed through.
    if (module && reinterpret_cast<uintptr_t>(name) > 0xFFFF) {
        for (int i = 0; i < InterceptionCount; i++)
            if (module == RealDlls[i] && strcmp(Interceptions[i].function, name) == 0)
                return reinterpret_cast<FARPROC>(Interceptions[i].replacement);
    }
    return chainedLookupOf(imageAt(__builtin_return_address(0)))(module, name);
}

static bool isLookup(int interception)
{
    return Interceptions[interception].replacement == reinterpret_cast<void *>(hostGetProcAddress);
}

/* prepareImportInterception */
void prepareImportInterception()
{
    if (Prepared)
        return;
    for (int i = 0; i < InterceptionCount; i++) {
        RealDlls[i] = GetModuleHandleA(Interceptions[i].dll);
        RealFunctions[i] = RealDlls[i] ? reinterpret_cast<void *>(GetProcAddress(RealDlls[i], Interceptions[i].function))
                                       : nullptr;
    }
    InterlockedExchange(&Prepared, 1);
}

/* patchModuleImports */
void patchModuleImports(HMODULE module)
{
    // The real address, for a module bound without its name table.
    for (int i = 0; i < InterceptionCount; i++) {
        void *before = patchImport(module, Interceptions[i].dll, Interceptions[i].function, RealFunctions[i],
                                   Interceptions[i].replacement);
        if (isLookup(i) && before != Interceptions[i].replacement)
            rememberChainedLookup(module, before != RealFunctions[i] ? reinterpret_cast<LookupFunction>(before)
                                                                     : nullptr);
    }
}

/* interceptPluginImports */
bool interceptPluginImports(HMODULE module)
{
    if (!guardModuleOf(module))
        return false;
    prepareImportInterception();
    // A load of the library's own image (a program linking its code
    // statically holds its own): the count the release gives back.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(interceptPluginImports), &self);
    patchModuleImports(module);
    return true;
}

/* releasePluginImports */
void releasePluginImports(HMODULE module, bool lastLoad)
{
    if (lastLoad) {
        // Only what is still mapped: the module when something else holds
        // a load of it (and nothing the library loaded since took its
        // place), and its own DLLs that outlived it (the loader's
        // notification forgot those that went with it).
        HMODULE modules[64];
        int count = 0;
        HMODULE mapped = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(module), &mapped) &&
            mapped == module && !isPluginModule(module))
            modules[count++] = module;
        count += pluginDllsOf(module, modules + count, 64 - count);
        for (int m = 0; m < count; m++)
            for (int i = 0; i < InterceptionCount; i++)
                if (RealFunctions[i]) {
                    // A chained lookup goes back into the slot it was found in.
                    void *back = RealFunctions[i];
                    if (isLookup(i)) {
                        LookupFunction chained = chainedLookupOf(modules[m]);
                        if (chained != GetProcAddress)
                            back = reinterpret_cast<void *>(chained);
                        rememberChainedLookup(modules[m], nullptr);
                    }
                    patchImport(modules[m], Interceptions[i].dll, Interceptions[i].function,
                                Interceptions[i].replacement, back);
                }
    }
    HMODULE self = nullptr;
    // Never the last load: the caller runs inside one of its own.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(releasePluginImports), &self))
        FreeLibrary(self);
}
