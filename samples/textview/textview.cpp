// Sample plug-in for "text/plain": collects the bytes of its streams and draws
// them, word-wrapped, in its window. It reports each stream's byte count with
// NPN_Status. An embed argument "more" names a second text that it fetches
// with NPN_GetURLNotify and appends; "link" names a page it asks the host to
// open in a new window with NPN_GetURL.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

NPNetscapeFuncs Host;

// The notify value of the "more" request: any address the plug-in owns will
// do, as the host hands it back unchanged.
char MoreTag;

// The largest piece the plug-in takes in one NPP_Write, so that a host has to
// feed a longer text in turns.
const int32_t ChunkLimit = 256;

struct TextView {
    NPP instance;
    HWND window;
    WNDPROC hostProcedure; // the child window's procedure before ours
    char *text;            // every byte received so far, zero-terminated
    uint32_t length;
    uint32_t streamBytes;  // bytes of the stream being received
};

const char *lastPathPart(const char *url)
{
    if (!url)
        return "";
    const char *part = url;
    for (const char *at = url; *at; ++at)
        if (*at == '/' || *at == '\\')
            part = at + 1;
    return part;
}

void showStatus(TextView *view, const char *format, const char *name, unsigned long number)
{
    char message[300];
    snprintf(message, sizeof message, format, name, number);
    if (Host.status)
        Host.status(view->instance, message);
}

bool appendText(TextView *view, const char *bytes, uint32_t count)
{
    char *grown = static_cast<char *>(realloc(view->text, view->length + count + 1));
    if (!grown)
        return false;
    memcpy(grown + view->length, bytes, count);
    view->length += count;
    grown[view->length] = 0;
    view->text = grown;
    return true;
}

LRESULT CALLBACK textWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TextView *view = reinterpret_cast<TextView *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_ERASEBKGND)
        return 1; // WM_PAINT fills the whole window
    if (message != WM_PAINT)
        return CallWindowProcA(view->hostProcedure, window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    InflateRect(&area, -4, -4);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    if (view->text)
        DrawTextA(dc, view->text, static_cast<int>(view->length), &area, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    EndPaint(window, &paint);
    return 0;
}

void repaint(TextView *view)
{
    if (view->window)
        InvalidateRect(view->window, nullptr, FALSE);
}

/* NPP_New */
NPError textNew(NPMIMEType, NPP instance, uint16_t, int16_t argc, char *argn[], char *argv[], NPSavedData *)
{
    TextView *view = static_cast<TextView *>(calloc(1, sizeof(TextView)));
    if (!view)
        return NPERR_GENERIC_ERROR;
    view->instance = instance;
    instance->pdata = view;
    for (int16_t i = 0; i < argc; ++i) {
        if (!argn[i] || !argv[i])
            continue;
        if (_stricmp(argn[i], "more") == 0 && Host.geturlnotify)
            Host.geturlnotify(instance, argv[i], nullptr, &MoreTag);
        else if (_stricmp(argn[i], "link") == 0 && Host.geturl)
            Host.geturl(instance, argv[i], "_blank");
    }
    return NPERR_NO_ERROR;
}

/* NPP_Destroy */
NPError textDestroy(NPP instance, NPSavedData **)
{
    TextView *view = static_cast<TextView *>(instance->pdata);
    if (!view)
        return NPERR_NO_ERROR;
    if (view->window) {
        SetWindowLongPtrA(view->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(view->hostProcedure));
        SetWindowLongPtrA(view->window, GWLP_USERDATA, 0);
    }
    free(view->text);
    free(view);
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

/* NPP_SetWindow */
NPError textSetWindow(NPP instance, NPWindow *window)
{
    TextView *view = static_cast<TextView *>(instance->pdata);
    HWND child = static_cast<HWND>(window ? window->window : nullptr);
    if (!view || !child)
        return NPERR_GENERIC_ERROR;
    if (child == view->window)
        return NPERR_NO_ERROR;
    view->window = child;
    view->hostProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC));
    SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(textWindowProc));
    repaint(view);
    return NPERR_NO_ERROR;
}

/* NPP_NewStream */
NPError textNewStream(NPP instance, NPMIMEType, NPStream *stream, NPBool, uint16_t *stype)
{
    TextView *view = static_cast<TextView *>(instance->pdata);
    if (!view)
        return NPERR_GENERIC_ERROR;
    *stype = NP_NORMAL;
    view->streamBytes = 0;
    // The second text starts on a line of its own.
    if (stream->notifyData == &MoreTag && view->length > 0)
        appendText(view, "\r\n\r\n", 4);
    return NPERR_NO_ERROR;
}

/* NPP_WriteReady */
int32_t textWriteReady(NPP, NPStream *) { return ChunkLimit; }

/* NPP_Write */
int32_t textWrite(NPP instance, NPStream *, int32_t, int32_t len, void *buffer)
{
    TextView *view = static_cast<TextView *>(instance->pdata);
    if (!view || len < 0 || !appendText(view, static_cast<const char *>(buffer), static_cast<uint32_t>(len)))
        return -1;
    view->streamBytes += static_cast<uint32_t>(len);
    return len;
}

/* NPP_DestroyStream */
NPError textDestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    TextView *view = static_cast<TextView *>(instance->pdata);
    if (!view)
        return NPERR_GENERIC_ERROR;
    if (reason == NPRES_DONE)
        showStatus(view, "nptextview: %s, %lu bytes", lastPathPart(stream->url), view->streamBytes);
    else
        showStatus(view, "nptextview: %s broken off after %lu bytes", lastPathPart(stream->url), view->streamBytes);
    repaint(view);
    return NPERR_NO_ERROR;
}

/* NPP_URLNotify */
void textURLNotify(NPP instance, const char *url, NPReason reason, void *notifyData)
{
    TextView *view = static_cast<TextView *>(instance->pdata);
    if (!view || notifyData != &MoreTag)
        return;
    showStatus(view, "nptextview: request for %s ended with reason %lu", lastPathPart(url), reason);
}

} // namespace

/* NP_GetEntryPoints */
extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    if (!funcs)
        return NPERR_GENERIC_ERROR;
    funcs->version = NP_VERSION_09;
    funcs->newp = textNew;
    funcs->destroy = textDestroy;
    funcs->setwindow = textSetWindow;
    funcs->newstream = textNewStream;
    funcs->destroystream = textDestroyStream;
    funcs->writeready = textWriteReady;
    funcs->write = textWrite;
    funcs->urlnotify = textURLNotify;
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
