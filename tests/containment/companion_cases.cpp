// DLLs that a plug-in brings are its code: a companion DLL that the plug-in
// loads from its own folder while it runs faults, and the fault is
// contained and quarantines the plug-in, whose companion window is silent
// afterwards; the same companion in a folder of two plug-in modules is
// nobody's own, and its fault ends the process.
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

} // namespace

const FaultCase CompanionCases[] = {
    {"companion-fault-in-new", faultInNew},
    {"companion-fault-in-write", faultInWrite},
    {"companion-shared", sharedCompanion},
    {nullptr, nullptr},
};
