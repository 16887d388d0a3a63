// The service thread's messages watched through hooks of the host program.
#include "service_calls.h"

#include <initializer_list>

#include "service/requests.h"

extern "C" {
const char *volatile ServiceThreadCall;
}

namespace {

DWORD ServiceThread;
HHOOK SentHook, SentReturnHook, RetrievedHook;

// The library's requests by the plug-in entry each one calls.
struct Named {
    UINT message;
    const char *name;
};
const Named RequestNames[] = {
    {REQ_DESTROY, "NPP_Destroy"},
    {REQ_DESTROY_STREAM, "NPP_DestroyStream"},
    // The load calls the module's DLL entry, NP_GetEntryPoints and NP_Initialize.
    {REQ_INIT_MODULE, "the module's load"},
    {REQ_NEW_INSTANCE, "NPP_New"},
    {REQ_NEW_STREAM, "NPP_NewStream"},
    {REQ_SET_WINDOW, "NPP_SetWindow"},
    {REQ_STREAM_AS_FILE, "NPP_StreamAsFile"},
    {REQ_URL_NOTIFY, "NPP_URLNotify"},
    {REQ_WRITE, "NPP_Write"},
    {REQ_WRITE_READY, "NPP_WriteReady"},
};
// The window messages a plug-in's window gets most; any other is named by number.
const Named MessageNames[] = {
    {WM_NULL, "WM_NULL"},
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_MOVE, "WM_MOVE"},
    {WM_SIZE, "WM_SIZE"},
    {WM_ACTIVATE, "WM_ACTIVATE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_KILLFOCUS, "WM_KILLFOCUS"},
    {WM_PAINT, "WM_PAINT"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_ERASEBKGND, "WM_ERASEBKGND"},
    {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
    {WM_SETCURSOR, "WM_SETCURSOR"},
    {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
    {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
    {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
    {WM_NCCREATE, "WM_NCCREATE"},
    {WM_NCDESTROY, "WM_NCDESTROY"},
    {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
    {WM_NCHITTEST, "WM_NCHITTEST"},
    {WM_NCPAINT, "WM_NCPAINT"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_CHAR, "WM_CHAR"},
    {WM_COMMAND, "WM_COMMAND"},
    {WM_TIMER, "WM_TIMER"},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
    {WM_LBUTTONUP, "WM_LBUTTONUP"},
    {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
    {WM_RBUTTONUP, "WM_RBUTTONUP"},
    {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
};

// Names of messages outside both tables, made once per number and kept:
// the watcher copies a pointer that must stay valid.
const int OtherLimit = 64;
char OtherNames[OtherLimit][24];
UINT OtherMessages[OtherLimit];
int OtherCount;

const char *nameOf(UINT message)
{
    for (const Named &named : RequestNames)
        if (named.message == message)
            return named.name;
    for (const Named &named : MessageNames)
        if (named.message == message)
            return named.name;
    for (int i = 0; i < OtherCount; ++i)
        if (OtherMessages[i] == message)
            return OtherNames[i];
    if (OtherCount == OtherLimit)
        return "a window message";
    wsprintfA(OtherNames[OtherCount], "message 0x%04X", message);
    OtherMessages[OtherCount] = message;
    return OtherNames[OtherCount++];
}

// What runs on the thread, innermost last: the sent messages being handled,
// and above each the retrieved message its loop (or a modal loop inside it)
// dispatches. Touched on the service thread only.
struct Running {
    const char *name;
    bool sent;
};
const int RunningLimit = 64;
Running Stack[RunningLimit];
int Depth;

void showTop() { ServiceThreadCall = Depth ? Stack[Depth - 1].name : ServiceThreadCall; }

void push(const char *name, bool sent)
{
    if (Depth < RunningLimit)
        Stack[Depth++] = {name, sent};
    showTop();
}

LRESULT CALLBACK noteSent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION)
        push(nameOf(reinterpret_cast<const CWPSTRUCT *>(lParam)->message), true);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK noteSentReturn(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        // The retrieved messages above it were dispatched inside it, and are done.
        while (Depth && !Stack[Depth - 1].sent)
            --Depth;
        if (Depth)
            --Depth;
        showTop();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK noteRetrieved(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        // A loop that retrieves again is done with what it dispatched before.
        if (Depth && !Stack[Depth - 1].sent)
            --Depth;
        push(nameOf(reinterpret_cast<const MSG *>(lParam)->message), false);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

/* watchServiceThread */
bool watchServiceThread(DWORD threadId)
{
    ServiceThread = threadId;
    SentHook = SetWindowsHookExA(WH_CALLWNDPROC, noteSent, nullptr, threadId);
    SentReturnHook = SetWindowsHookExA(WH_CALLWNDPROCRET, noteSentReturn, nullptr, threadId);
    RetrievedHook = SetWindowsHookExA(WH_GETMESSAGE, noteRetrieved, nullptr, threadId);
    if (SentHook && SentReturnHook && RetrievedHook)
        return true;
    stopWatchingServiceThread();
    return false;
}

/* stopWatchingServiceThread */
void stopWatchingServiceThread()
{
    for (HHOOK *hook : {&SentHook, &SentReturnHook, &RetrievedHook}) {
        if (*hook)
            UnhookWindowsHookEx(*hook); // a hook the thread took with it when it ended is gone already
        *hook = nullptr;
    }
}

/* watchedServiceThread */
DWORD watchedServiceThread() { return ServiceThread; }

/* isModuleLoad */
bool isModuleLoad(const char *call) { return call && call == nameOf(REQ_INIT_MODULE); }

/* serviceThreadAnswers */
bool serviceThreadAnswers(DWORD milliseconds)
{
    // The library's hidden window of the thread; WM_NULL does nothing there.
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "TalvPlugWinCls", nullptr)) != nullptr)
        if (GetWindowThreadProcessId(window, nullptr) == ServiceThread)
            break;
    DWORD_PTR answer;
    return window && SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, milliseconds, &answer);
}
