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
