// The service window, its message loop and the dispatch of request codes.
#include "service/service_window.h"

#include "binding/library_instance.h"
#include "guard/loop_watch.h"
#include "guard/plugin_calls.h"
#include "guard/window_watch.h"
#include "guard/window_wraps.h"
#include "service/request_handlers.h"
#include "service/requests.h"

HWND ServiceWindow = nullptr;

static const char ServiceClassName[] = "TalvPlugWinCls";

/* TLInternal.nativeInitialize */
int32_t nativeInitialize(JavaHandle *self)
{
    (void)self;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ServiceWindowProc;
    windowClass.hInstance = LibraryInstance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = ServiceClassName;
    // A second call finds the class registered already; creation below
    // still succeeds with it, so the outcome is not examined.
    RegisterClassA(&windowClass);
    // Every call makes a new window that takes over; a failed creation
    // leaves 0, and every later request then fails without running.
    ServiceWindow = CreateWindowExA(0, ServiceClassName, "Dummy Window", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    LibraryInstance, nullptr);
    return 1;
}

// One turn of the loop: false when it is to end. GetMessageA returns -1 on
// error; only a real message keeps the loop going. Messages sent from other
// threads run inside GetMessageA itself; the request handlers guard their
// own plug-in calls, and wrappers guard the plug-in window procedures.
static bool loopTurn(const LoopWatch *watch, MSG *message)
{
    if (GetMessageA(message, nullptr, 0, 0) != 1)
        return false;
    // A request code posted to the thread itself is handled as if sent to
    // the window. The unassigned codes inside the range get the procedure's
    // default processing.
    if (!message->hwnd && message->message >= REQ_DESTROY && message->message <= REQ_WRITE_READY) {
        ServiceWindowProc(nullptr, message->message, message->wParam, message->lParam);
        return true;
    }
    if (runPluginTimer(watch, message))
        return true;
    // A window whose procedure a plug-in changed where no plug-in call of
    // ours saw it (a hook, a thread of its own) is wrapped before it runs.
    wrapPluginWindow(message->hwnd);
    // Every other message goes through DispatchMessageA, also one without a
    // window, under the guard of last resort: a plug-in window procedure
    // that faults outside any wrapper loses its module, and the loop goes
    // on serving every other plug-in.
    underLastResort([&] { DispatchMessageA(message); });
    lookAgainAfterRequest();
    return true;
}

/* TLInternal.nativeHandleEvents */
int32_t nativeHandleEvents(JavaHandle *self)
{
    (void)self;
    LoopWatch watch;
    startLoopWatch(&watch);
    MSG message = {};
    while (loopTurn(&watch, &message)) {
    }
    endLoopWatch(&watch);
    DestroyWindow(ServiceWindow);
    return 0;
}

/* TLPlugin.nativeServiceCheck */
int32_t nativeServiceCheck(JavaHandle *self)
{
    (void)self;
    return ServiceWindow != nullptr;
}

// Runs the handler of a request code; false for a code that has none.
static bool handleRequest(UINT message, void *record)
{
    switch (message) {
    case REQ_DESTROY:
        handleDestroy(static_cast<DestroyRequest *>(record));
        return true;
    case REQ_DESTROY_STREAM:
        handleDestroyStream(static_cast<DestroyStreamRequest *>(record));
        return true;
    case REQ_INIT_MODULE:
        handleInitModule(static_cast<InitModuleRequest *>(record));
        return true;
    case REQ_NEW_INSTANCE:
        handleNewInstance(static_cast<NewInstanceRequest *>(record));
        return true;
    case REQ_NEW_STREAM:
        handleNewStream(static_cast<NewStreamRequest *>(record));
        return true;
    case REQ_SET_WINDOW:
        handleSetWindow(static_cast<SetWindowRequest *>(record));
        return true;
    case REQ_STREAM_AS_FILE:
        handleStreamAsFile(static_cast<StreamAsFileRequest *>(record));
        return true;
    case REQ_URL_NOTIFY:
        handleUrlNotify(static_cast<UrlNotifyRequest *>(record));
        return true;
    case REQ_WRITE:
        handleWrite(static_cast<WriteRequest *>(record));
        return true;
    case REQ_WRITE_READY:
        handleWriteReady(static_cast<WriteReadyRequest *>(record));
        return true;
    default:
        return false;
    }
}

/* ServiceWindowProc */
LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    void *record = reinterpret_cast<void *>(lParam);
    bool handled = false;
    // A request arrives as a sent message, whose callback the platform ends
    // quietly when an exception escapes it. The handlers contain what their
    // plug-in calls may; anything else (the library's own code) ends the
    // process here rather than vanish with a lock still held.
    underLastResort([&] { handled = handleRequest(message, record); });
    // Windows that the request's plug-in calls made, or subclassed through
    // code the library did not patch, get their wrappers now.
    if (handled)
        lookAgainAfterRequest();
    return handled ? 1 : DefWindowProcA(window, message, wParam, lParam);
}
