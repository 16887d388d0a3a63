// Plug-ins that subclass their windows see the procedures they set, never
// the library's wrapper, and behave as on a window of a plain thread: the
// table of subclass, read-back and give-back rows compared with such a run,
// the careful patterns that act on what they read back, one "old" procedure
// saved for many windows, chains of two plug-ins' procedures with one of
// them quarantined or released, a fault in a message sent inside
// NPP_SetWindow, and wrap records that do not pile up over a long life.
#include "fault_bed.h"

#include <stdio.h>

#include "guard/window_wraps.h"
#include "plugin_modules_api.h"
#include "streams/streams.h"
#include "subclasser.h"

namespace {

// ---- The table, under the library and on a plain thread ----

// A thread of the case's own that owns the script's window and runs its
// steps when asked, with a second copy of the module that the library never
// loaded: the host without the library.
struct BareHost {
    SubclasserModule module = {};
    DWORD id = 0;
    HANDLE ready = nullptr;
    HANDLE done = nullptr;
};

const UINT RunStep = WM_APP + 3;

DWORD WINAPI bareHostThread(void *parameter)
{
    BareHost *host = static_cast<BareHost *>(parameter);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // the queue, before anyone posts to it
    SetEvent(host->ready);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!message.hwnd && message.message == RunStep) {
            host->module.scriptStep(static_cast<ScriptStep>(message.wParam));
            SetEvent(host->done);
            continue;
        }
        DispatchMessageA(&message);
    }
    return 0;
}

void startBareHost(BareHost *host)
{
    HMODULE copy = LoadLibraryA(copyModule("nprecord_crash.dll").c_str());
    if (!subclasserModuleOf(copy, &host->module))
        endCase(ExitSetUpFailed, "the plain copy has no subclasser exports");
    host->ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    host->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, bareHostThread, host, 0, &host->id));
    WaitForSingleObject(host->ready, INFINITE);
}

void bareStep(BareHost *host, ScriptStep step)
{
    PostThreadMessageA(host->id, RunStep, step, 0);
    if (WaitForSingleObject(host->done, 5000) != WAIT_OBJECT_0)
        endCase(ExitSetUpFailed, "the plain host did not run its step");
}

std::string hexOf(const void *bytes, size_t length)
{
    std::string text;
    char two[3];
    for (size_t i = 0; i < length; i++) {
        snprintf(two, sizeof two, "%02X", static_cast<const unsigned char *>(bytes)[i]);
        text += two;
    }
    return text;
}

// What the sender sees of the window: the answers of sends through both
// character sets, the text read back through both, and its character set.
std::string sendAndRead(HWND window, const char *phase)
{
    char line[400];
    DWORD_PTR a = 0, w = 0, user = 0;
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("T\xE9xt"), SMTO_NORMAL, 5000, &a);
    SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"W\x0416z"), SMTO_NORMAL, 5000, &w);
    SendMessageTimeoutA(window, WM_USER + 5, 7, 0, SMTO_NORMAL, 5000, &user);
    char textA[32] = {};
    WCHAR textW[32] = {};
    DWORD_PTR lengthA = 0, lengthW = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(textA), SMTO_NORMAL, 5000, &lengthA);
    SendMessageTimeoutW(window, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(textW), SMTO_NORMAL, 5000, &lengthW);
    snprintf(line, sizeof line, " | %s: set %lu %lu user %lu textA %s textW %s unicode %d |", phase,
             static_cast<unsigned long>(a), static_cast<unsigned long>(w), static_cast<unsigned long>(user),
             hexOf(textA, strlen(textA)).c_str(), hexOf(textW, lstrlenW(textW) * 2).c_str(), IsWindowUnicode(window));
    return line;
}

const char *rowName(const SubclassRow &row)
{
    static char name[80];
    snprintf(name, sizeof name, "made %c, subclassed %c, read %c, %s", row.windowUnicode ? 'W' : 'A',
             row.subclassUnicode ? 'W' : 'A', row.readUnicode ? 'W' : 'A', row.chain ? "chained" : "given back");
    return name;
}

void subclassTable()
{
    Crasher crasher;
    SubclasserModule hosted = {};
    if (!copyCrasher(&crasher, true) || !subclasserModuleOf(crasher.module, &hosted) || !runCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    BareHost bare;
    startBareHost(&bare);
    for (int bits = 0; bits < 16; bits++) {
        SubclassRow row = {(bits & 8) != 0, (bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0};
        step(rowName(row));
        // Under the library: each step in a request of its own, as a plug-in
        // subclasses in one call and reads back in a later one.
        crasher.recorder.reset();
        hosted.scriptRow(&row);
        hosted.scriptAt(REC_NEW_STREAM, SCRIPT_MAKE_AND_SUBCLASS);
        hosted.scriptAt(REC_WRITE_READY, SCRIPT_READ_AND_CHANGE);
        hosted.scriptAt(REC_DESTROY_STREAM, SCRIPT_READ);
        std::string library;
        int32_t stream = nativeNewStream(TheBed.streamObject, crasher.object, javaNewString("http://example.test/t"),
                                         javaNewString("application/x-data"), 0, 6, 0);
        HWND window = hosted.scriptWindow();
        library += sendAndRead(window, "subclassed");
        nativeWriteReady(TheBed.streamObject, crasher.object, stream);
        library += sendAndRead(window, "changed");
        nativeDestroyStream(TheBed.streamObject, crasher.object, stream, 1);
        library += sendAndRead(window, "read");
        library = hosted.scriptLog() + library;
        // Without it.
        bare.module.scriptRow(&row);
        std::string plain;
        bareStep(&bare, SCRIPT_MAKE_AND_SUBCLASS);
        window = bare.module.scriptWindow();
        plain += sendAndRead(window, "subclassed");
        bareStep(&bare, SCRIPT_READ_AND_CHANGE);
        plain += sendAndRead(window, "changed");
        bareStep(&bare, SCRIPT_READ);
        plain += sendAndRead(window, "read");
        plain = bare.module.scriptLog() + plain;
        // Shown from a little before the first difference: the lines are long.
        size_t differs = 0;
        while (differs < library.size() && differs < plain.size() && library[differs] == plain[differs])
            differs++;
        size_t from = differs > 60 ? differs - 60 : 0;
        check(library == plain, "%s: as without the library\n  library: ...%.200s\n  plain:   ...%.200s", rowName(row),
              library.c_str() + from, plain.c_str() + from);
    }
    check(!pluginModuleQuarantined(crasher.module), "the module is not quarantined");
    check(bystanderServed(), "the bystander is served");
}

// ---- The careful patterns ----

// A stream opened, asked how much it takes and ended: one request in which
// the pattern runs (NPP_WriteReady).
void oneRequest(Crasher *crasher)
{
    int32_t stream = nativeNewStream(TheBed.streamObject, crasher->object, javaNewString("http://example.test/p"),
                                     javaNewString("application/x-data"), 0, 6, 0);
    nativeWriteReady(TheBed.streamObject, crasher->object, stream);
    nativeDestroyStream(TheBed.streamObject, crasher->object, stream, 1);
}

// The pattern runs in NPP_SetWindow and again in every NPP_WriteReady; each
// message reaches its procedure once, as on a plain window.
// With `reload`, the library's only load of the module is released first
// and the module loaded afresh, which maps it with its imports as the
// loader bound them.
void resubclass(SubclassPattern pattern, SubclassCalls calls, bool reload = false)
{
    Crasher crasher;
    SubclasserModule module = {};
    if (!copyCrasher(&crasher, !reload) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    if (reload) {
        step("nativeDisposePlugin without shutdown, then nativeInitPlugin of the module again");
        nativeDisposePlugin(crasher.object, 0);
        if (GetModuleHandleA(crasher.path.c_str()))
            endCase(ExitSetUpFailed, "the module is still loaded after the dispose");
        crasher.object = newCrasherObject(&crasher.host, &crasher.peer);
        if (!initCrasher(&crasher))
            endCase(ExitSetUpFailed, "set-up failed");
    }
    if (!subclasserModuleOf(crasher.module, &module))
        endCase(ExitSetUpFailed, "no subclasser exports");
    module.patternAt(pattern, calls, REC_SET_WINDOW, REC_WRITE_READY);
    if (!check(nativeStartPlugin(crasher.object) == 1, "start") || !check(nativeSetWindow(crasher.object) == 1, "window"))
        endCase(ExitSetUpFailed, "set-up failed");
    HWND child = pluginRecordOf(crasher.object)->childWindow;
    for (int round = 0; round < 4; round++) {
        step("a request in which the plug-in looks at its subclass, then a message to the child");
        if (round)
            oneRequest(&crasher);
        LONG before = module.patternCalls();
        check(sendWithin(child, HarmlessMessage, 0, 0), "round %d: the message returns", round);
        check(module.patternCalls() == before + 1, "round %d: the procedure got it once (%ld calls)", round,
              module.patternCalls() - before);
    }
    // Reading back through the library's answers, it found its own
    // procedure every time and subclassed once.
    if (pattern == PATTERN_UNLESS_MINE && calls != CALLS_COMPUTED)
        check(module.patternWrites() == 1, "the plug-in subclassed once (%ld times)", module.patternWrites());
    check(!pluginModuleQuarantined(crasher.module), "the module is not quarantined");
    nativeDisposePlugin(crasher.object, 1);
    check(bystanderServed(), "the bystander is served");
}

void unlessMine() { resubclass(PATTERN_UNLESS_MINE, CALLS_IMPORTED); }
void unlessMineLookedUp() { resubclass(PATTERN_UNLESS_MINE, CALLS_LOOKED_UP); }
void unlessMineComputed() { resubclass(PATTERN_UNLESS_MINE, CALLS_COMPUTED); }
void unlessMineAfterReload() { resubclass(PATTERN_UNLESS_MINE, CALLS_IMPORTED, true); }
void everyCall() { resubclass(PATTERN_EVERY_CALL, CALLS_IMPORTED); }
void everyCallComputed() { resubclass(PATTERN_EVERY_CALL, CALLS_COMPUTED); }

// Two windows of a class answering 333 share one saved "old" procedure,
// read from the first; the first goes and windows of a class answering 444
// come. The second keeps answering 333.
void savedProcedure(SubclassCalls calls)
{
    Crasher crasher;
    SubclasserModule module = {};
    if (!copyCrasher(&crasher, true) || !subclasserModuleOf(crasher.module, &module) || !runCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    module.savedProcedureAt(calls, REC_NEW_STREAM, REC_WRITE_READY);
    int32_t stream = nativeNewStream(TheBed.streamObject, crasher.object, javaNewString("http://example.test/s"),
                                     javaNewString("application/x-data"), 0, 6, 0);
    HWND second = module.savedWindow();
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(second, SavedProcedureQuery, 0, 0, SMTO_NORMAL, 5000, &answer);
    check(answer == 333, "before: the second window answers %lu", static_cast<unsigned long>(answer));
    step("the first window goes, windows of another class come");
    nativeWriteReady(TheBed.streamObject, crasher.object, stream);
    nativeDestroyStream(TheBed.streamObject, crasher.object, stream, 1);
    answer = 0;
    SendMessageTimeoutA(second, SavedProcedureQuery, 0, 0, SMTO_NORMAL, 5000, &answer);
    check(answer == 333, "after: the second window answers %lu", static_cast<unsigned long>(answer));
    check(!pluginModuleQuarantined(crasher.module), "the module is not quarantined");
    check(bystanderServed(), "the bystander is served");
}

void savedProcedureImported() { savedProcedure(CALLS_IMPORTED); }
void savedProcedureComputed() { savedProcedure(CALLS_COMPUTED); }

// ---- Chains of two plug-ins ----

enum ChainEvent { UPPER_FAULTS, LOWER_FAULTS, LOWER_RELEASED };

// Plug-in A subclasses its child; plug-in B, another module, subclasses the
// same window above A, from this thread.
void chain(ChainEvent event)
{
    Crasher lower, upper;
    bool held = event != LOWER_RELEASED;
    if (!copyCrasher(&lower, held) || !initCrasher(&lower))
        endCase(ExitSetUpFailed, "set-up failed");
    lower.crasher.subclassChild(SUBCLASS_ANSI, RESTORE_NEVER);
    if (!check(nativeStartPlugin(lower.object) == 1, "start") || !check(nativeSetWindow(lower.object) == 1, "window"))
        endCase(ExitSetUpFailed, "set-up failed");
    HWND child = pluginRecordOf(lower.object)->childWindow;
    if (!copyCrasher(&upper, true) || !initCrasher(&upper))
        endCase(ExitSetUpFailed, "set-up failed");
    upper.crasher.subclassWindow(child);
    if (!sendWithin(child, HarmlessMessage, 0, 0) || upper.crasher.windowMessages() != 1 ||
        lower.crasher.windowMessages() != 1)
        endCase(ExitSetUpFailed, "a message does not pass through both procedures once");
    Crasher &faulting = event == UPPER_FAULTS ? upper : lower;
    Crasher &healthy = event == UPPER_FAULTS ? lower : upper;
    if (event == LOWER_RELEASED) {
        step("nativeDisposePlugin of A without shutdown: the library's only load of A goes");
        nativeDisposePlugin(lower.object, 0);
        if (!check(!GetModuleHandleA(lower.path.c_str()), "A's image is unmapped"))
            return;
    } else {
        faulting.crasher.crashInProcedure(PROC_CHILD, SentCrashMessage, CRASH_WRITE);
        step("the message on which one of the two faults");
        check(sendWithin(child, SentCrashMessage, 0, 0), "the sender returns");
        check(pluginModuleQuarantined(faulting.module), "the faulting module is quarantined");
        check(!pluginModuleQuarantined(healthy.module), "the other is not");
    }
    LONG healthyCalls = healthy.crasher.windowMessages();
    LONG faultingCalls = event == LOWER_RELEASED ? 0 : faulting.crasher.windowMessages();
    step("further messages to the child");
    check(sendWithin(child, HarmlessMessage, 0, 0), "a message sent to the child returns");
    PostMessageA(child, HarmlessMessage, 0, 0);
    bool both = waitForCalls(&healthy, PROC_CHILD, healthyCalls + 2, 3000);
    check(both, "the healthy procedure gets them (%ld calls)", healthy.crasher.windowMessages() - healthyCalls);
    if (event != LOWER_RELEASED)
        check(faulting.crasher.windowMessages() == faultingCalls, "the quarantined one gets none (%ld calls)",
              faulting.crasher.windowMessages() - faultingCalls);
    check(bystanderServed(), "the bystander is served");
}

void upperFaults() { chain(UPPER_FAULTS); }
void lowerFaults() { chain(LOWER_FAULTS); }
void lowerReleased() { chain(LOWER_RELEASED); }

// NPP_SetWindow subclasses the child and sends it a message on which the
// new procedure faults.
void faultSentInSetWindow()
{
    Crasher crasher;
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.crashInWindow(SentCrashMessage, CRASH_WRITE);
    crasher.crasher.sendAt(REC_SET_WINDOW, SentCrashMessage);
    if (!check(nativeStartPlugin(crasher.object) == 1, "start"))
        endCase(ExitSetUpFailed, "set-up failed");
    step("nativeSetWindow: the plug-in subclasses its child and sends it the message that faults");
    int32_t set = nativeSetWindow(crasher.object);
    say(MARK_REQUEST_RETURNED " nativeSetWindow %d, the procedure called %ld times", set,
        crasher.crasher.windowMessages());
    check(crasher.crasher.windowMessages() > 0, "the procedure got the message");
    // Ended inside the message's callback, not by unwinding NPP_SetWindow
    // across the platform's frames: the plug-in's call went on and answered.
    check(set == 1, "nativeSetWindow is true");
    checkContained(&crasher);
}

// ---- Records over a long life ----

// The plug-in subclasses its child in one NPP_WriteReady and gives the old
// procedure back in the next, 10,000 times.
void toggleRecords()
{
    Crasher crasher;
    SubclasserModule module = {};
    if (!copyCrasher(&crasher, true) || !subclasserModuleOf(crasher.module, &module) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    // NPP_Print is never called here: the pattern runs in NPP_WriteReady alone.
    module.patternAt(PATTERN_TOGGLE, CALLS_IMPORTED, REC_WRITE_READY, REC_PRINT);
    if (!check(nativeStartPlugin(crasher.object) == 1, "start") || !check(nativeSetWindow(crasher.object) == 1, "window"))
        endCase(ExitSetUpFailed, "set-up failed");
    int32_t stream = nativeNewStream(TheBed.streamObject, crasher.object, javaNewString("http://example.test/r"),
                                     javaNewString("application/x-data"), 0, 6, 0);
    HWND child = pluginRecordOf(crasher.object)->childWindow;
    WrapCounts early = {};
    step("10,000 requests, each switching the subclass on or off");
    for (int i = 0; i < 10000; i++) {
        nativeWriteReady(TheBed.streamObject, crasher.object, stream);
        if (i == 9)
            early = wrapCounts();
    }
    WrapCounts late = wrapCounts();
    check(late.inUse == early.inUse && late.bytes == early.bytes,
          "records in use %ld and their pages %lu bytes after 10 toggles; %ld and %lu after 10,000", early.inUse,
          static_cast<unsigned long>(early.bytes), late.inUse, static_cast<unsigned long>(late.bytes));
    LONG before = module.patternCalls();
    nativeWriteReady(TheBed.streamObject, crasher.object, stream);
    bool sent = sendWithin(child, HarmlessMessage, 0, 0);
    LONG calls = module.patternCalls() - before;
    check(sent && calls == 1, "the subclass switched on still gets a message (%ld calls)", calls);
    nativeDestroyStream(TheBed.streamObject, crasher.object, stream, 1);
}

} // namespace

const FaultCase SubclassCases[] = {
    {"subclass-table", subclassTable},
    {"resubclass-unless-mine", unlessMine},
    {"resubclass-unless-mine-looked-up", unlessMineLookedUp},
    {"resubclass-unless-mine-computed", unlessMineComputed},
    {"resubclass-unless-mine-after-reload", unlessMineAfterReload},
    {"resubclass-every-call", everyCall},
    {"resubclass-every-call-computed", everyCallComputed},
    {"saved-procedure", savedProcedureImported},
    {"saved-procedure-computed", savedProcedureComputed},
    {"chain-upper-faults", upperFaults},
    {"chain-lower-faults", lowerFaults},
    {"chain-lower-released", lowerReleased},
    {"fault-sent-in-setwindow", faultSentInSetWindow},
    {"toggle-records", toggleRecords},
    {nullptr, nullptr},
};
