// Plug-in code that the platform calls back on the service thread: window
// procedures reached by messages sent from another thread, a paint, a
// TIMERPROC, windows the plug-in makes itself, a window made inside
// NPP_SetWindow that faults while it is created, and a stack overflow after
// one that the platform ended in a hook. The controls subclass the child
// window and must keep working, Unicode staying Unicode.
#include "fault_bed.h"

#include "guard/window_wraps.h"
#include "plugin_modules_api.h"
#include "streams/streams.h"

namespace {

// The child's procedure faults on a message sent from this thread, another
// than the service thread.
void sentFault(RecorderCrash kind)
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) {
        module.crashInWindow(SentCrashMessage, kind);
    });
    HWND child = crasher.crasher.windowOf(PROC_CHILD);
    step("sending the message that faults");
    check(sendWithin(child, SentCrashMessage, 0, 0), "the sender returns");
    LONG calls = crasher.crasher.windowMessages();
    check(calls > 0, "the procedure got the message (%ld calls)", calls);
    checkContained(&crasher);
    check(sendWithin(child, HarmlessMessage, 0, 0), "a further message to the child returns");
    check(crasher.crasher.windowMessages() == calls, "no further message reaches the module's procedure (%ld calls)",
          crasher.crasher.windowMessages());
}

void sentRead() { sentFault(CRASH_READ); }
void sentWrite() { sentFault(CRASH_WRITE); }
void sentDivide() { sentFault(CRASH_DIVIDE); }
void sentStack() { sentFault(CRASH_STACK); }
void sentRaise() { sentFault(CRASH_RAISE); }

// A paint: the host window stays hidden, so the system makes no paint of
// its own for the child; the paint is posted and the loop dispatches it.
void paintFault()
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) {
        module.crashInWindow(WM_PAINT, CRASH_WRITE);
    });
    HWND child = crasher.crasher.windowOf(PROC_CHILD);
    step("posting a paint that faults");
    PostMessageA(child, WM_PAINT, 0, 0);
    check(waitForCalls(&crasher, PROC_CHILD, 1, 3000), "the procedure got the paint");
    waitForQuarantine(&crasher, 3000);
    checkContained(&crasher);
}

// A TIMERPROC of a timer on the child window faults at its first call.
void timerProcedureFault()
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) {
        module.makeAt(REC_SET_WINDOW, MAKE_CHILD_TIMER | MAKE_HOOK, 10);
        module.crashInProcedure(PROC_CHILD_TIMER, WM_TIMER, CRASH_WRITE);
    });
    step("waiting for the timer");
    check(waitForCalls(&crasher, PROC_CHILD_TIMER, 1, 3000), "the TIMERPROC ran");
    Sleep(100);
    LPARAM lParam = 0;
    void *procedure = nullptr;
    crasher.crasher.timerMessage(&lParam, &procedure);
    say("WM_TIMER of the child timer as GetMessage returned it: lParam 0x%08lX, the TIMERPROC at %p (%s)",
        static_cast<unsigned long>(lParam), procedure,
        reinterpret_cast<void *>(lParam) == procedure ? "its address" : "not its address");
    LONG calls = crasher.crasher.calls(PROC_CHILD_TIMER);
    checkContained(&crasher);
    Sleep(200);
    check(crasher.crasher.calls(PROC_CHILD_TIMER) == calls, "the TIMERPROC runs no more (%ld calls, then %ld)",
          calls, crasher.crasher.calls(PROC_CHILD_TIMER));
}

// A window the plug-in made in NPP_New faults on a message sent from
// another thread.
void madeWindowFault(unsigned makes, CrasherProcedure procedure, bool unicode)
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) {
        module.makeAt(REC_NEW, makes, 0);
        module.crashInProcedure(procedure, SentCrashMessage, CRASH_WRITE);
    });
    HWND window = crasher.crasher.windowOf(procedure);
    if (!window)
        endCase(ExitSetUpFailed, "the plug-in made no window");
    say("the window is Unicode: %d", IsWindowUnicode(window));
    step("sending the message that faults");
    check(sendWithin(window, SentCrashMessage, 0, 0, unicode), "the sender returns");
    LONG calls = crasher.crasher.calls(procedure);
    check(calls > 0, "the procedure got the message (%ld calls)", calls);
    checkContained(&crasher);
    check(sendWithin(window, HarmlessMessage, 0, 0, unicode), "a further message to the window returns");
    check(crasher.crasher.calls(procedure) == calls, "no further message reaches the module's procedure (%ld calls)",
          crasher.crasher.calls(procedure));
}

void ownWindowFault() { madeWindowFault(MAKE_OWN_WINDOW, PROC_OWN_WINDOW, false); }
void messageOnlyFault() { madeWindowFault(MAKE_MESSAGE_ONLY, PROC_MESSAGE_ONLY, false); }
void unicodeWindowFault() { madeWindowFault(MAKE_UNICODE_WINDOW, PROC_UNICODE, true); }

// A window of the plug-in's own class, made inside NPP_SetWindow, faults in
// WM_CREATE, which the platform sends while the window is made.
void createFault()
{
    Crasher crasher;
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher) ||
        !check(nativeStartPlugin(crasher.object) == 1, "start"))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.makeAt(REC_SET_WINDOW, MAKE_OWN_WINDOW, 0);
    crasher.crasher.crashInProcedure(PROC_OWN_WINDOW, WM_CREATE, CRASH_WRITE);
    step("nativeSetWindow, the plug-in's own window faults in WM_CREATE");
    int32_t set = nativeSetWindow(crasher.object);
    say(MARK_REQUEST_RETURNED " nativeSetWindow %d, the window made: %p", set,
        static_cast<void *>(crasher.crasher.windowOf(PROC_OWN_WINDOW)));
    check(crasher.crasher.calls(PROC_OWN_WINDOW) > 0, "the procedure ran (%ld calls)",
          crasher.crasher.calls(PROC_OWN_WINDOW));
    checkContained(&crasher);
}

// A hook procedure of the plug-in overflows its stack on a sent message;
// the platform ends that. A later overflow in NPP_New is still contained.
void overflowAfterHook()
{
    Crasher hooked, second;
    startArmed(&hooked, [](const CrasherModule &module) {
        module.makeAt(REC_NEW, MAKE_HOOK, 0);
        module.crashInProcedure(PROC_HOOK, SentCrashMessage, CRASH_STACK);
    });
    if (!copyCrasher(&second, true))
        endCase(ExitSetUpFailed, "set-up failed");
    step("sending the message whose hook overflows the stack");
    bool returned = sendWithin(pluginRecordOf(hooked.object)->childWindow, SentCrashMessage, 0, 0);
    say("the hook's overflow: the send returned %d, the hook ran %ld times, the hooking module quarantined %d",
        returned, hooked.crasher.calls(PROC_HOOK), pluginModuleQuarantined(hooked.module));
    check(hooked.crasher.calls(PROC_HOOK) > 0, "the hook ran");
    if (!initCrasher(&second))
        endCase(ExitSetUpFailed, "set-up failed");
    second.crasher.crashAt(REC_NEW, CRASH_STACK);
    step("nativeStartPlugin, NPP_New overflows the stack");
    int32_t started = nativeStartPlugin(second.object);
    say(MARK_REQUEST_RETURNED " nativeStartPlugin %d", started);
    check(started == 0, "nativeStartPlugin is false");
    checkContained(&second);
}

// A stack overflow in NPP_New in the layout the case's parameters name:
// frames of FRAME bytes from DEPTH bytes above the stack's lowest address,
// on the bed's service thread or, with "small", on one with a stack of 1 MiB
// (the least that Wine gives a thread). Contained, and a second overflow in
// the same layout, by another module, is contained as well.
void overflowLayout()
{
    unsigned frame = caseNumber(0), depth = caseNumber(1);
    if (!frame || !depth)
        endCase(ExitUnknownCase, "usage: overflow-layout/FRAME/DEPTH[/small]");
    if (caseWord(2) == "small") {
        // The newest service window takes every request from here on.
        TheBed.service = startServiceThread(1024 * 1024);
        if (TheBed.service->initialized != 1)
            endCase(ExitSetUpFailed, "no service thread with a small stack");
    }
    for (int round = 1; round <= 2; round++) {
        Crasher crasher;
        if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
            endCase(ExitSetUpFailed, "set-up failed");
        crasher.crasher.overflowAt(REC_NEW, frame, depth);
        step(round == 1 ? "nativeStartPlugin, NPP_New overflows the stack"
                        : "nativeStartPlugin of another module, NPP_New overflows the stack again");
        int32_t started = nativeStartPlugin(crasher.object);
        say(MARK_REQUEST_RETURNED " nativeStartPlugin %d (overflow %d)", started, round);
        check(started == 0, "nativeStartPlugin is false (overflow %d)", round);
        checkContained(&crasher);
    }
}

// The subclassing controls: the procedures get every message, sent and
// posted, and NPP_Destroy gives the window back as the plug-in chose.
void subclassControl(CrasherSubclass how, CrasherRestore restore)
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) {
        module.subclassChild(how, restore);
    });
    HWND child = crasher.crasher.windowOf(PROC_CHILD);
    if (how == SUBCLASS_TWICE) {
        // The second subclass, in NPP_NewStream, after the library has had
        // the window back from NPP_SetWindow.
        int32_t stream = nativeNewStream(TheBed.streamObject, crasher.object, javaNewString("http://example.test/s"),
                                         javaNewString("application/x-data"), 0, 6, 0);
        check(stream != 0, "a stream opens");
        nativeDestroyStream(TheBed.streamObject, crasher.object, stream, 1);
    }
    bool unicode = how == SUBCLASS_UNICODE;
    check(!IsWindowUnicode(child) == !unicode, "IsWindowUnicode of the child is %d", IsWindowUnicode(child));
    LONG outer = crasher.crasher.calls(PROC_CHILD);
    LONG inner = crasher.crasher.calls(PROC_CHILD_INNER);
    check(sendWithin(child, HarmlessMessage, 0, 0, unicode), "a sent message returns");
    PostMessageA(child, HarmlessMessage, 0, 0);
    bool both = waitForCalls(&crasher, PROC_CHILD, outer + 2, 3000);
    check(both, "the subclass got the sent and the posted message (%ld calls, %ld before)",
          crasher.crasher.calls(PROC_CHILD), outer);
    if (how == SUBCLASS_TWICE)
        check(crasher.crasher.calls(PROC_CHILD_INNER) >= inner + 2,
              "the first subclass got them too (%ld calls, %ld before)", crasher.crasher.calls(PROC_CHILD_INNER),
              inner);
    if (unicode) {
        const WCHAR text[] = L"\x0416\x4E2D\x00E9";
        check(sendWithin(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), true), "WM_SETTEXT returns");
        WCHAR received[16] = {};
        crasher.crasher.unicodeText(received, 16);
        check(lstrcmpW(received, text) == 0, "the procedure received the Unicode text (%04X %04X %04X)", received[0],
              received[1], received[2]);
        check(IsWindowUnicode(child) != 0, "the child is still Unicode");
    }
    check(!pluginModuleQuarantined(crasher.module), "the module is not quarantined");
    step("nativeDisposePlugin, NPP_Destroy or NP_Shutdown gives the window back");
    nativeDisposePlugin(crasher.object, 1);
    LONG afterDispose = crasher.crasher.calls(PROC_CHILD);
    check(sendWithin(child, HarmlessMessage, 0, 0, unicode), "a message to the child after the dispose returns");
    // Also where it was given back only because it was found still its own.
    if (restore != RESTORE_NEVER)
        check(crasher.crasher.calls(PROC_CHILD) == afterDispose,
              "the procedure given back is no longer called (%ld calls, %ld at the dispose)",
              crasher.crasher.calls(PROC_CHILD), afterDispose);
    check(bystanderServed(), "the bystander is served");
}

void subclassOnce() { subclassControl(SUBCLASS_ANSI, RESTORE_IF_MINE); }
void subclassTwice() { subclassControl(SUBCLASS_TWICE, RESTORE_IF_MINE); }
void subclassUnicode() { subclassControl(SUBCLASS_UNICODE, RESTORE_IF_MINE); }
void subclassRestoreAlways() { subclassControl(SUBCLASS_ANSI, RESTORE_ALWAYS); }
// The careful give-back made from the Java thread, in NP_Shutdown.
void subclassRestoreAtShutdown() { subclassControl(SUBCLASS_ANSI, RESTORE_IF_MINE_AT_SHUTDOWN); }

// The careful give-back made in the module's DllMain as the library's last
// load of it goes in nativeDisposePlugin (the case holds none): the write
// comes on the Java thread under the loader's lock, from a module that is
// being released, onto a window of the service thread. The wrapper comes
// off with it and the child runs its class procedure, as it would without
// the library; without the give-back the wrapper would stay on.
void subclassRestoreAtDetach()
{
    Crasher crasher;
    if (!copyCrasher(&crasher, false) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.subclassChild(SUBCLASS_ANSI, RESTORE_IF_MINE_AT_DETACH);
    LONG before = wrapCounts().inUse;
    if (!check(nativeStartPlugin(crasher.object) == 1, "start") ||
        !check(nativeSetWindow(crasher.object) == 1, "window"))
        endCase(ExitSetUpFailed, "set-up failed");
    HWND child = pluginRecordOf(crasher.object)->childWindow;
    LONG_PTR classProcedure = static_cast<LONG_PTR>(GetClassLongPtrA(child, GCLP_WNDPROC));
    if (!sendWithin(child, HarmlessMessage, 0, 0) || crasher.crasher.windowMessages() == 0)
        endCase(ExitSetUpFailed, "the subclass does not get messages");
    step("nativeDisposePlugin releases the module, whose DllMain gives the child back");
    nativeDisposePlugin(crasher.object, 0);
    check(GetModuleHandleA(crasher.path.c_str()) == nullptr, "the module is unloaded");
    LONG_PTR now = GetWindowLongPtrA(child, GWLP_WNDPROC);
    check(now == classProcedure, "the child runs its class procedure again (%p, the class's %p)",
          reinterpret_cast<void *>(now), reinterpret_cast<void *>(classProcedure));
    check(wrapCounts().inUse == before, "no wrap record stays in use (%ld, %ld before)", wrapCounts().inUse, before);
    check(sendWithin(child, HarmlessMessage, 0, 0), "a message to the child after the unload returns");
    check(bystanderServed(), "the bystander is served");
}

} // namespace

const FaultCase CallbackCases[] = {
    {"sent-read", sentRead},
    {"sent-write", sentWrite},
    {"sent-divide", sentDivide},
    {"sent-stack", sentStack},
    {"sent-raise", sentRaise},
    {"paint", paintFault},
    {"child-timerproc", timerProcedureFault},
    {"own-window", ownWindowFault},
    {"message-only-window", messageOnlyFault},
    {"unicode-window", unicodeWindowFault},
    {"create-in-setwindow", createFault},
    {"overflow-after-hook", overflowAfterHook},
    {"overflow-layout", overflowLayout},
    {"subclass-once", subclassOnce},
    {"subclass-twice", subclassTwice},
    {"subclass-unicode", subclassUnicode},
    {"subclass-restore-always", subclassRestoreAlways},
    {"subclass-restore-at-shutdown", subclassRestoreAtShutdown},
    {"subclass-restore-at-detach", subclassRestoreAtDetach},
    {nullptr, nullptr},
};
