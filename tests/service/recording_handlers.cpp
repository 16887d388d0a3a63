// Recording handlers in place of the library's, one per request code.
#include "recording_handlers.h"

#include "service/request_handlers.h"

std::vector<HandledRequest> handledRequests;
std::function<void(UINT code)> handlerHook;
HANDLE handlerRan = CreateEventA(nullptr, FALSE, FALSE, nullptr);

static void record(UINT code, void *request)
{
    handledRequests.push_back({code, request, GetCurrentThreadId()});
    std::function<void(UINT)> hook;
    hook.swap(handlerHook);
    if (hook)
        hook(code);
    SetEvent(handlerRan);
}

void handleDestroy(DestroyRequest *request) { record(REQ_DESTROY, request); }
void handleDestroyStream(DestroyStreamRequest *request) { record(REQ_DESTROY_STREAM, request); }
void handleInitModule(InitModuleRequest *request) { record(REQ_INIT_MODULE, request); }
void handleNewInstance(NewInstanceRequest *request) { record(REQ_NEW_INSTANCE, request); }
void handleNewStream(NewStreamRequest *request) { record(REQ_NEW_STREAM, request); }
void handleSetWindow(SetWindowRequest *request) { record(REQ_SET_WINDOW, request); }
void handleStreamAsFile(StreamAsFileRequest *request) { record(REQ_STREAM_AS_FILE, request); }
void handleUrlNotify(UrlNotifyRequest *request) { record(REQ_URL_NOTIFY, request); }
void handleWrite(WriteRequest *request) { record(REQ_WRITE, request); }
void handleWriteReady(WriteReadyRequest *request) { record(REQ_WRITE_READY, request); }
