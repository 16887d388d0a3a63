// Clicks on the plug-in's window: the pointer moved to the point, and the
// press and release of the left button as input of the system's own, so
// that the plug-in finds the pointer where its messages say it is.
#include "clicks.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "host_window.h"
#include "step_watch.h"

// A decimal number from 0 to high that ends at the character stop.
static bool readNumber(const char *text, char stop, long high, long *value, const char **rest)
{
    if (!isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char *end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 10);
    if (*end != stop || errno == ERANGE || number > high)
        return false;
    *value = number;
    *rest = stop ? end + 1 : end;
    return true;
}

/* parseClick */
bool parseClick(const char *text, Click *click)
{
    long x, y, atMs = 0;
    const char *rest = text;
    // Any point that can be written is a point; whether it lies in the
    // window is for the caller, who knows the window's size.
    if (!readNumber(rest, ',', LONG_MAX, &x, &rest))
        return false;
    const char *at = rest;
    while (*at && *at != '@')
        ++at;
    if (!readNumber(rest, *at, LONG_MAX, &y, &rest))
        return false;
    if (*at == '@' && !readNumber(rest, '\0', 600000, &atMs, &rest))
        return false;
    *click = {static_cast<int>(x), static_cast<int>(y), atMs};
    return true;
}

// The click's steps, watched as one: bringing the window in front and
// moving the pointer send messages to the plug-in's window and wait.
static bool clickAt(HWND hostWindow, const Click &click, POINT *screen);

/* sendClick */
bool sendClick(HWND hostWindow, const Click &click, POINT *screen)
{
    stepBegin("the click");
    bool sent = clickAt(hostWindow, click, screen);
    stepEnd();
    return sent;
}

static bool clickAt(HWND hostWindow, const Click &click, POINT *screen)
{
    HWND plugin = pluginWindowOf(hostWindow);
    if (!plugin)
        return false;
    *screen = {click.x, click.y};
    if (!ClientToScreen(plugin, screen))
        return false;
    // Input goes to the window under the pointer; the host window is topmost
    // already, and a refusal to bring it in front changes nothing for that.
    SetForegroundWindow(hostWindow);
    // The system moves the pointer (and sends the move to the window below
    // it) before the buttons, which then act where the pointer is: the
    // plug-in's thread gets the messages from its input queue, and
    // GetCursorPos there answers the clicked point.
    if (!SetCursorPos(screen->x, screen->y))
        return false;
    INPUT buttons[2] = {};
    buttons[0].type = buttons[1].type = INPUT_MOUSE;
    buttons[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    buttons[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(2, buttons, sizeof(INPUT)) == 2;
}
