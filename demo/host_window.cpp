// The host window, its peer chain and the message pump.
#include "host_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char HostClass[] = "TLJVDemoHost";

static bool registerHostClass()
{
    WNDCLASSA known;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (GetClassInfoA(instance, HostClass, &known))
        return true;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = HostClass;
    return RegisterClassA(&windowClass) != 0;
}

// A window without a frame or caption: a top-level window with a caption
// gets a minimum width from the system, which would widen a small client
// area, and its frame would take from the room on the screen.
static const DWORD HostStyle = WS_POPUP | WS_CLIPCHILDREN; // the parent does not paint over the plug-in's child
static const DWORD HostExStyle = WS_EX_TOPMOST;

// The work area of the primary monitor, where the window opens.
static RECT workArea()
{
    RECT area;
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        return area;
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

/* largestClientSize */
void largestClientSize(int *width, int *height)
{
    RECT area = workArea();
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, HostStyle, FALSE, HostExStyle); // without a frame there is nothing to adjust
    *width = (area.right - area.left) - (frame.right - frame.left);
    *height = (area.bottom - area.top) - (frame.bottom - frame.top);
}

/* openHostWindow */
bool openHostWindow(HostWindow *host, const std::string &title, int width, int height)
{
    *host = HostWindow();
    if (!registerHostClass())
        return false;
    RECT area = workArea();
    RECT frame = {0, 0, width, height};
    if (!AdjustWindowRectEx(&frame, HostStyle, FALSE, HostExStyle))
        return false;
    host->window = CreateWindowExA(HostExStyle, HostClass, title.c_str(), HostStyle, area.left, area.top,
                                   frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    if (!host->window)
        return false;
    RECT client;
    if (!GetClientRect(host->window, &client) || client.right != width || client.bottom != height) {
        closeHostWindow(host);
        return false;
    }
    ShowWindow(host->window, SW_SHOWNORMAL);
    // In front, so that the screen shows it whole and clicks reach it; a
    // refusal leaves it topmost all the same.
    SetForegroundWindow(host->window);
    UpdateWindow(host->window);
    host->nativeComponent = static_cast<uint8_t *>(calloc(1, 32));
    if (!host->nativeComponent) {
        closeHostWindow(host);
        return false;
    }
    uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host->window));
    memcpy(host->nativeComponent + 28, &handle, sizeof handle);
    host->peer = javaNewObject(2);
    setJavaField(host->peer, 1, word(host->nativeComponent));
    return true;
}

void attachPeer(HostWindow *host, JavaHandle *plugin) { setJavaField(plugin, TLPlugin_componentPeer, word(host->peer)); }

void closeHostWindow(HostWindow *host)
{
    // Destroying the host window also takes the plug-in's child window,
    // which the library could not destroy from this thread.
    if (host->window)
        DestroyWindow(host->window);
    free(host->nativeComponent);
    *host = HostWindow();
}

HWND pluginWindowOf(HWND hostWindow) { return FindWindowExA(hostWindow, nullptr, "PluginWinClass", "Plugin Window"); }

void pumpMessages(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - spent, QS_ALLINPUT);
    }
}
