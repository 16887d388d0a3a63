// The creation hook and the windows looked at again after each request, per
// service thread. The lists live in the process heap, never the C one, and
// belong to their thread alone.
#include "guard/window_watch.h"

#include "guard/guard.h"
#include "guard/window_wraps.h"

struct WindowList {
    HWND *windows;
    int count;
    int capacity;
};

struct WatchedThread {
    WindowList made;   // made since the last look
    WindowList handed; // child windows handed to plug-ins, while they live
};

static volatile DWORD WatchSlot = TLS_OUT_OF_INDEXES;

static WatchedThread *watchedThread()
{
    DWORD slot = WatchSlot;
    return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<WatchedThread *>(TlsGetValue(slot));
}

// False when there is no room: the window is then only wrapped at creation
// and by the loop.
static bool addWindow(WindowList *list, HWND window)
{
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 64;
        void *grown = list->windows ? HeapReAlloc(GetProcessHeap(), 0, list->windows, capacity * sizeof(HWND))
                                    : HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(HWND));
        if (!grown)
            return false;
        list->windows = static_cast<HWND *>(grown);
        list->capacity = capacity;
    }
    list->windows[list->count++] = window;
    return true;
}

static void freeList(WindowList *list)
{
    if (list->windows)
        HeapFree(GetProcessHeap(), 0, list->windows);
    *list = {};
}

// Sees every window the thread makes before it gets its first message.
static LRESULT CALLBACK watchCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wrapMadeWindow(window);
        WatchedThread *thread = watchedThread();
        if (thread)
            addWindow(&thread->made, window);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

/* watchThreadWindows */
void watchThreadWindows(ThreadWatch *watch)
{
    *watch = {};
    guardThreadSlot(&WatchSlot);
    // A message-only window of a system class, made before the hook: nobody
    // sends it anything, and its procedure is only ever swapped for a moment.
    watch->probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!watch->probe || !registerServiceThread(watch->probe))
        return;
    WatchedThread *thread = static_cast<WatchedThread *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *thread));
    if (thread && WatchSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(WatchSlot, thread);
    watch->creations = SetWindowsHookExA(WH_CBT, watchCreation, nullptr, GetCurrentThreadId());
}

/* stopWatchingThreadWindows */
void stopWatchingThreadWindows(ThreadWatch *watch)
{
    // Failures change nothing: the thread's hooks and windows go with it.
    if (watch->creations)
        UnhookWindowsHookEx(watch->creations);
    unregisterServiceThread();
    if (watch->probe)
        DestroyWindow(watch->probe);
    WatchedThread *thread = watchedThread();
    if (thread) {
        freeList(&thread->made);
        freeList(&thread->handed);
        HeapFree(GetProcessHeap(), 0, thread);
        TlsSetValue(WatchSlot, nullptr);
    }
    *watch = {};
}

/* watchHandedWindow */
void watchHandedWindow(HWND window)
{
    WatchedThread *thread = watchedThread();
    if (thread && window)
        addWindow(&thread->handed, window);
}

/* lookAgainAfterRequest */
void lookAgainAfterRequest()
{
    WatchedThread *thread = watchedThread();
    if (!thread)
        return;
    // Taken first: a window made while these are looked at starts a new list.
    WindowList made = thread->made;
    thread->made = {};
    for (int i = 0; i < made.count; i++)
        wrapPluginWindow(made.windows[i]);
    if (made.windows) {
        made.count = 0;
        if (!thread->made.windows)
            thread->made = made;
        else
            freeList(&made);
    }
    WindowList &handed = thread->handed;
    for (int i = 0; i < handed.count;) {
        if (!IsWindow(handed.windows[i])) {
            handed.windows[i] = handed.windows[--handed.count];
            continue;
        }
        wrapPluginWindow(handed.windows[i++]);
    }
}
