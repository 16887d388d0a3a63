// The bed of fault_case.exe and its entry: fault_case CASE FOLDER.
#include "fault_bed.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "plugin_modules_api.h"
#include "streams/streams.h"

Bed TheBed;

static bool Failed = false;
static const char *volatile Step = "starting";
static std::string Folder;

// Through WriteFile alone: after a fault with the heap's lock held, the
// output must not need the heap.
static void writeOut(const char *text, size_t length)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

static void sayList(const char *prefix, const char *format, va_list arguments)
{
    char line[600];
    size_t used = strlen(prefix);
    memcpy(line, prefix, used);
    // The runtime's vsnprintf may leave a cut line unterminated.
    vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    line[sizeof line - 2] = '\0';
    used += strlen(line + used);
    line[used++] = '\n';
    writeOut(line, used);
}

void say(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    sayList("", format, arguments);
    va_end(arguments);
}

bool check(bool held, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    sayList(held ? "ok: " : "FAILED: ", format, arguments);
    va_end(arguments);
    if (!held)
        Failed = true;
    return held;
}

void step(const char *what)
{
    Step = what;
    say("step: %s", what);
}

void endCase(unsigned code, const char *why)
{
    say("%s", why);
    TerminateProcess(GetCurrentProcess(), code);
    for (;;)
        Sleep(INFINITE);
}

void finishCase()
{
    // Terminated rather than exited: the DLLs' detach would run with
    // whatever locks a fault left held, and the service thread is still in
    // its loop.
    endCase(Failed ? ExitCheckFailed : ExitEveryCheckHeld,
            Failed ? MARK_CASE_ENDED " a check failed" : MARK_EVERY_CHECK_HELD);
}

// Hexadecimal by hand: the filter may run with any lock held.
static char *hex(char *at, uintptr_t value)
{
    for (int shift = 28; shift >= 0; shift -= 4)
        *at++ = "0123456789ABCDEF"[(value >> shift) & 15];
    return at;
}

static LONG WINAPI topLevelFilter(EXCEPTION_POINTERS *pointers)
{
    char line[80] = MARK_FILTER " exception 0x";
    char *at = hex(line + strlen(line), pointers->ExceptionRecord->ExceptionCode);
    memcpy(at, " at 0x", 6);
    at = hex(at + 6, reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress));
    *at++ = '\n';
    writeOut(line, static_cast<size_t>(at - line));
    // The process ends with the exception's code.
    return EXCEPTION_EXECUTE_HANDLER;
}

static LONG WINAPI passingFilter(EXCEPTION_POINTERS *pointers)
{
    char line[80] = MARK_PASSING_FILTER " exception 0x";
    char *at = hex(line + strlen(line), pointers->ExceptionRecord->ExceptionCode);
    *at++ = '\n';
    writeOut(line, static_cast<size_t>(at - line));
    return EXCEPTION_CONTINUE_SEARCH;
}

void leaveLastChanceToPlatform() { SetUnhandledExceptionFilter(passingFilter); }

static DWORD WINAPI watchdog(void *)
{
    Sleep(14000);
    char line[200];
    snprintf(line, sizeof line, "watchdog: no end after 14 s, at the step \"%s\"", Step);
    endCase(ExitWatchdog, line);
}

// The probe: started before the case, so that starting it needs nothing
// that a fault may have locked.
static HANDLE ProbeGo = nullptr;
static HANDLE ProbeDone = nullptr;
static std::string ProbeModule;

static DWORD WINAPI nothing(void *) { return 0; }

static DWORD WINAPI probe(void *)
{
    WaitForSingleObject(ProbeGo, INFINITE);
    HMODULE module = LoadLibraryA(ProbeModule.c_str());
    HANDLE thread = CreateThread(nullptr, 0, nothing, nullptr, 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    say("probe: another thread loaded a module (%s) and started a thread (%s)", module ? "yes" : "no",
        thread ? "yes" : "no");
    SetEvent(ProbeDone);
    return 0;
}

void probeOtherThread()
{
    SetEvent(ProbeGo);
    if (WaitForSingleObject(ProbeDone, 5000) != WAIT_OBJECT_0)
        endCase(ExitOtherThreadBlocked,
                "probe: another thread's LoadLibraryA or CreateThread has not returned after 5 s: the process hangs");
}

static std::vector<std::string> Parameters;

std::string caseWord(int index)
{
    return index >= 0 && static_cast<size_t>(index) < Parameters.size() ? Parameters[index] : std::string();
}

unsigned caseNumber(int index) { return static_cast<unsigned>(strtoul(caseWord(index).c_str(), nullptr, 10)); }

const std::string &caseFolder() { return Folder; }

std::string copyModule(const char *dll)
{
    static int serial = 0;
    std::string name(dll);
    std::string path = Folder + "\\" + name.substr(0, name.size() - 4) + "_" + std::to_string(++serial) + ".dll";
    if (!CopyFileA(recorderPath(dll).c_str(), path.c_str(), FALSE))
        endCase(ExitSetUpFailed, ("cannot copy " + name + " to " + path).c_str());
    return path;
}

bool bystanderServed()
{
    Bed &bed = TheBed;
    bed.bystander.reset();
    int32_t stream = nativeNewStream(bed.streamObject, bed.bystanderPlugin, javaNewString("http://example.test/by"),
                                     javaNewString("application/x-data"), 0, 100, 0);
    int32_t ready = stream ? nativeWriteReady(bed.streamObject, bed.bystanderPlugin, stream) : 0;
    int32_t ended = stream ? nativeDestroyStream(bed.streamObject, bed.bystanderPlugin, stream, 1) : 0;
    std::vector<const RecorderCall *> calls = recorderCallsOf(bed.bystander.state, REC_WRITE_READY);
    bool onService = calls.size() == 1 && calls[0]->thread == bed.service->id;
    say("bystander: stream %d, write-ready %d, end %d, write-ready calls %u on the service thread %d", stream != 0,
        ready, ended, static_cast<unsigned>(calls.size()), onService);
    return stream && ready == 0x0FFFFFFF && ended == 1 && onService;
}

static void setUpBed()
{
    Bed &bed = TheBed;
    bed.service = startServiceThread();
    if (bed.service->initialized != 1)
        endCase(ExitSetUpFailed, "no service thread");
    HMODULE recorder = LoadLibraryA(recorderPath("nprecord.dll").c_str());
    if (!recorderModuleOf(recorder, &bed.bystander))
        endCase(ExitSetUpFailed, "no recorder");
    bed.bystander.reset();
    bed.bystanderPlugin = newEmbed("application/x-tljv-recorder", {}, {});
    if (!nativeInitPlugin(bed.bystanderPlugin, javaNewString(recorderPath("nprecord.dll").c_str()), 0) ||
        !nativeStartPlugin(bed.bystanderPlugin))
        endCase(ExitSetUpFailed, "the bystander did not start");
    bed.bystanderHost = newHostWindow();
    attachPeer(bed.bystanderPlugin, &bed.bystanderPeer, bed.bystanderHost);
    setJavaField(bed.bystanderPlugin, TLPlugin_width, 300);
    setJavaField(bed.bystanderPlugin, TLPlugin_height, 200);
    if (!nativeSetWindow(bed.bystanderPlugin))
        endCase(ExitSetUpFailed, "the bystander got no window");
    bed.streamObject = newTLStream();
}

bool copyCrasher(Crasher *crasher, bool hold)
{
    crasher->path = copyModule("nprecord_crash.dll");
    crasher->held = hold;
    if (hold) {
        crasher->module = LoadLibraryA(crasher->path.c_str());
        if (!recorderModuleOf(crasher->module, &crasher->recorder) ||
            !crasherModuleOf(crasher->module, &crasher->crasher))
            return check(false, "the copy %s loads and has the crasher's exports", crasher->path.c_str());
        crasher->recorder.reset();
    }
    crasher->modulePath = javaNewString(crasher->path.c_str());
    crasher->object = newCrasherObject(&crasher->host, &crasher->peer);
    return true;
}

JavaHandle *newCrasherObject(HWND *host, PeerChain *peer)
{
    JavaHandle *object = newEmbed("application/x-tljv-recorder-crash", {}, {});
    *host = newHostWindow();
    attachPeer(object, peer, *host);
    setJavaField(object, TLPlugin_width, 120);
    setJavaField(object, TLPlugin_height, 80);
    return object;
}

bool initCrasher(Crasher *crasher)
{
    if (!check(nativeInitPlugin(crasher->object, crasher->modulePath, 0) == 1, "nativeInitPlugin of the crasher"))
        return false;
    if (crasher->held)
        return true;
    crasher->module = GetModuleHandleA(crasher->path.c_str());
    return check(recorderModuleOf(crasher->module, &crasher->recorder) &&
                     crasherModuleOf(crasher->module, &crasher->crasher),
                 "the library's load of the crasher has its exports");
}

bool runCrasher(Crasher *crasher)
{
    return initCrasher(crasher) && check(nativeStartPlugin(crasher->object) == 1, "nativeStartPlugin") &&
           check(nativeSetWindow(crasher->object) == 1, "nativeSetWindow");
}

void startArmed(Crasher *crasher, const std::function<void(const CrasherModule &)> &arm)
{
    if (!copyCrasher(crasher, true))
        endCase(ExitSetUpFailed, "set-up failed");
    arm(crasher->crasher);
    if (!runCrasher(crasher))
        endCase(ExitSetUpFailed, "set-up failed");
}

bool crasherCalledAgain(Crasher *crasher)
{
    size_t before = crasher->recorder.state->calls.size();
    HWND host;
    PeerChain peer;
    JavaHandle *again = newCrasherObject(&host, &peer);
    int32_t init = nativeInitPlugin(again, crasher->modulePath, 0);
    nativeDisposePlugin(again, 1);
    size_t after = crasher->recorder.state->calls.size();
    say("a new init of the module: nativeInitPlugin %d, the module's log grew by %u calls", init,
        static_cast<unsigned>(after - before));
    return init != 0 || after != before;
}

void checkContained(Crasher *crasher)
{
    check(pluginModuleQuarantined(crasher->module), "the module is quarantined (pluginModuleQuarantined %d)",
          pluginModuleQuarantined(crasher->module));
    check(!crasherCalledAgain(crasher), "the module is not called again");
    check(bystanderServed(), "the bystander is served");
}

bool sendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode)
{
    DWORD_PTR result = 0;
    LRESULT sent = unicode ? SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result)
                           : SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result);
    if (!sent)
        say("the send of message 0x%X did not return within 5 s (error %lu)", message, GetLastError());
    return sent != 0;
}

bool waitForCalls(Crasher *crasher, CrasherProcedure procedure, LONG want, DWORD milliseconds)
{
    for (DWORD waited = 0; waited < milliseconds && crasher->crasher.calls(procedure) < want; waited += 10)
        Sleep(10);
    return crasher->crasher.calls(procedure) >= want;
}

bool waitForQuarantine(Crasher *crasher, DWORD milliseconds)
{
    for (DWORD waited = 0; waited < milliseconds && !pluginModuleQuarantined(crasher->module); waited += 10)
        Sleep(10);
    return pluginModuleQuarantined(crasher->module);
}

int main(int argc, char **argv)
{
    if (argc != 3)
        endCase(ExitUnknownCase, "usage: fault_case CASE FOLDER");
    SetUnhandledExceptionFilter(topLevelFilter);
    CloseHandle(CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr));
    Folder = argv[2];
    ProbeModule = copyModule("nptiny.dll");
    ProbeGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ProbeDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, probe, nullptr, 0, nullptr));
    std::string name = argv[1];
    for (size_t slash; (slash = name.rfind('/')) != std::string::npos; name.erase(slash))
        Parameters.insert(Parameters.begin(), name.substr(slash + 1));
    for (const FaultCase *table :
         {ProcessCases, CallbackCases, SilenceCases, TableCases, SubclassCases, CompanionCases})
        for (const FaultCase *entry = table; entry->name; entry++)
            if (name == entry->name) {
                say("case: %s", argv[1]);
                setUpBed();
                entry->run();
                finishCase();
            }
    endCase(ExitUnknownCase, "no such case");
}
