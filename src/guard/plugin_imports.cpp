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
// - GetProcAddress: a plug-in that looks these functions up by name in
//   user32 (a delay-loaded import does so through its helper) gets the
//   library's versions, as its import table does.
// The 32-bit user32 exports no ...Ptr names: they are macros for these.
#include "guard/plugin_imports.h"

#include <string.h>

#include "guard/guard.h"
#include "guard/import_table.h"
#include "guard/window_wraps.h"

// The module whose code called the intercepted function.
static HMODULE callerModule(void *returnAddress) { return guardModuleOf(returnAddress); }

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
    {"kernel32.dll", "GetProcAddress", reinterpret_cast<void *>(hostGetProcAddress)},
};

static FARPROC WINAPI hostGetProcAddress(HMODULE module, LPCSTR name)
{
    // An ordinal (no string) is passed through.
    if (module && reinterpret_cast<uintptr_t>(name) > 0xFFFF && module == GetModuleHandleA("user32.dll")) {
        for (const Interception &interception : Interceptions)
            if (strcmp(interception.dll, "user32.dll") == 0 && strcmp(interception.function, name) == 0)
                return reinterpret_cast<FARPROC>(interception.replacement);
    }
    return GetProcAddress(module, name);
}

/* interceptPluginImports */
bool interceptPluginImports(HMODULE module)
{
    if (!guardModuleOf(module))
        return false;
    // A load of the library's own image (a program linking its code
    // statically holds its own): the count the release gives back.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(interceptPluginImports), &self);
    for (const Interception &interception : Interceptions) {
        // The real address, for a module bound without its name table.
        HMODULE dll = GetModuleHandleA(interception.dll);
        void *real = dll ? reinterpret_cast<void *>(GetProcAddress(dll, interception.function)) : nullptr;
        patchImport(module, interception.dll, interception.function, real, interception.replacement);
    }
    return true;
}

/* releasePluginImports */
void releasePluginImports(HMODULE module, bool lastLoad)
{
    if (!guardModuleOf(module))
        return;
    if (lastLoad) {
        for (const Interception &interception : Interceptions) {
            HMODULE dll = GetModuleHandleA(interception.dll);
            void *real = dll ? reinterpret_cast<void *>(GetProcAddress(dll, interception.function)) : nullptr;
            if (real)
                patchImport(module, interception.dll, interception.function, interception.replacement, real);
        }
    }
    HMODULE self = nullptr;
    // Never the last load: the caller runs inside one of its own.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(releasePluginImports), &self))
        FreeLibrary(self);
}
