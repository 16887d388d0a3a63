// Sending a request record to the service thread.
#include "service/requests.h"
#include "service/service_window.h"

/* sendRequest */
void sendRequest(RequestCode code, void *record)
{
    // The outcome travels in the record, so the message's own result is not
    // used. With no window, or a destroyed one, nothing runs and the record
    // keeps the sender's presets, which every sender reads as failure.
    SendMessageA(ServiceWindow, code, 0, reinterpret_cast<LPARAM>(record));
}
