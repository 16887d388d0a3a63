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

// The largest client area a host window can have with all of it on the
// screen: the work area less the window's frame, where the window opens.
void largestClientSize(int *width, int *height);
// A visible window in front whose client area is exactly width x height, at
// the work area's top left corner; false when it cannot be made so.
bool openHostWindow(HostWindow *host, const std::string &title, int width, int height);
// Hangs the peer chain on the TLPlugin object: word 0 the peer, the peer's
// word 1 the native object, its byte 28 the window.
void attachPeer(HostWindow *host, JavaHandle *plugin);
void closeHostWindow(HostWindow *host);
// The child window that the library made for the plug-in in the host
// window ("Plugin Window"); null while there is none.
HWND pluginWindowOf(HWND hostWindow);

// Delivers this thread's messages for the given time.
void pumpMessages(DWORD milliseconds);
