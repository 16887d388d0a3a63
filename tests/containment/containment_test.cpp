// Plug-in faults, each in a process of its own with a time limit: the
// parent starts fault_case.exe once per case, several at a time, and checks
// how each process ended. A fault the library must contain lets the case run
// its checks to the end; a fault it must not contain ends the process, by
// the process's top-level filter or with the fault's code, and never hangs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fault_outcome.h"
#include "test_support.h"

namespace {

enum Expected {
    CONTAINED, // the case runs its checks to the end, every one holds
    ENDS,      // the process ends at the fault and never comes back from the request
};

struct Case {
    std::string name;
    Expected expected;
};

struct Run {
    const Case *kase;
    std::string folder;
    HANDLE process = nullptr;
    DWORD deadline = 0;
    bool timedOut = false;
    DWORD exitCode = 0;
    std::string output;
};

const DWORD TimeLimitMs = 20000;
const int AtOnce = 6;

// A crash must never wait for an answer to Wine's crash dialog.
void noCrashDialog()
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    DWORD off = 0;
    RegSetValueExA(key, "ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&off), sizeof off);
    RegCloseKey(key);
}

bool start(Run *run)
{
    run->folder = makeTempFolder("tljv-case");
    HANDLE output = inheritableOutputFile(run->folder + "\\output.txt");
    if (output == INVALID_HANDLE_VALUE)
        return false;
    run->process = startProgram(programFolder() + "\\fault_case.exe",
                                std::string(run->kase->name) + " \"" + run->folder + "\"", output, output, nullptr);
    CloseHandle(output);
    if (!run->process)
        return false;
    run->deadline = GetTickCount() + TimeLimitMs;
    return true;
}

void finish(Run *run)
{
    if (WaitForSingleObject(run->process, 0) != WAIT_OBJECT_0) {
        run->timedOut = true;
        TerminateProcess(run->process, 99);
        WaitForSingleObject(run->process, INFINITE);
    }
    GetExitCodeProcess(run->process, &run->exitCode);
    CloseHandle(run->process);
    run->process = nullptr;
    run->output = readFile(run->folder + "\\output.txt");
    removeTree(run->folder);
}

// Every case, AtOnce at a time, each ended at its time limit.
std::vector<Run> runAll(const std::vector<Case> &cases)
{
    std::vector<Run> runs(cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        runs[i].kase = &cases[i];
    size_t next = 0;
    std::vector<Run *> running;
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && running.size() < AtOnce) {
            Run *run = &runs[next++];
            if (start(run))
                running.push_back(run);
            else
                run->output = "could not start fault_case.exe";
        }
        Sleep(50);
        for (size_t i = 0; i < running.size();) {
            Run *run = running[i];
            if (WaitForSingleObject(run->process, 0) == WAIT_OBJECT_0 ||
                static_cast<LONG>(GetTickCount() - run->deadline) >= 0) {
                finish(run);
                running.erase(running.begin() + static_cast<long>(i));
            } else {
                i++;
            }
        }
    }
    return runs;
}

// An exception code, as a process ended by a fault exits with.
bool exceptionCode(DWORD code) { return code >= 0xC0000000; }

std::string describe(const Run &run)
{
    static const char *const meanings[] = {"every check held", "a check failed", "its set-up failed",
                                           "no such case", "another thread stayed blocked: the process hung",
                                           "its watchdog ended it"};
    char code[200];
    if (run.timedOut)
        snprintf(code, sizeof code, "it was still running after %lu s and was ended",
                 static_cast<unsigned long>(TimeLimitMs / 1000));
    else
        snprintf(code, sizeof code, "it exited with 0x%08lX (%s)", static_cast<unsigned long>(run.exitCode),
                 run.exitCode <= ExitWatchdog ? meanings[run.exitCode]
                 : exceptionCode(run.exitCode) ? "an exception's code"
                                               : "?");
    return std::string(code) + "; its output:\n" + run.output;
}

bool has(const Run &run, const char *marker) { return run.output.find(marker) != std::string::npos; }

void expectOutcomes(const std::vector<Case> &cases)
{
    for (const Run &run : runAll(cases)) {
        const char *name = run.kase->name.c_str();
        if (run.kase->expected == CONTAINED) {
            EXPECT_TRUE(!run.timedOut && run.exitCode == ExitEveryCheckHeld && has(run, MARK_EVERY_CHECK_HELD))
                << name << ": expected the case to run to its end with every check held; " << describe(run);
        } else {
            bool ended = exceptionCode(run.exitCode) || has(run, MARK_FILTER);
            EXPECT_TRUE(!run.timedOut && ended && !has(run, MARK_REQUEST_RETURNED) && !has(run, MARK_CASE_ENDED))
                << name << ": expected the process to end at the fault (its filter ran, or it exited with "
                << "the fault's code) without the request coming back; " << describe(run);
        }
    }
}

class FaultInAProcessOfItsOwn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { noCrashDialog(); }
};

} // namespace

TEST_F(FaultInAProcessOfItsOwn, OnlyWhatIsSafeIsContained)
{
    expectOutcomes({
        {"peb-lock", ENDS},
        {"loader-lock", ENDS},
        {"heap-lock", ENDS},
        {"heap-locked-by-plugin", ENDS},
        {"java-method", ENDS},
        {"null-call", CONTAINED},
        {"wild-write", CONTAINED},
        {"c++-code", CONTAINED},
        {"c++-throw", CONTAINED},
        {"raise", CONTAINED},
        {"heap-lock-given-back", CONTAINED},
        {"modal-loop", CONTAINED},
        {"dllmain-attach", CONTAINED},
        {"shutdown-peb-lock", ENDS},
        {"shutdown-loader-lock", ENDS},
        {"shutdown-declined-goes-on", CONTAINED},
    });
}

TEST_F(FaultInAProcessOfItsOwn, PluginCallbacksAreGuardedInsideTheCallback)
{
    expectOutcomes({
        {"sent-read", CONTAINED},
        {"sent-write", CONTAINED},
        {"sent-divide", CONTAINED},
        {"sent-stack", CONTAINED},
        {"sent-raise", CONTAINED},
        {"paint", CONTAINED},
        {"child-timerproc", CONTAINED},
        {"own-window", CONTAINED},
        {"message-only-window", CONTAINED},
        {"unicode-window", CONTAINED},
        {"create-in-setwindow", CONTAINED},
        {"overflow-after-hook", CONTAINED},
        {"subclass-once", CONTAINED},
        {"subclass-twice", CONTAINED},
        {"subclass-unicode", CONTAINED},
        {"subclass-restore-always", CONTAINED},
        {"subclass-restore-at-shutdown", CONTAINED},
        {"subclass-restore-at-detach", CONTAINED},
    });
}

TEST_F(FaultInAProcessOfItsOwn, AQuarantinedOrReleasedModuleIsSilent)
{
    expectOutcomes({
        {"silent-thread-timer", CONTAINED},
        {"silent-child-timerproc", CONTAINED},
        {"silent-message-only-window", CONTAINED},
        {"silent-unicode-window", CONTAINED},
        {"silent-ansi-window", CONTAINED},
        {"released-subclass", CONTAINED},
        {"second-instance-keeps-subclass", CONTAINED},
        {"released-module-timers", CONTAINED},
        {"stray-timer-message", CONTAINED},
    });
}

TEST_F(FaultInAProcessOfItsOwn, PluginsSeeTheProceduresTheySet)
{
    expectOutcomes({
        {"subclass-table", CONTAINED},
        {"resubclass-unless-mine", CONTAINED},
        {"resubclass-unless-mine-looked-up", CONTAINED},
        {"resubclass-unless-mine-computed", CONTAINED},
        {"resubclass-unless-mine-after-reload", CONTAINED},
        {"resubclass-every-call", CONTAINED},
        {"resubclass-every-call-computed", CONTAINED},
        {"saved-procedure", CONTAINED},
        {"saved-procedure-computed", CONTAINED},
        {"chain-upper-faults", CONTAINED},
        {"chain-lower-faults", CONTAINED},
        {"chain-lower-released", CONTAINED},
        {"fault-sent-in-setwindow", CONTAINED},
        {"toggle-records", CONTAINED},
    });
}

TEST_F(FaultInAProcessOfItsOwn, TheDllsAPluginBringsAreItsCode)
{
    expectOutcomes({
        {"companion-fault-in-new", CONTAINED},
        {"companion-fault-in-write", CONTAINED},
        {"companion-shared", ENDS},
        {"companion-in-system-folder", ENDS},
    });
}

TEST_F(FaultInAProcessOfItsOwn, WindowsMadeDuringAPluginCallAreGuarded)
{
    expectOutcomes({
        {"runtime-own-sent", CONTAINED},
        {"runtime-own-posted", CONTAINED},
        {"runtime-shared", ENDS},
        {"thunk-window", CONTAINED},
        {"system-control-unwrapped", CONTAINED},
    });
}

TEST_F(FaultInAProcessOfItsOwn, TheModuleTableTellsTheTruth)
{
    expectOutcomes({
        {"helper-at-a-released-plugins-address", ENDS},
        {"helper-where-no-plugin-lay", ENDS},
        {"two-writers", CONTAINED},
        {"beyond-256-modules", CONTAINED},
    });
}

// Stack overflows in layouts that the platform alone does not survive: the
// overflowing frame first writes so low in the last guard page that the
// exception's dispatch finds too little stack, and Wine ends the service
// thread. Each name is overflow-layout/FRAME/DEPTH[/small], a frame size and
// where the frames begin above the stack's lowest address; these are eight
// of the 45 layouts of the sweep below (of 224, each on both stacks) that
// hung before the service thread had room. Each case overflows twice.
TEST_F(FaultInAProcessOfItsOwn, AStackOverflowFindsRoomForItsException)
{
    std::vector<Case> cases;
    for (const char *layout : {"2700/65792", "2900/67328", "3000/66048", "3200/66560", "3400/67072", "3600/66816",
                               "3800/66304", "3900/67584"})
        for (const char *stack : {"", "/small"})
            cases.push_back({std::string("overflow-layout/") + layout + stack, CONTAINED});
    expectOutcomes(cases);
}

// The whole sweep of frame sizes and starting depths, on both stacks: not
// part of the default suite (a few minutes). Run it with
// containment_test --gtest_also_run_disabled_tests --gtest_filter=*Sweep*
TEST_F(FaultInAProcessOfItsOwn, DISABLED_StackOverflowLayoutSweep)
{
    std::vector<Case> cases;
    for (unsigned frame = 2600; frame <= 3900; frame += 100)
        for (unsigned depth = 64 * 1024; depth < 68 * 1024; depth += 256)
            for (const char *stack : {"", "/small"})
                cases.push_back({"overflow-layout/" + std::to_string(frame) + "/" + std::to_string(depth) + stack,
                                 CONTAINED});
    expectOutcomes(cases);
}
