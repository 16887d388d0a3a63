// No code of a quarantined or released module runs again: timers and
// windows of a quarantined module stay silent, a module released by dispose
// leaves no window with a procedure in its unmapped image and no timer
// firing into it; and a stray timer message kills no live timer.
#include "fault_bed.h"

#include "plugin_modules_api.h"
#include "streams/streams.h"

namespace {

// The image a module occupies, from its PE header.
struct Image {
    uintptr_t base;
    uintptr_t size;
};

Image imageOf(HMODULE module)
{
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(module);
    const IMAGE_NT_HEADERS *nt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(reinterpret_cast<const char *>(module) + dos->e_lfanew);
    return {reinterpret_cast<uintptr_t>(module), nt->OptionalHeader.SizeOfImage};
}

bool inImage(const Image &image, LONG_PTR address)
{
    return static_cast<uintptr_t>(address) - image.base < image.size;
}

// The plug-in keeps something of its own busy every 10 ms; a fault in
// NPP_NewStream quarantines it; for 500 ms afterwards its procedure must
// not be called.
void silentAfterQuarantine(unsigned makes, CrasherProcedure procedure)
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) {
        module.makeAt(REC_SET_WINDOW, makes, 10);
        module.crashAt(REC_NEW_STREAM, CRASH_WRITE);
    });
    if (!waitForCalls(&crasher, procedure, 3, 3000))
        endCase(ExitSetUpFailed, "the procedure is not being called before the fault");
    step("a stream, the plug-in faults in NPP_NewStream");
    int32_t stream = nativeNewStream(TheBed.streamObject, crasher.object, javaNewString("http://example.test/q"),
                                     javaNewString("application/x-data"), 0, 6, 0);
    LONG before = crasher.crasher.calls(procedure);
    check(stream == 0, "nativeNewStream is 0");
    check(pluginModuleQuarantined(crasher.module), "the module is quarantined");
    Sleep(500);
    LONG calls = crasher.crasher.calls(procedure) - before;
    check(calls == 0, "no call of the module's procedure in the 500 ms after the quarantine (%ld calls)", calls);
    check(bystanderServed(), "the bystander is served");
}

void silentThreadTimer() { silentAfterQuarantine(MAKE_THREAD_TIMER, PROC_THREAD_TIMER); }
// The child window runs the library's procedure (the plug-in never took it,
// or gave it back): only the timer's own procedure is the module's.
void silentChildTimer() { silentAfterQuarantine(MAKE_CHILD_TIMER, PROC_CHILD_TIMER); }
void silentMessageOnly() { silentAfterQuarantine(MAKE_MESSAGE_ONLY | MAKE_WINDOW_TIMERS, PROC_MESSAGE_ONLY); }
void silentUnicode() { silentAfterQuarantine(MAKE_UNICODE_WINDOW | MAKE_WINDOW_TIMERS, PROC_UNICODE); }
void silentAnsi() { silentAfterQuarantine(MAKE_OWN_WINDOW | MAKE_WINDOW_TIMERS, PROC_OWN_WINDOW); }

// Every window of the process whose procedure, read both ways, lies in the image.
struct WindowSearch {
    Image image;
    int found;
};

BOOL CALLBACK noteWindow(HWND window, LPARAM context)
{
    WindowSearch *search = reinterpret_cast<WindowSearch *>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && (inImage(search->image, GetWindowLongPtrA(window, GWLP_WNDPROC)) ||
                                             inImage(search->image, GetWindowLongPtrW(window, GWLP_WNDPROC)))) {
        search->found++;
        say("window %p keeps the procedure 0x%08lX in the released image", static_cast<void *>(window),
            static_cast<unsigned long>(GetWindowLongPtrA(window, GWLP_WNDPROC)));
    }
    return TRUE;
}

BOOL CALLBACK noteWindowTree(HWND window, LPARAM context)
{
    noteWindow(window, context);
    EnumChildWindows(window, noteWindow, context);
    return TRUE;
}

// A crasher that the case holds no load of, found through the library's
// load, that subclasses its child and never gives it back; started, with
// its window.
void startUnheldSubclassed(Crasher *crasher)
{
    if (!copyCrasher(crasher, false) || !initCrasher(crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher->crasher.subclassChild(SUBCLASS_ANSI, RESTORE_NEVER);
    if (!check(nativeStartPlugin(crasher->object) == 1, "start") ||
        !check(nativeSetWindow(crasher->object) == 1, "window"))
        endCase(ExitSetUpFailed, "set-up failed");
}

// The plug-in subclasses its child and never gives it back; the dispose
// releases the library's only load (the case holds none), and the child,
// which the disposing thread cannot destroy, outlives the image.
void releasedSubclass()
{
    Crasher crasher;
    startUnheldSubclassed(&crasher);
    HWND child = pluginRecordOf(crasher.object)->childWindow;
    Image image = imageOf(crasher.module);
    if (!sendWithin(child, HarmlessMessage, 0, 0) || crasher.crasher.windowMessages() == 0)
        endCase(ExitSetUpFailed, "the subclass does not get messages");
    step("nativeDisposePlugin without shutdown: the library's last load goes");
    nativeDisposePlugin(crasher.object, 0);
    HMODULE still = GetModuleHandleA(crasher.path.c_str());
    if (!check(!still, "the image is unmapped (GetModuleHandle %p)", static_cast<void *>(still)))
        return;
    check(IsWindow(child) != 0, "the child outlived the dispose");
    WindowSearch search = {image, 0};
    EnumWindows(noteWindowTree, reinterpret_cast<LPARAM>(&search));
    check(search.found == 0, "no window keeps a procedure in the released image (%d do)", search.found);
    step("a message sent to the child");
    check(sendWithin(child, HarmlessMessage, 0, 0), "a message sent to the child returns");
    step("a message posted to the child");
    PostMessageA(child, HarmlessMessage, 0, 0);
    check(bystanderServed(), "the bystander is served");
}

// Two instances of one module, each with its child subclassed; disposing
// the first releases one of the library's two loads, and the second's child
// keeps its procedure and gets its messages.
void secondInstanceKeeps()
{
    Crasher crasher;
    startUnheldSubclassed(&crasher);
    HWND secondHost;
    PeerChain secondPeer;
    JavaHandle *second = newCrasherObject(&secondHost, &secondPeer);
    if (!check(nativeInitPlugin(second, crasher.modulePath, 0) == 1, "second init") ||
        !check(nativeStartPlugin(second) == 1, "second start") || !check(nativeSetWindow(second) == 1, "second window"))
        endCase(ExitSetUpFailed, "set-up failed");
    HWND secondChild = pluginRecordOf(second)->childWindow;
    step("nativeDisposePlugin of the first without shutdown");
    nativeDisposePlugin(crasher.object, 0);
    check(GetModuleHandleA(crasher.path.c_str()) == crasher.module, "the module is still loaded");
    // What GetWindowLongPtr answers is not looked at: the library may have
    // put a wrapper of its own over the plug-in's procedure.
    LONG calls = crasher.crasher.windowMessages();
    check(sendWithin(secondChild, HarmlessMessage, 0, 0), "a message sent to the second child returns");
    check(crasher.crasher.windowMessages() == calls + 1, "the second child's procedure got it (%ld calls, %ld before)",
          crasher.crasher.windowMessages(), calls);
    check(bystanderServed(), "the bystander is served");
}

// The plug-in's own window has a timer without a procedure (id 1, every
// 10 ms); a WM_TIMER of that id whose lParam is no code at all is posted to
// it. The platform drops such a message and the timer ticks on.
void strayTimerMessage()
{
    Crasher crasher;
    startArmed(&crasher, [](const CrasherModule &module) {
        module.makeAt(REC_NEW, MAKE_OWN_WINDOW | MAKE_WINDOW_TIMERS, 10);
    });
    HWND window = crasher.crasher.windowOf(PROC_OWN_WINDOW);
    if (!window || !waitForCalls(&crasher, PROC_OWN_WINDOW, 5, 3000))
        endCase(ExitSetUpFailed, "the window's timer is not ticking");
    step("posting a WM_TIMER of the timer's id whose lParam is no code");
    // Above the 2 GB of a 32-bit process's own addresses: nothing is mapped there.
    PostMessageA(window, WM_TIMER, 1, static_cast<LPARAM>(0x8BADF00D));
    Sleep(100);
    LONG before = crasher.crasher.calls(PROC_OWN_WINDOW);
    Sleep(300);
    LONG ticks = crasher.crasher.calls(PROC_OWN_WINDOW) - before;
    check(ticks >= 5, "the window's timer ticks on after the stray message (%ld messages in 300 ms)", ticks);
    check(!pluginModuleQuarantined(crasher.module), "the module is not quarantined");
    check(bystanderServed(), "the bystander is served");
}

// WM_TIMER messages that the service thread's GetMessage returns, for the
// child window and for thread timers.
volatile LONG ChildTimerTicks = 0;
volatile LONG ThreadTimerTicks = 0;
HWND CountedChild = nullptr;

LRESULT CALLBACK countTimerMessages(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG *message = reinterpret_cast<const MSG *>(lParam);
    if (code == HC_ACTION && message && message->message == WM_TIMER && message->lParam) {
        if (message->hwnd == CountedChild)
            InterlockedIncrement(&ChildTimerTicks);
        else if (!message->hwnd)
            InterlockedIncrement(&ThreadTimerTicks);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A plug-in that the case holds no load of sets a timer with a procedure on
// its child window and a thread timer; the dispose releases the library's
// last load and the image goes while both timers would still fire. The loop
// drops their messages and kills them: they fire no more.
void releasedModuleTimers()
{
    Crasher crasher;
    if (!copyCrasher(&crasher, false) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.makeAt(REC_SET_WINDOW, MAKE_CHILD_TIMER | MAKE_THREAD_TIMER, 10);
    if (!check(nativeStartPlugin(crasher.object) == 1, "start") ||
        !check(nativeSetWindow(crasher.object) == 1, "window") ||
        !waitForCalls(&crasher, PROC_CHILD_TIMER, 3, 3000) || !waitForCalls(&crasher, PROC_THREAD_TIMER, 3, 3000))
        endCase(ExitSetUpFailed, "the timers are not firing");
    CountedChild = pluginRecordOf(crasher.object)->childWindow;
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, countTimerMessages, nullptr, TheBed.service->id);
    if (!hook)
        endCase(ExitSetUpFailed, "no hook on the service thread");
    Sleep(100);
    check(ChildTimerTicks > 0 && ThreadTimerTicks > 0, "the hook sees both timers (%ld and %ld messages)",
          ChildTimerTicks, ThreadTimerTicks);
    step("nativeDisposePlugin without shutdown: the library's last load goes");
    nativeDisposePlugin(crasher.object, 0);
    check(!GetModuleHandleA(crasher.path.c_str()), "the image is unmapped");
    Sleep(200);
    LONG child = ChildTimerTicks, thread = ThreadTimerTicks;
    Sleep(300);
    check(ChildTimerTicks == child, "the child's timer fires no more (%ld messages, %ld 300 ms before)",
          ChildTimerTicks, child);
    check(ThreadTimerTicks == thread, "the thread timer fires no more (%ld messages, %ld 300 ms before)",
          ThreadTimerTicks, thread);
    UnhookWindowsHookEx(hook);
    check(bystanderServed(), "the bystander is served");
}

} // namespace

const FaultCase SilenceCases[] = {
    {"silent-thread-timer", silentThreadTimer},
    {"silent-child-timerproc", silentChildTimer},
    {"silent-message-only-window", silentMessageOnly},
    {"silent-unicode-window", silentUnicode},
    {"silent-ansi-window", silentAnsi},
    {"released-subclass", releasedSubclass},
    {"second-instance-keeps-subclass", secondInstanceKeeps},
    {"stray-timer-message", strayTimerMessage},
    {"released-module-timers", releasedModuleTimers},
    {nullptr, nullptr},
};
