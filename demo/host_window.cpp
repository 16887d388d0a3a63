// The host window, its peer chain, the message pump and the picture of it.
#include "host_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "png_file.h"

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

bool openHostWindow(HostWindow *host, const std::string &title, int width, int height)
{
    *host = HostWindow();
    if (!registerHostClass())
        return false;
    // The parent does not paint over the plug-in's child window.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, style, FALSE);
    host->window = CreateWindowExA(WS_EX_TOPMOST, HostClass, title.c_str(), style, 20, 20, frame.right - frame.left,
                                   frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!host->window)
        return false;
    ShowWindow(host->window, SW_SHOWNORMAL);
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

static bool writeBitmapFile(const std::string &path, const BITMAPINFOHEADER &info, const void *pixels)
{
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4d42; // "BM"
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + info.biSizeImage;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(&header, sizeof header, 1, file) == 1 && fwrite(&info, sizeof info, 1, file) == 1 &&
                   fwrite(pixels, info.biSizeImage, 1, file) == 1;
    return fclose(file) == 0 && written;
}

// Bytes per row of a 24-bit bitmap, which pads every row to four bytes.
static int stride(const BITMAPINFOHEADER &info) { return (info.biWidth * 3 + 3) & ~3; }

bool saveWindowPicture(HWND window, const std::string &path)
{
    RECT area;
    if (!GetClientRect(window, &area) || area.right <= 0 || area.bottom <= 0)
        return false;
    // Every window paints what is due before the picture is taken, the
    // plug-in's child on its own thread.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages(100);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = area.right;
    info.biHeight = area.bottom;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = stride(info) * area.bottom;
    // The screen holds what the windows show, child windows of other
    // threads included.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    void *pixels = nullptr;
    HBITMAP picture = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &pixels,
                                       nullptr, 0);
    bool saved = false;
    if (memory && picture) {
        HGDIOBJ old = SelectObject(memory, picture);
        saved = BitBlt(memory, 0, 0, area.right, area.bottom, screen, origin.x, origin.y, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
        saved = saved && (isPngPath(path) ? writePngFile(path, area.right, area.bottom, pixels, stride(info))
                                          : writeBitmapFile(path, info, pixels));
    }
    if (picture)
        DeleteObject(picture);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}
