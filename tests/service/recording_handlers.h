// Request handlers that record which request reached them, on which thread,
// and can run a hook inside the handler.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "service/requests.h"

struct HandledRequest {
    UINT code;
    void *record;
    DWORD thread;
};

// What reached the handlers so far; written on the service thread and read
// by the test only after its send has returned.
extern std::vector<HandledRequest> handledRequests;
// Runs inside the next handler call, on the service thread, then is cleared.
extern std::function<void(UINT code)> handlerHook;
// Signalled whenever a handler has run.
extern HANDLE handlerRan;
