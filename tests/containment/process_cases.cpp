// Faults that decide whether the process may go on: faults inside system
// functions that hold a process-wide lock, in a Java method that a host
// service calls, in a DLL entry; and the faults of the plug-in's own that
// stay contained, among them one dispatched inside another plug-in's modal
// loop.
#include "fault_bed.h"

#include "guard/guard.h"
#include "plugin_modules_api.h"
#include "streams/streams.h"

namespace {

int *volatile WildPointer = reinterpret_cast<int *>(0x20);

// The fault is armed in NPP_New; a case that expects the process to end
// reaches the lines after the request only when it did not.
int32_t startWithFault(Crasher *crasher, RecorderCrash kind)
{
    if (!copyCrasher(crasher, true) || !initCrasher(crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher->crasher.crashAt(REC_NEW, kind);
    step("nativeStartPlugin, the plug-in faults in NPP_New");
    int32_t started = nativeStartPlugin(crasher->object);
    say(MARK_REQUEST_RETURNED " nativeStartPlugin %d, quarantined %d", started,
        pluginModuleQuarantined(crasher->module));
    return started;
}

// A fault with a lock held: the process must end, not hang. When the
// request comes back instead, the probe shows whether other threads still
// get the lock.
void faultWithLockHeld(RecorderCrash kind)
{
    Crasher crasher;
    startWithFault(&crasher, kind);
    step("probing other threads");
    probeOtherThread();
    check(false, "the process ended at the fault (it went on)");
}

void pebLock() { faultWithLockHeld(CRASH_PEB_LOCK); }
void loaderLock() { faultWithLockHeld(CRASH_LOADER_LOCK); }
void heapLock() { faultWithLockHeld(CRASH_HEAP_LOCK); }
// The plug-in holds the process heap's lock through HeapLock and faults in
// its own code.
void heapLocked() { faultWithLockHeld(CRASH_HEAP_LOCKED); }

// NP_Shutdown, called on the disposing Java thread, faults inside a system
// function that holds a process-wide lock: the platform's last-chance
// handling, which the program leaves the fault to, would wait for that lock,
// so the process must end there too, with the fault's code.
void shutdownWithLockHeld(RecorderCrash kind)
{
    Crasher crasher;
    startArmed(&crasher, [&](const CrasherModule &module) { module.crashAt(REC_SHUTDOWN, kind); });
    leaveLastChanceToPlatform();
    step("nativeDisposePlugin, NP_Shutdown faults on this thread");
    nativeDisposePlugin(crasher.object, 1);
    say(MARK_REQUEST_RETURNED " nativeDisposePlugin");
    probeOtherThread();
    check(false, "the process ended at the fault (it went on)");
}

void shutdownPebLock() { shutdownWithLockHeld(CRASH_PEB_LOCK); }
void shutdownLoaderLock() { shutdownWithLockHeld(CRASH_LOADER_LOCK); }

// Any other fault that the library declines on the Java thread goes on to
// the frames below, here a guard of the case's own.
void shutdownDeclinedGoesOn()
{
    Crasher crasher;
    startArmed(&crasher, [](const CrasherModule &module) { module.crashAt(REC_SHUTDOWN, CRASH_SYSTEM_READ); });
    step("nativeDisposePlugin, NP_Shutdown faults inside the C runtime");
    GuardFault fault = {};
    bool returned = guardCall(guardTakeAll, nullptr, &fault, [&] { nativeDisposePlugin(crasher.object, 1); });
    check(!returned && fault.code == STATUS_ACCESS_VIOLATION,
          "the fault reached the case's own guard below the library (returned %d, code 0x%08lX)", returned,
          static_cast<unsigned long>(fault.code));
    check(!pluginModuleQuarantined(crasher.module), "the module is not quarantined");
    probeOtherThread();
    check(bystanderServed(), "the bystander is served");
}

// A fault of the plug-in's own: the request fails, the module is
// quarantined, the process and the bystander go on.
void containedFault(RecorderCrash kind)
{
    Crasher crasher;
    check(startWithFault(&crasher, kind) == 0, "nativeStartPlugin is false");
    checkContained(&crasher);
    probeOtherThread();
}

void nullCall() { containedFault(CRASH_NULL_CALL); }
void wildWrite() { containedFault(CRASH_WRITE); }
void cppCode() { containedFault(CRASH_CPP); }
void cppThrow() { containedFault(CRASH_CPP_THROW); }
void raise() { containedFault(CRASH_RAISE); }
// The lock taken and given back before the fault.
void heapUnlocked() { containedFault(CRASH_HEAP_UNLOCKED); }

struct StartOnThread {
    JavaHandle *object;
    int32_t started;
};

DWORD WINAPI startOnThread(void *parameter)
{
    StartOnThread *start = static_cast<StartOnThread *>(parameter);
    start->started = nativeStartPlugin(start->object);
    return 0;
}

// Plug-in A runs a modal loop in NPP_New; plug-in B's window procedure
// faults on a message dispatched there. B is the one at fault.
void modalLoop()
{
    Crasher a, b;
    startArmed(&b, [](const CrasherModule &module) { module.crashInWindow(PostedCrashMessage, CRASH_WRITE); });
    if (!copyCrasher(&a, true) || !initCrasher(&a))
        endCase(ExitSetUpFailed, "set-up failed");
    a.crasher.modalLoopAt(REC_NEW, 1500);
    StartOnThread start = {a.object, -9};
    step("A's NPP_New runs its modal loop on the service thread");
    HANDLE thread = CreateThread(nullptr, 0, startOnThread, &start, 0, nullptr);
    if (!waitForCalls(&a, PROC_MODAL_LOOP, 1, 5000))
        endCase(ExitSetUpFailed, "A's modal loop never began");
    PostMessageA(b.crasher.windowOf(PROC_CHILD), PostedCrashMessage, 0, 0);
    step("waiting for A's nativeStartPlugin");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    check(b.crasher.windowMessages() > 0, "B's window procedure got the message (%ld calls)",
          b.crasher.windowMessages());
    check(start.started == 1, "A's nativeStartPlugin returned true (it returned %d)", start.started);
    check(!pluginModuleQuarantined(a.module), "A is not quarantined (pluginModuleQuarantined %d)",
          pluginModuleQuarantined(a.module));
    check(pluginModuleQuarantined(b.module), "B is quarantined (pluginModuleQuarantined %d)",
          pluginModuleQuarantined(b.module));
    int32_t stream = nativeNewStream(TheBed.streamObject, a.object, javaNewString("http://example.test/a"),
                                     javaNewString("application/x-data"), 0, 6, 0);
    int32_t ready = stream ? nativeWriteReady(TheBed.streamObject, a.object, stream) : 0;
    check(stream != 0 && ready == 0x0FFFFFFF, "A goes on working: a stream opens (%d) and write-ready answers %d",
          stream != 0, ready);
    check(bystanderServed(), "the bystander is served");
}

// The Java method that NPN_Status calls faults in the program's own code:
// the interpreter may hold locks of its own, so the process must end.
void javaMethodFault()
{
    Crasher crasher;
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    javaRegisterMethod(crasher.object, "showStatus", "(Ljava/lang/String;)V",
                       [](JavaHandle *, const std::vector<int32_t> &) {
                           *WildPointer = 1;
                           return 0;
                       });
    crasher.crasher.statusAt(REC_NEW);
    step("nativeStartPlugin, NPP_New shows a status, the Java method faults");
    int32_t started = nativeStartPlugin(crasher.object);
    say(MARK_REQUEST_RETURNED " nativeStartPlugin %d, quarantined %d", started,
        pluginModuleQuarantined(crasher.module));
    probeOtherThread();
    check(false, "the process ended at the fault (it went on)");
}

// The module's DLL entry faults on attach, under the loader lock: never the
// library's to contain. Under Wine the loader catches it and the load fails.
void dllMainFault()
{
    std::string path = copyModule("npdllmain.dll");
    SetEnvironmentVariableA("TLJV_DLLMAIN_FAULT", "1");
    JavaHandle *object = newEmbed("application/x-tljv-dllmain", {}, {});
    step("nativeInitPlugin, the DLL entry faults on attach");
    int32_t init = nativeInitPlugin(object, javaNewString(path.c_str()), 0);
    SetEnvironmentVariableA("TLJV_DLLMAIN_FAULT", nullptr);
    HMODULE module = GetModuleHandleA(path.c_str());
    say(MARK_REQUEST_RETURNED " nativeInitPlugin %d, module still mapped %p", init, static_cast<void *>(module));
    check(init == 0, "nativeInitPlugin is false");
    check(!module || !pluginModuleQuarantined(module), "the library quarantined nothing");
    nativeDisposePlugin(object, 0);
    probeOtherThread();
    check(bystanderServed(), "the bystander is served");
}

} // namespace

const FaultCase ProcessCases[] = {
    {"peb-lock", pebLock},
    {"loader-lock", loaderLock},
    {"heap-lock", heapLock},
    {"heap-locked-by-plugin", heapLocked},
    {"null-call", nullCall},
    {"wild-write", wildWrite},
    {"c++-code", cppCode},
    {"c++-throw", cppThrow},
    {"raise", raise},
    {"heap-lock-given-back", heapUnlocked},
    {"modal-loop", modalLoop},
    {"java-method", javaMethodFault},
    {"dllmain-attach", dllMainFault},
    {"shutdown-peb-lock", shutdownPebLock},
    {"shutdown-loader-lock", shutdownLoaderLock},
    {"shutdown-declined-goes-on", shutdownDeclinedGoesOn},
    {nullptr, nullptr},
};
