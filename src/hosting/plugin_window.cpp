// The plug-in's child window "Plugin Window" inside the Java component's
// window, its description for NPP_SetWindow, and the window check.
#include "hosting/plugin_window.h"

#include <stdlib.h>
#include <string.h>

#include "guard/window_watch.h"
#include "hosting/plugin_entry.h"
#include "service/request_handlers.h"
#include "service/requests.h"

static const char PluginClassName[] = "PluginWinClass";
static const char PluginWindowTitle[] = "Plugin Window";

// Where the AWT keeps a component's window: word 1 of its peer holds the
// address of the toolkit's native object, which has the handle at byte 28.
static const int PeerNativeObjectWord = 1;
static const int NativeObjectWindowOffset = 28;

// The host window of a TLPlugin object, through its component's AWT peer;
// null when the component has no peer, no native object or no window yet.
static HWND hostWindowOf(JavaHandle *plugin)
{
    JavaHandle *peer = javaObjectField(plugin, TLPlugin_componentPeer);
    if (!peer)
        return nullptr;
    const char *native = reinterpret_cast<const char *>(static_cast<intptr_t>(javaField(peer, PeerNativeObjectWord)));
    if (!native)
        return nullptr;
    HWND window;
    memcpy(&window, native + NativeObjectWindowOffset, sizeof window);
    return window;
}

static WindowDescription *descriptionOf(NPWindow *window)
{
    return reinterpret_cast<WindowDescription *>(window);
}

// Frees a description that is being replaced, and the one it said the plug-in
// held, unless the plug-in still holds that one.
static void releaseReplaced(NPWindow *replaced, NPWindow *stillHeld)
{
    if (!replaced)
        return;
    NPWindow *held = descriptionOf(replaced)->pluginHolds;
    if (held && held != replaced && held != stillHeld)
        free(held);
    if (replaced != stillHeld)
        free(replaced);
}

/* releaseWindowDescriptions */
void releaseWindowDescriptions(PluginRecord *record)
{
    releaseReplaced(record->npWindow, nullptr);
    record->npWindow = nullptr;
}

/* TLPlugin.nativeSetWindow */
int32_t nativeSetWindow(JavaHandle *self)
{
    int32_t width = javaField(self, TLPlugin_width);
    int32_t height = javaField(self, TLPlugin_height);
    PluginRecord *record = pluginRecordOf(self);
    HWND host = hostWindowOf(self);
    if (!host || !record)
        return 0;
    NPWindow *previous = record->npWindow;
    // Nothing to do only when the last request succeeded for this very host
    // window and size; after a failed one the request is made again rather
    // than reporting a window that is not in place.
    if (previous && record->windowSet && previous->window == host &&
        previous->width == static_cast<uint32_t>(width) && previous->height == static_cast<uint32_t>(height))
        return 1;
    HWND previousChild = record->childWindow;
    WindowDescription *next = static_cast<WindowDescription *>(calloc(1, sizeof(WindowDescription)));
    if (!next)
        return 0;
    next->window.window = host;
    next->window.x = 0;
    next->window.y = 0;
    next->window.width = static_cast<uint32_t>(width);
    next->window.height = static_cast<uint32_t>(height);
    next->window.clipRect.top = static_cast<uint16_t>(next->window.y);
    next->window.clipRect.left = static_cast<uint16_t>(next->window.x);
    next->window.clipRect.bottom = static_cast<uint16_t>(next->window.y + height);
    next->window.clipRect.right = static_cast<uint16_t>(next->window.x + width);
    next->pluginHolds = previous ? descriptionOf(previous)->pluginHolds : nullptr;
    record->npWindow = &next->window;
    record->windowSet = 0;

    SetWindowRequest request = {record, REQ_NOT_HANDLED};
    sendRequest(REQ_SET_WINDOW, &request);
    // The handler notes in the new description whether the plug-in was handed
    // it; whatever the plug-in does not hold is released, success or not.
    releaseReplaced(previous, next->pluginHolds);
    if (request.status != REQ_OK)
        return 0;
    record->windowSet = 1;
    // Refused by Win32 unless this is the service thread, which made the
    // window; the old child then goes with its parent.
    if (previousChild && record->childWindow != previousChild)
        DestroyWindow(previousChild);
    return 1;
}

// The module's own registration of the plug-in window class, found again by
// later instances of the same module; false when it can be neither.
static bool pluginWindowClass(HMODULE module)
{
    if (!module)
        return false;
    WNDCLASSA found;
    if (GetClassInfoA(module, PluginClassName, &found))
        return true;
    WNDCLASSA windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = PluginClassName;
    return RegisterClassA(&windowClass) != 0;
}

/* handleSetWindow */
void handleSetWindow(SetWindowRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs || !request->plugin->npWindow)
        return;
    PluginRecord *record = request->plugin;
    // A quarantined plug-in gets no window, not even the one it had.
    if (pluginModuleQuarantined(record->module)) {
        request->status = REQ_FAILED;
        return;
    }
    NPWindow *window = record->npWindow;
    HWND host = static_cast<HWND>(window->window);
    if (host == record->parentWindow) {
        // The child already lives in this host window: the plug-in keeps its
        // window and the description it was last handed.
        request->status = REQ_OK;
        return;
    }
    // Without a child window the plug-in has nothing to draw into, so it is
    // not called and the request fails; a retry tries again.
    HWND child = nullptr;
    if (pluginWindowClass(record->module))
        child = CreateWindowExA(0, PluginClassName, PluginWindowTitle, WS_CHILD | WS_VISIBLE, 0, 0,
                                static_cast<int>(window->width), static_cast<int>(window->height), host, nullptr,
                                record->module, nullptr);
    if (!child) {
        request->status = REQ_FAILED;
        return;
    }
    record->childWindow = child;
    record->parentWindow = host;
    watchHandedWindow(child);
    window->window = child;
    NPPluginFuncs *funcs = record->pluginFuncs;
    if (!funcs->setwindow) {
        request->status = REQ_FAILED;
        return;
    }
    descriptionOf(window)->pluginHolds = window;
    NPError error = NPERR_GENERIC_ERROR;
    callPlugin(record->module, [&] { error = funcs->setwindow(record->instance, window); });
    request->status = error == NPERR_NO_ERROR ? REQ_OK : REQ_FAILED;
}

/* TLPlugin.nativeWindowCheck */
int32_t nativeWindowCheck(JavaHandle *self)
{
    PluginRecord *record = pluginRecordOf(self);
    return record ? record->windowSet : 0;
}
