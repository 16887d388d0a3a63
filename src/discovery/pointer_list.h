// PointerList: a growable array of owned pointers.
#pragma once
#include <stdint.h>

struct PointerList {
    void **items;       // owned; capacity slots
    int32_t capacity;   // at least 1
    int32_t count;      // slots in use, in the order of appending
    int32_t growthStep; // slots added each time a full list grows
};
static_assert(sizeof(PointerList) == 16, "PointerList is four words");

PointerList *pointerListCreate(int32_t initialCapacity, int32_t growthStep);
int32_t pointerListAppend(PointerList *list, void *item);
void *pointerListGet(PointerList *list, int32_t slot);
int32_t pointerListCount(PointerList *list);
void pointerListDestroy(PointerList *list);

// Grows the list, by whole growth steps, until at least freeSlots slots are
// free: 1 when they are, 0 (list unchanged) when memory runs out. A caller
// that must store several items together reserves first, so that none of
// the appends that follow can fail.
int32_t pointerListReserve(PointerList *list, int32_t freeSlots);
