// The bed of fault_case.exe, the program that runs one fault case in a
// process of its own: output that needs neither the heap nor a lock, checks
// that print what they saw, a watchdog, the process's top-level exception
// filter, a probe of whether other threads can still load a module and
// start a thread, a service thread with a bystander plug-in, and copies of
// the crashing recorder.
#pragma once
#include <functional>
#include <string>

#include "crasher.h"
#include "fault_outcome.h"
#include "hosting/plugin_window.h"
#include "hosting_fixture.h"

// One case: its name on the command line and what it runs. A case ends the
// process itself (finishCase) or is ended by what it tests.
struct FaultCase {
    const char *name;
    void (*run)();
};
// The tables of the case files, each ended by a null name.
extern const FaultCase ProcessCases[];
extern const FaultCase CallbackCases[];
extern const FaultCase SilenceCases[];
extern const FaultCase TableCases[];
extern const FaultCase SubclassCases[];
extern const FaultCase CompanionCases[];

// Writes one line to standard output at once, formatted on the stack.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Notes a check: "ok: ..." or "FAILED: ...", and the case fails at the end.
bool check(bool held, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Notes a step, which the watchdog names when it fires.
void step(const char *what);
// Ends the process: ExitEveryCheckHeld when every check held.
[[noreturn]] void finishCase();
// Ends the process at once with the code, after saying why.
[[noreturn]] void endCase(unsigned code, const char *why);

// From now on the process's top-level filter notes that it ran and leaves
// the exception to the platform's last-chance handling, as a program that
// has no filter of its own does.
void leaveLastChanceToPlatform();

// Asks the probe thread, started before the case ran, to load a module it
// has not loaded and to start a thread; ends the case with
// ExitOtherThreadBlocked when that does not come back within five seconds.
void probeOtherThread();

// The parameters that follow the case's name on the command line, each
// after a '/' ("overflow-layout/3900/66816/small"): the index-th of them,
// empty or 0 when there are fewer.
std::string caseWord(int index);
unsigned caseNumber(int index);

// The folder the parent gave the case for its files.
const std::string &caseFolder();
// A copy of a module beside the program under a new name in the case folder.
std::string copyModule(const char *dll);

// The service thread, and a started instance of the plain recorder with a
// host window: the bystander that must go on being served.
struct Bed {
    ServiceThread *service = nullptr;
    RecorderModule bystander = {};
    JavaHandle *bystanderPlugin = nullptr;
    HWND bystanderHost = nullptr;
    PeerChain bystanderPeer = {};
    JavaHandle *streamObject = nullptr;
};
extern Bed TheBed;
// A stream of the bystander is opened, asked how much it takes and ended,
// and the bystander answers each on the service thread.
bool bystanderServed();

// A copy of the crashing recorder and one instance of it in a host window.
struct Crasher {
    std::string path;
    HMODULE module = nullptr; // the case's own load, or the library's
    bool held = false;        // whether the case holds a load of its own
    RecorderModule recorder = {};
    CrasherModule crasher = {};
    JavaHandle *object = nullptr;
    JavaHandle *modulePath = nullptr;
    HWND host = nullptr;
    PeerChain peer = {};
};
// Copies the crashing recorder; with hold, the case loads it too, so that
// its exports can be reached before the library loads it.
bool copyCrasher(Crasher *crasher, bool hold);
// nativeInitPlugin of the crasher's object; a crasher the case does not hold
// is then found through the library's load. False when either fails.
bool initCrasher(Crasher *crasher);
// Init, start and nativeSetWindow, each required to succeed.
bool runCrasher(Crasher *crasher);
// Copies the crashing recorder with a load of the case's own, arms it, and
// runs it; ends the case when any of that fails.
void startArmed(Crasher *crasher, const std::function<void(const CrasherModule &)> &arm);
// A TLPlugin object of the crashing recorder's type in a host window of its
// own, for a further instance of a crasher's module.
JavaHandle *newCrasherObject(HWND *host, PeerChain *peer);
// Whether a new init of the module calls any of its code (its log grows).
bool crasherCalledAgain(Crasher *crasher);
// The checks after a contained fault: quarantined, never called again,
// and the bystander served.
void checkContained(Crasher *crasher);

// SendMessageTimeout with a limit of five seconds, ANSI or Unicode; true
// when the send returned in time.
bool sendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode = false);
// Waits up to milliseconds for the procedure's count to reach want.
bool waitForCalls(Crasher *crasher, CrasherProcedure procedure, LONG want, DWORD milliseconds);
// Waits up to milliseconds for the module to be quarantined: a fault in a
// posted message is contained on the service thread after the procedure
// was entered, while this thread goes on.
bool waitForQuarantine(Crasher *crasher, DWORD milliseconds);

// Messages the cases arm faults on.
const UINT SentCrashMessage = WM_USER + 77;
const UINT PostedCrashMessage = WM_USER + 76;
const UINT HarmlessMessage = WM_USER + 1;
