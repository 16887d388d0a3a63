// Release of a module's windows (silenceModuleWindows of window_wraps.h):
// every window of the process whose procedure is the module's code outside
// any wrapper gets a procedure that is not.
#include "guard/window_wraps.h"

#include "guard/guard.h"
#include "guard/wrap_records.h"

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
