// Shared pieces of the robustness tests: the loop that fails each allocation
// of an operation in turn, and a recorder instance running in a host window.
#pragma once
#include "hosting_fixture.h"

// Far above the allocations of any one operation: a loop that gets here has
// an operation that never stops allocating.
const int32_t MaxFailureRuns = 100;

// Runs operation once with its 1st allocation failing, once with its 2nd, and
// so on, until a run makes fewer allocations than the one that was to fail,
// which is the run that succeeds. prepare builds what the run needs, before
// the failure is armed, since the test program's own allocations count too;
// check(nth, hit, result) judges the outcome (hit: the failure was met) and
// releases what prepare and a successful run made, so that the live
// allocations come back to where they were before prepare.
template <typename Prepare, typename Operation, typename Check>
void failEachAllocation(const char *what, Prepare prepare, Operation operation, Check check)
{
    for (int32_t nth = 1; nth <= MaxFailureRuns; nth++) {
        int32_t before = liveAllocations();
        prepare();
        resetAllocationCounter();
        failAllocation(nth);
        auto result = operation();
        bool hit = allocationsSinceReset() >= nth;
        failAllocation(0);
        check(nth, hit, result);
        EXPECT_EQ(liveAllocations(), before) << what << " with allocation " << nth << " failing";
        if (!hit)
            return;
    }
    ADD_FAILURE() << what << " still allocating after " << MaxFailureRuns << " runs";
}

// Removes the temporary folders named prefix-... that earlier runs of the
// program left, once per process: files that stay open or loaded until a
// process ends cannot go with the test that made them.
void removeFoldersOfEarlierRuns(const char *prefix);

// A Hosting test with one started recorder instance whose component has a
// host window of 300 x 200, and a TLStream object for its streams.
class RunningInstance : public Hosting {
protected:
    void SetUp() override;
    void TearDown() override;

    // A further TLPlugin object of the recorder, initialised and started,
    // with no embed arguments; null when either step failed.
    JavaHandle *startRecorder();
    // nativeNewStream for the instance; the stream handle or 0.
    int32_t openStream(const char *url = "http://example.test/data");

    RecorderModule recorder = {};
    JavaHandle *plugin = nullptr;
    JavaHandle *streamObject = nullptr;
    HWND host = nullptr;
    PeerChain chain = {};
};
