// The standard allocator, wrapped at link time for the test programs: it counts
// the blocks alive and can fail the Nth allocation on request.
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
static std::atomic<int32_t> failAt(0);
static std::atomic<bool> poison(false);

// True when this allocation is the one to fail.
static bool failing()
{
    made++;
    int32_t target = failAt.load();
    if (target <= 0)
        return false;
    return failAt.fetch_sub(1) == 1;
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
void failAllocation(int32_t nth) { failAt = nth; }
int32_t allocationsSinceReset() { return made.load(); }
void resetAllocationCounter() { made = 0; }
void poisonFreedBlocks(bool on) { poison = on; }
