// The host program when a plug-in crashes or hangs: the step named with the
// exception and where it happened, the module's quarantine where the library
// contained the fault, the trace's lines of the call that faulted, and an
// end within the --limit for a call that never returns.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "demo_run.h"
#include "test_support.h"

namespace {

class WatchTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        copyInto(folder, "demo_misbehave.dll", "npcrash.dll");
        writeFile(folder + "\\x.bad", "some bytes");
    }

    // show x.bad with the plug-in told to misbehave so; the time it took in elapsedMs.
    DemoRun misbehave(const std::string &fault, const std::string &in, const std::string &more = "")
    {
        DWORD start = GetTickCount();
        DemoRun run = show("x.bad", "--arg fault=" + fault + " --arg in=" + in + " " + more);
        elapsedMs = GetTickCount() - start;
        return run;
    }

    DWORD elapsedMs = 0;
};

// Where the plug-in's faulting write lies in its module, as an offset.
uint32_t offsetOfFaultingWrite()
{
    HMODULE module = LoadLibraryA((programFolder() + "\\demo_misbehave.dll").c_str());
    EXPECT_NE(nullptr, module);
    uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProcAddress(module, "demoFaultWriting")) -
                                            reinterpret_cast<uintptr_t>(module));
    FreeLibrary(module);
    return offset;
}

// The number after "npcrash.dll+0x" in text, or 0 when there is none.
uint32_t reportedOffset(const std::string &text)
{
    size_t at = text.find("npcrash.dll+0x");
    return at == std::string::npos ? 0 : strtoul(text.c_str() + at + 14, nullptr, 16);
}

// The line of text that begins with start (after any indentation), or empty.
std::string lineStarting(const std::string &text, const std::string &start)
{
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find_first_not_of(' ') != std::string::npos && line.compare(line.find_first_not_of(' '), start.size(),
                                                                             start) == 0)
            return line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

const char AccessWritingNull[] = "0xC0000005 (access violation writing 0x00000000) at npcrash.dll+0x";

TEST_F(WatchTest, AContainedCrashNamesTheCallTheExceptionAndThePlaceAndTheQuarantine)
{
    uint32_t faultingWrite = offsetOfFaultingWrite();
    struct {
        const char *fault, *in;
        DWORD exitCode;
        std::string message; // the error line after "tljvdemo: ", up to the offset where it has one
        bool atTheWrite;     // the offset is that of the plug-in's faulting write
    } const cases[] = {
        // The same plug-in without a misdeed: the baseline.
        {"none", "NPP_New", 0, "", false},
        {"write", "NPP_New", 3, std::string("the plug-in crashed in NPP_New: ") + AccessWritingNull, true},
        {"write", "WM_PAINT", 3, std::string("the plug-in crashed in WM_PAINT: ") + AccessWritingNull, true},
        // Memory of no module: the address is all there is to tell.
        {"null", "NPP_New", 3,
         "the plug-in crashed in NPP_New: 0xC0000005 (access violation executing 0x00000000) at 0x00000000; "
         "npcrash.dll quarantined",
         false},
        // A fault the plug-in handles itself is no crash: its refusal is what the step failed of.
        {"handled", "NPP_New", 1, "the plug-in ", false},
    };
    for (const auto &c : cases) {
        std::string what = std::string(c.fault) + " in " + c.in;
        DemoRun run = misbehave(c.fault, c.in);
        EXPECT_EQ(c.exitCode, run.exitCode) << what << ": " << run.err;
        if (c.message.empty()) {
            EXPECT_EQ("", run.err) << what;
            continue;
        }
        EXPECT_EQ(0u, run.err.find("tljvdemo: " + c.message)) << what << ": " << run.err;
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << what << ": not one line: " << run.err;
        if (c.exitCode == 1) {
            EXPECT_NE(std::string::npos, run.err.find("npcrash.dll failed to start for application/x-demo-misbehave\n"))
                << run.err;
        }
        if (!c.atTheWrite)
            continue;
        uint32_t offset = reportedOffset(run.err);
        EXPECT_TRUE(offset >= faultingWrite && offset < faultingWrite + 32)
            << what << ": " << run.err << " (the write's function at +0x" << std::hex << faultingWrite << ")";
        EXPECT_EQ(run.err.size() - 26, run.err.find("; npcrash.dll quarantined\n")) << what << ": " << run.err;
    }
}

TEST_F(WatchTest, ADeclinedFaultEndsTheProcessAtOnceWithTheCrashNamed)
{
    // A fault inside a system function that holds the environment's lock:
    // the library declines it, calls the host's top-level filter, and the
    // process ends there; nothing is quarantined.
    for (const char *trace : {"", "--trace -"}) {
        DemoRun run = misbehave("system", "NPP_New", trace);
        EXPECT_EQ(3u, run.exitCode) << trace << ": " << run.err;
        EXPECT_LT(elapsedMs, 15000u) << trace;
        EXPECT_EQ(0u, run.err.find("tljvdemo: the plug-in crashed in NPP_New: 0xC0000005 (access violation writing "
                                   "0x00000010) at "))
            << trace << ": " << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("quarantined")) << trace << ": " << run.err;
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << trace << ": not one line: " << run.err;
        if (!*trace)
            continue;
        // Every line begun before the fault is written, the faulting call's with the fault.
        EXPECT_NE(std::string::npos, lineStarting(run.out, "NP_Initialize(").find(") -> 0  [thread ")) << run.out;
        std::string faulted = lineStarting(run.out, "NPP_New(\"application/x-demo-misbehave\"");
        EXPECT_NE(std::string::npos,
                  faulted.find(" -> fault 0xC0000005 (access violation writing 0x00000010) at "))
            << run.out;
        EXPECT_NE(std::string::npos, faulted.find(" ms]")) << faulted;
        EXPECT_NE(std::string::npos, run.out.find(".nativeStartPlugin() -> (unfinished)  [thread ")) << run.out;
    }
}

TEST_F(WatchTest, UnderTheTraceAContainedCrashEndsTheLineOfTheCallItUnwound)
{
    // A call through a null pointer lies in no module, so the library
    // contains it as the fault of the plug-in call that runs, the proxy's.
    DemoRun run = misbehave("null", "NPP_New", "--trace -");
    EXPECT_EQ(3u, run.exitCode) << run.err;
    EXPECT_EQ("tljvdemo: the plug-in crashed in NPP_New: 0xC0000005 (access violation executing 0x00000000) at "
              "0x00000000; npcrash.dll quarantined\n",
              run.err);
    std::string faulted = lineStarting(run.out, "NPP_New(\"application/x-demo-misbehave\"");
    EXPECT_NE(std::string::npos,
              faulted.find(" -> fault 0xC0000005 (access violation executing 0x00000000) at 0x00000000  [thread "))
        << run.out;
    // The run went on after it: the stub's own line and the disposal are there.
    EXPECT_NE(std::string::npos, run.out.find(".nativeStartPlugin() -> false  [thread ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(".nativeDisposePlugin(shutdownModule true)  [thread ")) << run.out;
}

// The library counts the real module behind the tracing proxy as the
// proxy's own code: a fault in its image is contained under the trace as it
// is without it.
TEST_F(WatchTest, UnderTheTraceAFaultInTheRealModuleIsContainedAsWithoutIt)
{
    DemoRun run = misbehave("write", "NPP_New", "--trace -");
    EXPECT_EQ(3u, run.exitCode) << run.err;
    EXPECT_EQ(0u, run.err.find(std::string("tljvdemo: the plug-in crashed in NPP_New: ") + AccessWritingNull))
        << run.err;
    EXPECT_EQ(run.err.size() - 26, run.err.find("; npcrash.dll quarantined\n")) << run.err;
    std::string faulted = lineStarting(run.out, "NPP_New(\"application/x-demo-misbehave\"");
    EXPECT_NE(std::string::npos, faulted.find(std::string(" -> fault ") + AccessWritingNull)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(".nativeDisposePlugin(shutdownModule true)  [thread ")) << run.out;
}

TEST_F(WatchTest, ACallThatNeverReturnsEndsTheRunAtTheLimitWithTheCallNamed)
{
    struct {
        const char *in;
        const char *trace;
    } const cases[] = {
        {"NPP_New", ""},
        {"WM_PAINT", ""},
        {"NPP_New", "--trace -"},
        {"WM_PAINT", "--trace -"},
    };
    for (const auto &c : cases) {
        std::string what = std::string(c.in) + " " + c.trace;
        DemoRun run = misbehave("hang", c.in, std::string("--limit 5 --shot x.png ") + c.trace);
        EXPECT_EQ(4u, run.exitCode) << what << ": " << run.err;
        EXPECT_LT(elapsedMs, 10000u) << what;
        EXPECT_EQ("tljvdemo: the plug-in did not return from " + std::string(c.in) + " within 5 s\n", run.err)
            << what;
        if (!*c.trace)
            continue;
        std::string running = lineStarting(run.out, "NPP_New(\"application/x-demo-misbehave\"");
        std::string expected = std::string(c.in) == "NPP_New" ? ") -> (did not return within 5 s)  [thread "
                                                               : ") -> 0  [thread ";
        EXPECT_NE(std::string::npos, running.find(expected)) << what << ": " << run.out;
    }
}

TEST_F(WatchTest, TheLimitIsAWholeNumberOfSeconds)
{
    for (const char *limit : {"-1", "soon", "86401"}) {
        DemoRun run = show("x.bad", std::string("--limit ") + limit);
        EXPECT_EQ(2u, run.exitCode) << limit;
        EXPECT_EQ("tljvdemo: --limit wants seconds from 0 to 86400, got " + std::string(limit) + "\n", run.err);
    }
}

} // namespace
