// The loop that fails each allocation of an operation in turn, in both of its
// modes: code that survives one failed allocation can still break when the
// allocations after it fail too.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <type_traits>

#include "test_support.h"

// Transient: only allocation N fails and the ones after it succeed again.
// Persistent: allocation N and every one after it fail.
enum AllocationFailureMode { TransientFailure, PersistentFailure };

// Far above the allocations of any one operation: a loop that gets here has
// an operation that never stops allocating.
const int32_t MaxFailureRuns = 100;

inline const char *failureModeName(AllocationFailureMode mode)
{
    return mode == TransientFailure ? "transient" : "persistent";
}

// Runs operation once with its 1st allocation failing, once with its 2nd, and
// so on, until a run makes fewer allocations than the one that was to fail,
// which is the run that succeeds; the whole loop in the transient mode, then
// in the persistent one. prepare builds what the run needs, before the
// failure is armed, since the test program's own allocations count too;
// check(nth, hit, result), or check(nth, hit, result, mode) where the outcome
// depends on the mode, judges the outcome (hit: the failure was met) with the
// allocator working again, and releases what prepare and a successful run
// made, so that the live allocations come back to where they were before
// prepare.
template <typename Prepare, typename Operation, typename Check>
void failEachAllocation(const char *what, Prepare prepare, Operation operation, Check check)
{
    for (AllocationFailureMode mode : {TransientFailure, PersistentFailure}) {
        SCOPED_TRACE(failureModeName(mode));
        bool finished = false;
        for (int32_t nth = 1; nth <= MaxFailureRuns && !finished; nth++) {
            int32_t before = liveAllocations();
            prepare();
            resetAllocationCounter();
            if (mode == TransientFailure)
                failAllocation(nth);
            else
                failAllocationsFrom(nth);
            auto result = operation();
            bool hit = allocationsSinceReset() >= nth;
            failAllocation(0);
            if constexpr (std::is_invocable_v<Check, int32_t, bool, decltype(result), AllocationFailureMode>)
                check(nth, hit, result, mode);
            else
                check(nth, hit, result);
            EXPECT_EQ(liveAllocations(), before)
                << what << " with allocation " << nth << " failing, " << failureModeName(mode);
            finished = !hit;
        }
        if (!finished)
            ADD_FAILURE() << what << " still allocating after " << MaxFailureRuns << " runs, "
                          << failureModeName(mode);
    }
}
