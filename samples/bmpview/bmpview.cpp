// Sample plug-in for "image/bmp": asks for its stream as a local file only
// (NP_ASFILEONLY), loads the file it is given in NPP_StreamAsFile and paints
// the picture stretched over its whole window.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "hosting/npapi.h"

namespace {

NPNetscapeFuncs Host;

struct BitmapView {
    NPP instance;
    HWND window;
    WNDPROC hostProcedure; // the child window's procedure before ours
    HBITMAP picture;
    int width, height;
};

const char *lastPathPart(const char *path)
{
    if (!path)
        return "";
    const char *part = path;
    for (const char *at = path; *at; ++at)
        if (*at == '/' || *at == '\\')
            part = at + 1;
    return part;
}

void showStatus(BitmapView *view, const char *message)
{
    if (Host.status)
        Host.status(view->instance, message);
}

void paintPicture(BitmapView *view, HDC dc, const RECT &area)
{
    if (!view->picture) {
        FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    if (!source)
        return;
    HGDIOBJ old = SelectObject(source, view->picture);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, area.right, area.bottom, source, 0, 0, view->width, view->height, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

LRESULT CALLBACK bitmapWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    BitmapView *view = reinterpret_cast<BitmapView *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_ERASEBKGND)
        return 1; // WM_PAINT covers the whole window
    if (message != WM_PAINT)
        return CallWindowProcA(view->hostProcedure, window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    paintPicture(view, dc, area);
    EndPaint(window, &paint);
    return 0;
}

/* NPP_New */
NPError bitmapNew(NPMIMEType, NPP instance, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    BitmapView *view = static_cast<BitmapView *>(calloc(1, sizeof(BitmapView)));
    if (!view)
        return NPERR_GENERIC_ERROR;
    view->instance = instance;
    instance->pdata = view;
    return NPERR_NO_ERROR;
}

/* NPP_Destroy */
NPError bitmapDestroy(NPP instance, NPSavedData **)
{
    BitmapView *view = static_cast<BitmapView *>(instance->pdata);
    if (!view)
        return NPERR_NO_ERROR;
    if (view->window) {
        SetWindowLongPtrA(view->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(view->hostProcedure));
        SetWindowLongPtrA(view->window, GWLP_USERDATA, 0);
    }
    if (view->picture)
        DeleteObject(view->picture);
    free(view);
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

/* NPP_SetWindow */
NPError bitmapSetWindow(NPP instance, NPWindow *window)
{
    BitmapView *view = static_cast<BitmapView *>(instance->pdata);
    HWND child = static_cast<HWND>(window ? window->window : nullptr);
    if (!view || !child)
        return NPERR_GENERIC_ERROR;
    if (child == view->window)
        return NPERR_NO_ERROR;
    view->window = child;
    view->hostProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC));
    SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(bitmapWindowProc));
    InvalidateRect(child, nullptr, FALSE);
    return NPERR_NO_ERROR;
}

/* NPP_NewStream */
NPError bitmapNewStream(NPP instance, NPMIMEType, NPStream *, NPBool, uint16_t *stype)
{
    if (!instance->pdata)
        return NPERR_GENERIC_ERROR;
    *stype = NP_ASFILEONLY;
    return NPERR_NO_ERROR;
}

/* NPP_WriteReady */
int32_t bitmapWriteReady(NPP, NPStream *) { return 0x7fffffff; }

/* NPP_Write */
// Data of an as-file-only stream is not needed; a host that sends it anyway
// is told that every byte was taken.
int32_t bitmapWrite(NPP, NPStream *, int32_t, int32_t len, void *) { return len; }

/* NPP_StreamAsFile */
void bitmapStreamAsFile(NPP instance, NPStream *, const char *fname)
{
    BitmapView *view = static_cast<BitmapView *>(instance->pdata);
    if (!view)
        return;
    if (!fname) {
        showStatus(view, "npbmpview: no file arrived");
        return;
    }
    HBITMAP picture = static_cast<HBITMAP>(
        LoadImageA(nullptr, fname, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    char message[MAX_PATH + 64];
    BITMAP size;
    if (!picture || !GetObjectA(picture, sizeof size, &size)) {
        if (picture)
            DeleteObject(picture);
        snprintf(message, sizeof message, "npbmpview: %s is no bitmap", lastPathPart(fname));
        showStatus(view, message);
        return;
    }
    if (view->picture)
        DeleteObject(view->picture);
    view->picture = picture;
    view->width = size.bmWidth;
    view->height = size.bmHeight;
    snprintf(message, sizeof message, "npbmpview: %s, %dx%d pixels", lastPathPart(fname), view->width,
             view->height);
    showStatus(view, message);
    if (view->window)
        InvalidateRect(view->window, nullptr, FALSE);
}

/* NPP_DestroyStream */
NPError bitmapDestroyStream(NPP, NPStream *, NPReason) { return NPERR_NO_ERROR; }

} // namespace

/* NP_GetEntryPoints */
extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    if (!funcs)
        return NPERR_GENERIC_ERROR;
    funcs->version = NP_VERSION_09;
    funcs->newp = bitmapNew;
    funcs->destroy = bitmapDestroy;
    funcs->setwindow = bitmapSetWindow;
    funcs->newstream = bitmapNewStream;
    funcs->destroystream = bitmapDestroyStream;
    funcs->asfile = bitmapStreamAsFile;
    funcs->writeready = bitmapWriteReady;
    funcs->write = bitmapWrite;
    return NPERR_NO_ERROR;
}

/* NP_Initialize */
extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *browserFuncs)
{
    if (!browserFuncs || browserFuncs->size < sizeof(NPNetscapeFuncs))
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    Host = *browserFuncs;
    return NPERR_NO_ERROR;
}

/* NP_Shutdown */
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
