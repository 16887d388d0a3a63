// Clicks on the plug-in's window: the messages the system sends and posts
// for a press and release of the left button.
#include "clicks.h"

#include <ctype.h>
#include <stdlib.h>

// A decimal number from 0 to high that ends at the character stop.
static bool readNumber(const char *text, char stop, long high, long *value, const char **rest)
{
    if (!isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char *end = nullptr;
    long number = strtol(text, &end, 10);
    if (*end != stop || number > high)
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
    if (!readNumber(rest, ',', 4095, &x, &rest))
        return false;
    const char *at = rest;
    while (*at && *at != '@')
        ++at;
    if (!readNumber(rest, *at, 4095, &y, &rest))
        return false;
    if (*at == '@' && !readNumber(rest, '\0', 600000, &atMs, &rest))
        return false;
    *click = {static_cast<int>(x), static_cast<int>(y), atMs};
    return true;
}

/* sendClick */
bool sendClick(HWND hostWindow, const Click &click)
{
    HWND plugin = FindWindowExA(hostWindow, nullptr, "PluginWinClass", "Plugin Window");
    if (!plugin)
        return false;
    LPARAM point = MAKELPARAM(click.x, click.y);
    // The system sends WM_SETCURSOR as the pointer arrives and posts the
    // mouse messages to the window's thread; posted, they also reach a
    // plug-in that tracks the button in a loop of its own after the press.
    SendMessageA(plugin, WM_SETCURSOR, reinterpret_cast<WPARAM>(plugin), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return PostMessageA(plugin, WM_MOUSEMOVE, 0, point) && PostMessageA(plugin, WM_LBUTTONDOWN, MK_LBUTTON, point) &&
           PostMessageA(plugin, WM_LBUTTONUP, 0, point);
}
