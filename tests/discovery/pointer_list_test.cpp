// PointerList: creation, fixed-step growth, reservation, bounds, ownership.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "allocation_failures.h"
#include "discovery/pointer_list.h"
#include "test_support.h"

namespace {

void *newItem() { return malloc(1); }

} // namespace

TEST(PointerList, CreateCorrectsCapacityAndStep)
{
    struct Case {
        int32_t capacity, step, wantCapacity, wantStep;
    } cases[] = {{0, 0, 1, 5}, {-4, -2, 1, 5}, {10, 10, 10, 10}, {3, 1, 3, 1}};
    for (const Case &c : cases) {
        PointerList *list = pointerListCreate(c.capacity, c.step);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->capacity, c.wantCapacity) << "create(" << c.capacity << ", " << c.step << ")";
        EXPECT_EQ(list->growthStep, c.wantStep) << "create(" << c.capacity << ", " << c.step << ")";
        EXPECT_EQ(pointerListCount(list), 0);
        pointerListDestroy(list);
    }
}

TEST(PointerList, CreateRefusesACapacityWhoseArraySizeOverflows)
{
    // 2^30 pointers wrap to a 0-byte array on a 32-bit size; 2^29 is the first
    // capacity beyond what a signed 32-bit byte count holds.
    for (int32_t capacity : {1 << 29, 1 << 30, INT32_MAX}) {
        resetAllocationCounter();
        PointerList *list = pointerListCreate(capacity, 10);
        EXPECT_EQ(list, nullptr) << "create(" << capacity << ", 10)";
        EXPECT_EQ(allocationsSinceReset(), 0) << "create(" << capacity << ", 10)";
        pointerListDestroy(list);
    }
}

TEST(PointerList, GrowsByItsStepAndKeepsOrder)
{
    int32_t before = liveAllocations();
    PointerList *list = pointerListCreate(0, 0);
    ASSERT_NE(list, nullptr);
    // Plain arrays: the test's own blocks would count as live allocations.
    const int32_t wantCapacities[7] = {1, 6, 6, 6, 6, 6, 11};
    void *appended[7];
    for (int32_t i = 0; i < 7; i++) {
        appended[i] = newItem();
        ASSERT_EQ(pointerListAppend(list, appended[i]), 1);
        EXPECT_EQ(list->capacity, wantCapacities[i]) << "after append " << i + 1;
    }
    ASSERT_EQ(pointerListCount(list), 7);
    for (int32_t slot = 0; slot < 7; slot++)
        EXPECT_EQ(pointerListGet(list, slot), appended[slot]) << "slot " << slot;
    EXPECT_EQ(pointerListGet(list, -1), nullptr);
    EXPECT_EQ(pointerListGet(list, 7), nullptr);
    EXPECT_EQ(pointerListGet(list, 10), nullptr) << "a slot below capacity but not below count";
    // The list owns its items: destroying it frees them with the array and record.
    pointerListDestroy(list);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(PointerList, FailedGrowthLeavesListAndItemAlone)
{
    PointerList *list = pointerListCreate(1, 5);
    ASSERT_NE(list, nullptr);
    void *first = newItem();
    void *second = newItem();
    ASSERT_EQ(pointerListAppend(list, first), 1);
    void **items = list->items;
    failAllocation(1);
    EXPECT_EQ(pointerListAppend(list, second), 0);
    failAllocation(0);
    EXPECT_EQ(list->items, items);
    EXPECT_EQ(list->capacity, 1);
    EXPECT_EQ(pointerListCount(list), 1);
    EXPECT_EQ(pointerListGet(list, 0), first);
    free(second); // still the caller's
    pointerListDestroy(list);
}

TEST(PointerList, CreateFailsWholeWhenMemoryRunsOut)
{
    int32_t runs = 0;
    failEachAllocation(
        "pointerListCreate", [] {}, [] { return pointerListCreate(4, 4); },
        [&](int32_t nth, bool hit, PointerList *list) {
            EXPECT_EQ(list == nullptr, hit) << "allocation " << nth;
            pointerListDestroy(list);
            runs++;
        });
    EXPECT_EQ(runs, 6) << "the record and its item array each fail on their own, in both modes";
}

TEST(PointerList, ReserveGrowsByWholeStepsOnlyWhenNeeded)
{
    struct Case {
        int32_t capacity, step, filled, freeSlots, wantCapacity;
    } cases[] = {
        {10, 10, 8, 2, 10},  // room already: no growth
        {10, 10, 10, 2, 20}, // full: one step
        {10, 10, 9, 2, 20},  // one slot short: one step
        {3, 1, 2, 2, 4},
        {1, 1, 1, 3, 4}, // three steps of one in a single growth
    };
    for (const Case &c : cases) {
        PointerList *list = pointerListCreate(c.capacity, c.step);
        ASSERT_NE(list, nullptr);
        for (int32_t i = 0; i < c.filled; i++)
            ASSERT_EQ(pointerListAppend(list, newItem()), 1);
        resetAllocationCounter();
        EXPECT_EQ(pointerListReserve(list, c.freeSlots), 1);
        EXPECT_EQ(list->capacity, c.wantCapacity) << "capacity " << c.capacity << " step " << c.step << " filled "
                                                  << c.filled << " reserving " << c.freeSlots;
        EXPECT_LE(allocationsSinceReset(), 1) << "growth is one new array";
        EXPECT_EQ(pointerListCount(list), c.filled);
        pointerListDestroy(list);
    }

    PointerList *full = pointerListCreate(2, 2);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(pointerListAppend(full, newItem()), 1);
    ASSERT_EQ(pointerListAppend(full, newItem()), 1);
    failAllocation(1);
    EXPECT_EQ(pointerListReserve(full, 2), 0);
    failAllocation(0);
    EXPECT_EQ(full->capacity, 2);
    EXPECT_EQ(pointerListCount(full), 2);
    pointerListDestroy(full);
}

TEST(PointerList, NullListIsHarmless)
{
    EXPECT_EQ(pointerListAppend(nullptr, nullptr), 0);
    EXPECT_EQ(pointerListGet(nullptr, 0), nullptr);
    EXPECT_EQ(pointerListCount(nullptr), 0);
    EXPECT_EQ(pointerListReserve(nullptr, 2), 0);
    pointerListDestroy(nullptr);
}
