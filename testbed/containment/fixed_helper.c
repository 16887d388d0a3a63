/* A DLL that is not a plug-in, linked at the same fixed image base as the
   fixed tiny plug-in (npfixed), so that once that plug-in is unloaded this
   one lands where it lay. It makes a window whose procedure faults in its own
   code on a message of the caller's choosing. */
#include <windows.h>

static HINSTANCE Instance;
static UINT CrashMessage;
static int *volatile WildPointer = (int *)0x10;

/* helperEntry */
BOOL WINAPI helperEntry(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        Instance = instance;
    return TRUE;
}

static LRESULT CALLBACK helperProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == CrashMessage)
        *WildPointer = 1;
    return DefWindowProcA(window, message, wParam, lParam);
}

/* A hidden top-level window of the calling thread; null when it cannot be made. */
__declspec(dllexport) HWND WINAPI fixedHelperMakeWindow(UINT crashMessage)
{
    /* Static, so that it starts zeroed without the runtime's memset. */
    static WNDCLASSA windowClass;
    CrashMessage = crashMessage;
    if (!GetClassInfoA(Instance, "FixedHelperWindow", &windowClass)) {
        windowClass.lpfnWndProc = helperProcedure;
        windowClass.hInstance = Instance;
        windowClass.lpszClassName = "FixedHelperWindow";
        if (!RegisterClassA(&windowClass))
            return NULL;
    }
    return CreateWindowExA(0, "FixedHelperWindow", "helper", WS_OVERLAPPED, 0, 0, 50, 50, NULL, NULL, Instance,
                           NULL);
}
