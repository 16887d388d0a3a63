// Sample plug-in for "application/x-tljv-anim": draws a shape that moves to
// and fro across its window, one step per tick of a timer of its window, so
// that it moves only while the message loop of that window runs. Its stream
// holds lines of NAME=VALUE (shape, colour, background, size, step), each
// applied as soon as its line has arrived. A click on the window reports
// the frame count and the pointer's place with NPN_Status; the end of the
// stream reports how many settings it applied.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

NPNetscapeFuncs Host;

const UINT_PTR FrameTimer = 1;
const UINT FrameMs = 40;
// The most a line may hold; a longer one is dropped as it cannot be a setting.
const uint32_t LineLimit = 128;

struct AnimView {
    NPP instance;
    HWND window;
    WNDPROC hostProcedure; // the child window's procedure before ours
    unsigned long frame;   // timer ticks since the window was given
    bool square;           // else a circle
    COLORREF colour, background;
    int size, step;
    char line[LineLimit];  // the part of a line that has arrived so far
    uint32_t lineLength;
    bool lineTooLong;
    unsigned long settings; // lines of the stream applied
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

void showStatus(AnimView *view, const char *message)
{
    if (Host.status)
        Host.status(view->instance, message);
}

// RRGGBB in hexadecimal.
bool parseColour(const char *text, COLORREF *colour)
{
    char *end = nullptr;
    unsigned long rgb = strtoul(text, &end, 16);
    if (end == text || *end || strlen(text) != 6)
        return false;
    *colour = RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
    return true;
}

bool parseCount(const char *text, int low, int high, int *value)
{
    char *end = nullptr;
    long number = strtol(text, &end, 10);
    if (end == text || *end || number < low || number > high)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// One line of the stream; blank lines, comments and unknown settings change nothing.
void applyLine(AnimView *view, char *line)
{
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' '))
        line[--length] = 0;
    char *equals = strchr(line, '=');
    if (line[0] == '#' || !equals)
        return;
    *equals = 0;
    const char *name = line, *value = equals + 1;
    bool applied = false;
    if (strcmp(name, "shape") == 0 && (strcmp(value, "circle") == 0 || strcmp(value, "square") == 0)) {
        view->square = strcmp(value, "square") == 0;
        applied = true;
    } else if (strcmp(name, "colour") == 0)
        applied = parseColour(value, &view->colour);
    else if (strcmp(name, "background") == 0)
        applied = parseColour(value, &view->background);
    else if (strcmp(name, "size") == 0)
        applied = parseCount(value, 4, 400, &view->size);
    else if (strcmp(name, "step") == 0)
        applied = parseCount(value, 1, 100, &view->step);
    view->settings += applied;
}

void takeBytes(AnimView *view, const char *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') {
            if (view->lineLength + 1 < LineLimit)
                view->line[view->lineLength++] = bytes[i];
            else
                view->lineTooLong = true;
            continue;
        }
        view->line[view->lineLength] = 0;
        if (!view->lineTooLong)
            applyLine(view, view->line);
        view->lineLength = 0;
        view->lineTooLong = false;
    }
}

// The shape's left edge in frame n: it runs from the left edge to the right
// one and back, step pixels a frame.
int shapeLeft(const AnimView *view, int width)
{
    int room = width - view->size;
    if (room <= 0)
        return 0;
    unsigned long travel = (view->frame * static_cast<unsigned long>(view->step)) % (2UL * room);
    return travel <= static_cast<unsigned long>(room) ? static_cast<int>(travel) : 2 * room - static_cast<int>(travel);
}

void paint(AnimView *view, HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    HBRUSH background = CreateSolidBrush(view->background);
    HBRUSH shape = CreateSolidBrush(view->colour);
    if (background && shape) {
        FillRect(dc, &area, background);
        int left = shapeLeft(view, area.right);
        int top = (area.bottom - view->size) / 2;
        HGDIOBJ oldBrush = SelectObject(dc, shape);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        if (view->square)
            Rectangle(dc, left, top, left + view->size + 1, top + view->size + 1);
        else
            Ellipse(dc, left, top, left + view->size + 1, top + view->size + 1);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
    }
    if (shape)
        DeleteObject(shape);
    if (background)
        DeleteObject(background);
    EndPaint(window, &paint);
}

LRESULT CALLBACK animWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AnimView *view = reinterpret_cast<AnimView *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        if (wParam != FrameTimer)
            break;
        ++view->frame;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1; // WM_PAINT fills the whole window
    case WM_PAINT:
        paint(view, window);
        return 0;
    case WM_LBUTTONUP: {
        // As plug-ins that follow a link on a click do, the release counts
        // only with the pointer still over the window, asked of the system
        // rather than taken from the message.
        POINT pointer;
        RECT area;
        if (!GetCursorPos(&pointer) || !ScreenToClient(window, &pointer) || !GetClientRect(window, &area) ||
            !PtInRect(&area, pointer))
            return 0;
        char message[80];
        snprintf(message, sizeof message, "npanim: frame %lu at %ld,%ld", view->frame, pointer.x, pointer.y);
        showStatus(view, message);
        return 0;
    }
    }
    return CallWindowProcA(view->hostProcedure, window, message, wParam, lParam);
}

/* NPP_New */
NPError animNew(NPMIMEType, NPP instance, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    AnimView *view = static_cast<AnimView *>(calloc(1, sizeof(AnimView)));
    if (!view)
        return NPERR_GENERIC_ERROR;
    view->instance = instance;
    view->colour = RGB(0, 0, 0);
    view->background = RGB(255, 255, 255);
    view->size = 32;
    view->step = 4;
    instance->pdata = view;
    return NPERR_NO_ERROR;
}

/* NPP_Destroy */
NPError animDestroy(NPP instance, NPSavedData **)
{
    AnimView *view = static_cast<AnimView *>(instance->pdata);
    if (!view)
        return NPERR_NO_ERROR;
    if (view->window) {
        KillTimer(view->window, FrameTimer);
        SetWindowLongPtrA(view->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(view->hostProcedure));
        SetWindowLongPtrA(view->window, GWLP_USERDATA, 0);
    }
    free(view);
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

/* NPP_SetWindow */
NPError animSetWindow(NPP instance, NPWindow *window)
{
    AnimView *view = static_cast<AnimView *>(instance->pdata);
    HWND child = static_cast<HWND>(window ? window->window : nullptr);
    if (!view || !child)
        return NPERR_GENERIC_ERROR;
    if (child == view->window)
        return NPERR_NO_ERROR;
    if (view->window)
        KillTimer(view->window, FrameTimer);
    view->window = child;
    view->hostProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC));
    SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(animWindowProc));
    // A timer of the window, not of the thread: its ticks arrive as
    // WM_TIMER through the loop that serves this window.
    if (!SetTimer(child, FrameTimer, FrameMs, nullptr))
        return NPERR_GENERIC_ERROR;
    InvalidateRect(child, nullptr, FALSE);
    return NPERR_NO_ERROR;
}

/* NPP_NewStream */
NPError animNewStream(NPP instance, NPMIMEType, NPStream *, NPBool, uint16_t *stype)
{
    AnimView *view = static_cast<AnimView *>(instance->pdata);
    if (!view)
        return NPERR_GENERIC_ERROR;
    *stype = NP_NORMAL;
    view->lineLength = 0;
    view->lineTooLong = false;
    view->settings = 0;
    return NPERR_NO_ERROR;
}

/* NPP_WriteReady */
int32_t animWriteReady(NPP, NPStream *) { return 65536; }

/* NPP_Write */
int32_t animWrite(NPP instance, NPStream *, int32_t, int32_t len, void *buffer)
{
    AnimView *view = static_cast<AnimView *>(instance->pdata);
    if (!view || len < 0)
        return -1;
    takeBytes(view, static_cast<const char *>(buffer), static_cast<uint32_t>(len));
    if (view->window)
        InvalidateRect(view->window, nullptr, FALSE);
    return len;
}

/* NPP_DestroyStream */
NPError animDestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    AnimView *view = static_cast<AnimView *>(instance->pdata);
    if (!view)
        return NPERR_GENERIC_ERROR;
    // A last line without its line end counts as well.
    if (reason == NPRES_DONE && view->lineLength > 0)
        takeBytes(view, "\n", 1);
    char message[300];
    snprintf(message, sizeof message, "npanim: %s, %lu settings", lastPathPart(stream->url), view->settings);
    showStatus(view, message);
    return NPERR_NO_ERROR;
}

} // namespace

/* NP_GetEntryPoints */
extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    if (!funcs)
        return NPERR_GENERIC_ERROR;
    funcs->version = NP_VERSION_09;
    funcs->newp = animNew;
    funcs->destroy = animDestroy;
    funcs->setwindow = animSetWindow;
    funcs->newstream = animNewStream;
    funcs->destroystream = animDestroyStream;
    funcs->writeready = animWriteReady;
    funcs->write = animWrite;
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
