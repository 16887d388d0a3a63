/* A companion DLL that a plug-in loads from its own folder while it runs:
   it makes a window whose procedure lives here and counts its calls (one
   that calls a handler of the plug-in's, as a framework runtime does), and
   faults in its own code when asked. */
#include <windows.h>

static HINSTANCE Instance;
static volatile LONG Calls;
static int *volatile WildPointer = (int *)0x10;

/* companionEntry */
BOOL WINAPI companionEntry(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        Instance = instance;
    return TRUE;
}

static LRESULT CALLBACK companionProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    InterlockedIncrement(&Calls);
    return DefWindowProcA(window, message, wParam, lParam);
}

/* A hidden top-level window of the calling thread; null when it cannot be made. */
__declspec(dllexport) HWND WINAPI companionMakeWindow(void)
{
    /* Static, so that it starts zeroed without the runtime's memset. */
    static WNDCLASSA windowClass;
    if (!GetClassInfoA(Instance, "CompanionWindow", &windowClass)) {
        windowClass.lpfnWndProc = companionProcedure;
        windowClass.hInstance = Instance;
        windowClass.lpszClassName = "CompanionWindow";
        if (!RegisterClassA(&windowClass))
            return NULL;
    }
    return CreateWindowExA(0, "CompanionWindow", "companion", WS_OVERLAPPED, 0, 0, 50, 50, NULL, NULL, Instance,
                           NULL);
}

/* A runtime's window, as a shared framework runtime makes them: its
   procedure lives here and runs the handler of the module that made it for
   every message. */
static void(WINAPI *Handler)(HWND, UINT);

static LRESULT CALLBACK runtimeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    InterlockedIncrement(&Calls);
    if (Handler)
        Handler(window, message);
    return DefWindowProcA(window, message, wParam, lParam);
}

__declspec(dllexport) HWND WINAPI companionMakeRuntimeWindow(void(WINAPI *handler)(HWND, UINT))
{
    static WNDCLASSA windowClass;
    Handler = handler;
    if (!GetClassInfoA(Instance, "CompanionRuntime", &windowClass)) {
        windowClass.lpfnWndProc = runtimeProcedure;
        windowClass.hInstance = Instance;
        windowClass.lpszClassName = "CompanionRuntime";
        if (!RegisterClassA(&windowClass))
            return NULL;
    }
    return CreateWindowExA(0, "CompanionRuntime", "runtime", WS_OVERLAPPED, 0, 0, 50, 50, NULL, NULL, Instance,
                           NULL);
}

/* Writes through a wild pointer, here. */
__declspec(dllexport) void WINAPI companionFault(void) { *WildPointer = 1; }

/* The calls of the window's procedure so far. */
__declspec(dllexport) LONG WINAPI companionCalls(void) { return Calls; }
