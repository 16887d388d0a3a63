// The standard allocator, wrapped at link time for the test programs: it counts
// the blocks alive and can fail the Nth allocation, or every one from the Nth
// on, on request.
#include "test_support.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__real_realloc(void *block, size_t size);
extern "C" void __real_free(void *block);

static std::atomic<int32_t> live(0);
static std::atomic<int32_t> made(0);
static std::atomic<int32_t> failAt(0);     // the allocation to fail, 0 for none
static std::atomic<bool> failAfter(false); // the ones after it fail too
static std::atomic<int32_t> armed(0);      // allocations since failAt was set
static std::atomic<bool> poison(false);

// True when this allocation is to fail.
static bool failing()
{
    made++;
    int32_t target = failAt.load();
    if (target <= 0)
        return false;
    int32_t ordinal = ++armed;
    return ordinal == target || (ordinal > target && failAfter.load());
}

// Disarms first, so that no allocation on another thread sees a half-made switch.
static void armFailure(int32_t nth, bool persistent)
{
    failAt = 0;
    armed = 0;
    failAfter = persistent;
    failAt = nth;
}

extern "C" void *__wrap_malloc(size_t size)
{
    if (failing())
        return nullptr;
    void *block = __real_malloc(size);
    if (block)
        live++;
    return block;
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    if (failing())
        return nullptr;
    void *block = __real_calloc(count, size);
    if (block)
        live++;
    return block;
}

extern "C" void *__wrap_realloc(void *block, size_t size)
{
    if (failing())
        return nullptr;
    void *moved = __real_realloc(block, size);
    if (moved && !block)
        live++;
    return moved;
}

extern "C" void __wrap_free(void *block)
{
    if (block) {
        live--;
        if (poison.load())
            memset(block, FreedByte, _msize(block));
    }
    __real_free(block);
}

int32_t liveAllocations() { return live.load(); }
void failAllocation(int32_t nth) { armFailure(nth, false); }
void failAllocationsFrom(int32_t nth) { armFailure(nth, true); }
int32_t allocationsSinceReset() { return made.load(); }
void resetAllocationCounter() { made = 0; }
void poisonFreedBlocks(bool on) { poison = on; }
