// DLLs that a plug-in brings are its code: a companion DLL that the plug-in
// loads from its own folder while it runs faults, and the fault is
// contained and quarantines the plug-in, whose companion window is silent
// afterwards; the same companion in a folder of two plug-in modules is
// nobody's own, and its fault ends the process. Windows made during a
// plug-in's call are guarded: a runtime's window that calls the plug-in's
// handlers, and a window whose procedure is a thunk; the platform's controls
// are left alone.
#include "fault_bed.h"

#include "plugin_modules_api.h"
#include "streams/streams.h"

namespace {

// The companion copied beside the crasher (both lie in the case folder).
struct Companion {
    std::string path;
    HMODULE module = nullptr;
    LONG(WINAPI *calls)() = nullptr;
};

void findCompanion(Companion *companion)
{
    companion->module = GetModuleHandleA(companion->path.c_str());
    companion->calls = recorderExport<LONG(WINAPI *)()>(companion->module, "companionCalls");
    if (!companion->calls)
        endCase(ExitSetUpFailed, "the plug-in did not load its companion");
}

// The companion's window, made in NPP_New, gets no message once the plug-in
// is quarantined.
void checkCompanionSilent(Crasher *crasher, Companion *companion)
{
    HWND window = static_cast<HWND>(crasher->crasher.companionResult(0));
    if (!window)
        endCase(ExitSetUpFailed, "the companion made no window");
    LONG calls = companion->calls();
    check(sendWithin(window, HarmlessMessage, 0, 0), "a message sent to the companion's window returns");
    PostMessageA(window, HarmlessMessage, 0, 0);
    Sleep(100);
    check(companion->calls() == calls, "the companion's procedure gets nothing (%ld calls)", companion->calls() - calls);
}

// In NPP_New the plug-in loads its companion, which makes a window; then the
// companion faults, in NPP_New or in NPP_Write.
void companionFault(RecorderEntry where)
{
    Crasher crasher;
    Companion companion;
    companion.path = copyModule("companion.dll");
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.companionAt(REC_NEW, companion.path.c_str(), "companionMakeWindow");
    crasher.crasher.companionAt(where, companion.path.c_str(), "companionFault");
    if (where == REC_NEW) {
        step("nativeStartPlugin: the companion faults in NPP_New");
        int32_t started = nativeStartPlugin(crasher.object);
        say(MARK_REQUEST_RETURNED " nativeStartPlugin %d", started);
        check(started == 0, "nativeStartPlugin is false");
        findCompanion(&companion);
    } else {
        if (!check(nativeStartPlugin(crasher.object) == 1, "start"))
            endCase(ExitSetUpFailed, "set-up failed");
        findCompanion(&companion);
        int32_t stream = nativeNewStream(TheBed.streamObject, crasher.object, javaNewString("http://example.test/c"),
                                         javaNewString("application/x-data"), 0, 6, 0);
        step("nativeWrite: the companion faults in NPP_Write");
        JavaHandle *data = javaNewByteArray(6);
        int32_t written = nativeWrite(TheBed.streamObject, crasher.object, stream, data, 0, 6);
        say(MARK_REQUEST_RETURNED " nativeWrite %d", written);
        check(written == -1, "nativeWrite is -1");
    }
    checkContained(&crasher);
    checkCompanionSilent(&crasher, &companion);
}

void faultInNew() { companionFault(REC_NEW); }
void faultInWrite() { companionFault(REC_WRITE); }

// A second plug-in module of the folder loads the same companion: it is
// the plug-ins' shared code, and its fault is declined.
void sharedCompanion()
{
    Crasher first, second;
    Companion companion;
    companion.path = copyModule("companion.dll");
    if (!copyCrasher(&first, true) || !initCrasher(&first) || !copyCrasher(&second, true) || !initCrasher(&second))
        endCase(ExitSetUpFailed, "set-up failed");
    first.crasher.companionAt(REC_NEW, companion.path.c_str(), "companionMakeWindow");
    second.crasher.companionAt(REC_NEW, companion.path.c_str(), "companionCalls");
    second.crasher.companionAt(REC_NEW, companion.path.c_str(), "companionFault");
    if (!check(nativeStartPlugin(first.object) == 1, "the first plug-in starts"))
        endCase(ExitSetUpFailed, "set-up failed");
    step("nativeStartPlugin of the second: it loads the companion too, which faults");
    int32_t started = nativeStartPlugin(second.object);
    say(MARK_REQUEST_RETURNED " nativeStartPlugin %d", started);
    check(false, "the process ended at the fault (it went on)");
}

// The companion in the system folder, loaded by the plug-in in NPP_New, where
// it faults: a DLL of the system's is nobody's own. Its copies of earlier
// runs are removed first (they are no longer in use).
void systemFolderCompanion()
{
    char system[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (!length || length >= MAX_PATH)
        endCase(ExitSetUpFailed, "no system folder");
    std::string folder(system);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\tljvcase-*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            DeleteFileA((folder + "\\" + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::string path = folder + "\\tljvcase-" + std::to_string(GetCurrentProcessId()) + ".dll";
    if (!CopyFileA(recorderPath("companion.dll").c_str(), path.c_str(), FALSE))
        endCase(ExitSetUpFailed, "cannot copy the companion into the system folder");
    Crasher crasher;
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.companionAt(REC_NEW, path.c_str(), "companionFault");
    step("nativeStartPlugin: the DLL of the system folder faults in NPP_New");
    int32_t started = nativeStartPlugin(crasher.object);
    say(MARK_REQUEST_RETURNED " nativeStartPlugin %d", started);
    check(false, "the process ended at the fault (it went on)");
}

// The plug-in has its runtime (the companion) make a window in NPP_New,
// whose procedure calls the plug-in's handler; the handler faults on a
// message sent from this thread or posted.
void runtimeFault(bool shared, bool posted)
{
    Crasher crasher, other;
    Companion companion;
    companion.path = copyModule("companion.dll");
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    if (shared) {
        // A second plug-in module of the folder that uses the same runtime.
        if (!copyCrasher(&other, true) || !initCrasher(&other))
            endCase(ExitSetUpFailed, "set-up failed");
        other.crasher.companionAt(REC_NEW, companion.path.c_str(), "companionCalls");
        if (!check(nativeStartPlugin(other.object) == 1, "the other plug-in starts"))
            endCase(ExitSetUpFailed, "set-up failed");
    }
    crasher.crasher.runtimeAt(REC_NEW, companion.path.c_str());
    UINT message = posted ? PostedCrashMessage : SentCrashMessage;
    crasher.crasher.crashInProcedure(PROC_RUNTIME, message, CRASH_WRITE);
    if (!check(nativeStartPlugin(crasher.object) == 1, "start"))
        endCase(ExitSetUpFailed, "set-up failed");
    findCompanion(&companion);
    HWND window = crasher.crasher.windowOf(PROC_RUNTIME);
    if (!window)
        endCase(ExitSetUpFailed, "the runtime made no window");
    step(posted ? "posting the message on which the handler faults" : "sending the message on which the handler faults");
    if (posted) {
        LONG before = crasher.crasher.calls(PROC_RUNTIME);
        PostMessageA(window, message, 0, 0);
        if (!waitForCalls(&crasher, PROC_RUNTIME, before + 1, 3000))
            endCase(ExitSetUpFailed, "the handler did not get the posted message");
        waitForQuarantine(&crasher, 3000);
    } else {
        check(sendWithin(window, message, 0, 0), "the sender returns");
    }
    say(MARK_REQUEST_RETURNED " the process went on; the plug-in quarantined %d",
        pluginModuleQuarantined(crasher.module));
    checkContained(&crasher);
    LONG handler = crasher.crasher.calls(PROC_RUNTIME);
    LONG runtime = companion.calls();
    check(sendWithin(window, HarmlessMessage, 0, 0), "a further message sent to the window returns");
    PostMessageA(window, HarmlessMessage, 0, 0);
    Sleep(100);
    check(crasher.crasher.calls(PROC_RUNTIME) == handler && companion.calls() == runtime,
          "nothing of it is called afterwards (the handler %ld times, the runtime's procedure %ld times)",
          crasher.crasher.calls(PROC_RUNTIME) - handler, companion.calls() - runtime);
}

void runtimeOwnSent() { runtimeFault(false, false); }
void runtimeOwnPosted() { runtimeFault(false, true); }
void runtimeShared() { runtimeFault(true, false); }

// A window of a class whose procedure is a thunk in the plug-in's memory,
// made in NPP_New, faults on a sent message.
void thunkWindow()
{
    Crasher crasher;
    startArmed(&crasher, [](const CrasherModule &module) {
        module.makeAt(REC_NEW, MAKE_THUNK_WINDOW, 0);
        module.crashInProcedure(PROC_THUNK, SentCrashMessage, CRASH_WRITE);
    });
    HWND window = crasher.crasher.windowOf(PROC_THUNK);
    if (!window)
        endCase(ExitSetUpFailed, "the plug-in made no thunk window");
    step("sending the message that faults");
    check(sendWithin(window, SentCrashMessage, 0, 0), "the sender returns");
    LONG calls = crasher.crasher.calls(PROC_THUNK);
    checkContained(&crasher);
    check(sendWithin(window, HarmlessMessage, 0, 0), "a further message returns");
    check(crasher.crasher.calls(PROC_THUNK) == calls, "the thunk's procedure gets no more (%ld calls)",
          crasher.crasher.calls(PROC_THUNK) - calls);
}

// A BUTTON made in NPP_New keeps the platform's procedure.
void systemControl()
{
    Crasher crasher;
    startArmed(&crasher, [](const CrasherModule &module) { module.makeAt(REC_NEW, MAKE_BUTTON, 0); });
    HWND button = crasher.crasher.windowOf(PROC_BUTTON);
    if (!button)
        endCase(ExitSetUpFailed, "the plug-in made no button");
    void *procedure = reinterpret_cast<void *>(GetWindowLongPtrA(button, GWLP_WNDPROC));
    check(guardModuleOf(procedure) != nullptr, "the button runs code of a module (%p), no wrapper", procedure);
    check(bystanderServed(), "the bystander is served");
}

} // namespace

const FaultCase CompanionCases[] = {
    {"runtime-own-sent", runtimeOwnSent},
    {"runtime-own-posted", runtimeOwnPosted},
    {"runtime-shared", runtimeShared},
    {"thunk-window", thunkWindow},
    {"system-control-unwrapped", systemControl},
    {"companion-fault-in-new", faultInNew},
    {"companion-fault-in-write", faultInWrite},
    {"companion-shared", sharedCompanion},
    {"companion-in-system-folder", systemFolderCompanion},
    {nullptr, nullptr},
};
