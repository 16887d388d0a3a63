// Taking the host window's picture from the screen, and writing it as the
// file kind its name asks for.
#include "screen_shot.h"

#include <stdio.h>
#include <string.h>

#include "host_window.h"
#include "step_watch.h"
#include "wic_pictures.h"

/* shotKindOf */
ShotKind shotKindOf(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of("\\/", dot) != std::string::npos)
        return ShotUnknown;
    const char *extension = path.c_str() + dot;
    if (_stricmp(extension, ".bmp") == 0)
        return ShotBmp;
    if (_stricmp(extension, ".png") == 0)
        return ShotPng;
    if (_stricmp(extension, ".gif") == 0)
        return ShotGif;
    return ShotUnknown;
}

/* captureClientArea */
bool captureClientArea(HWND window, ScreenShot *shot)
{
    RECT area;
    if (!GetClientRect(window, &area) || area.right <= 0 || area.bottom <= 0)
        return false;
    // Every window paints what is due before the picture is taken, the
    // plug-in's child on its own thread.
    // The plug-in's WM_PAINT runs inside the redraw, which waits for it.
    stepBegin("WM_PAINT");
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages(100);
    stepEnd();
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = area.right;
    info.biHeight = -area.bottom; // rows top-down
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // The screen holds what the windows show, child windows of other
    // threads included, and nothing that lies outside the client area.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    void *pixels = nullptr;
    HBITMAP picture = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &pixels,
                                       nullptr, 0);
    bool taken = false;
    if (memory && picture) {
        HGDIOBJ old = SelectObject(memory, picture);
        taken = BitBlt(memory, 0, 0, area.right, area.bottom, screen, origin.x, origin.y, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (taken) {
        shot->width = area.right;
        shot->height = area.bottom;
        shot->stride = (area.right * 3 + 3) & ~3;
        const unsigned char *bytes = static_cast<const unsigned char *>(pixels);
        shot->bgr.assign(bytes, bytes + static_cast<size_t>(shot->stride) * shot->height);
    }
    if (picture)
        DeleteObject(picture);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return taken;
}

// A 24-bit bitmap file, rows bottom-up as every reader of the format takes
// them; a file that cannot be written whole is removed.
static bool writeBitmapFile(const std::string &path, const ScreenShot &shot)
{
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = shot.width;
    info.biHeight = shot.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(shot.bgr.size());
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4d42; // "BM"
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + info.biSizeImage;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(&header, sizeof header, 1, file) == 1 && fwrite(&info, sizeof info, 1, file) == 1;
    for (int row = shot.height - 1; written && row >= 0; --row)
        written = fwrite(&shot.bgr[static_cast<size_t>(row) * shot.stride], shot.stride, 1, file) == 1;
    written = fclose(file) == 0 && written;
    if (!written)
        remove(path.c_str()); // this run opened the file; should removing fail, the error is still reported
    return written;
}

/* saveShot */
bool saveShot(const std::string &path, const ScreenShot &shot)
{
    switch (shotKindOf(path)) {
    case ShotBmp:
        return writeBitmapFile(path, shot);
    case ShotPng:
        return writePngFile(path, shot);
    case ShotGif: {
        GifFile *gif = openGifFile(path, 0);
        return gif && closeGifFile(gif, addGifFrame(gif, shot));
    }
    case ShotUnknown:
        break;
    }
    return false;
}
