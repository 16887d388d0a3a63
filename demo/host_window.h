// The host's top-level window, which stands for the AWT component the plug-in
// is embedded in, with the peer chain through which the library finds it.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <string>

#include "java_side.h"

struct HostWindow {
    HWND window;
    JavaHandle *peer;          // the component's AWT peer
    uint8_t *nativeComponent;  // the toolkit's native object: the window handle at byte 28
};

// A visible window whose client area is width x height; false when it
// cannot be made.
bool openHostWindow(HostWindow *host, const std::string &title, int width, int height);
// Hangs the peer chain on the TLPlugin object: word 0 the peer, the peer's
// word 1 the native object, its byte 28 the window.
void attachPeer(HostWindow *host, JavaHandle *plugin);
void closeHostWindow(HostWindow *host);

// Delivers this thread's messages for the given time.
void pumpMessages(DWORD milliseconds);
// Saves the client area, child windows included, as a PNG file when the
// path ends in ".png", else as a 24-bit .bmp file.
bool saveWindowPicture(HWND window, const std::string &path);
