// Requests to the service thread: their codes, their outcome words, and the
// one way of sending a request record to the service window.
#pragma once
#include <windows.h>
#include <stdint.h>

// Window message numbers from WM_USER + 500, private to the service window.
// 1526, 1527, 1531 and 1533 are not assigned.
enum RequestCode : UINT {
    REQ_DESTROY = WM_USER + 500,
    REQ_DESTROY_STREAM = WM_USER + 501,
    REQ_INIT_MODULE = WM_USER + 504,
    REQ_NEW_INSTANCE = WM_USER + 505,
    REQ_NEW_STREAM = WM_USER + 506,
    REQ_SET_WINDOW = WM_USER + 508,
    REQ_STREAM_AS_FILE = WM_USER + 510,
    REQ_URL_NOTIFY = WM_USER + 511,
    REQ_WRITE = WM_USER + 512,
    REQ_WRITE_READY = WM_USER + 513,
};
static_assert(REQ_DESTROY == 1524 && REQ_WRITE_READY == 1537, "request codes are fixed");

// A record's status word: 0 while no handler has taken the request (or a
// handler turned it away before calling plug-in code), else one of these.
enum RequestStatus : int32_t {
    REQ_NOT_HANDLED = 0,
    REQ_OK = 1,
    REQ_FAILED = 2,
};

// Sends a record that lives in the caller's frame to the service window and
// returns once the service thread has handled it. On the service thread itself
// the handler runs at once, nested in whatever is running there.
void sendRequest(RequestCode code, void *record);
