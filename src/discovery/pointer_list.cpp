// PointerList: a growable array of owned pointers, grown by a fixed step.
#include "discovery/pointer_list.h"

#include <stdlib.h>
#include <string.h>

/* pointerListCreate */
PointerList *pointerListCreate(int32_t initialCapacity, int32_t growthStep)
{
    if (initialCapacity <= 0)
        initialCapacity = 1;
    if (growthStep <= 0)
        growthStep = 5;
    // The array's size in bytes must fit, as the growth path requires; a
    // larger capacity would wrap to a block too small for it.
    if (initialCapacity > INT32_MAX / static_cast<int32_t>(sizeof(void *)))
        return nullptr;
    PointerList *list = static_cast<PointerList *>(malloc(sizeof(PointerList)));
    if (!list)
        return nullptr;
    list->items = static_cast<void **>(malloc(static_cast<size_t>(initialCapacity) * sizeof(void *)));
    if (!list->items) {
        free(list);
        return nullptr;
    }
    list->capacity = initialCapacity;
    list->count = 0;
    list->growthStep = growthStep;
    return list;
}

// Moves the items into a new array of capacity + steps * growthStep slots.
static int32_t growPointerList(PointerList *list, int64_t steps)
{
    int64_t capacity = list->capacity + steps * list->growthStep;
    if (capacity > INT32_MAX / static_cast<int64_t>(sizeof(void *)))
        return 0;
    void **items = static_cast<void **>(malloc(static_cast<size_t>(capacity) * sizeof(void *)));
    if (!items)
        return 0;
    memcpy(items, list->items, static_cast<size_t>(list->capacity) * sizeof(void *));
    free(list->items);
    list->items = items;
    list->capacity = static_cast<int32_t>(capacity);
    return 1;
}

/* pointerListAppend */
int32_t pointerListAppend(PointerList *list, void *item)
{
    if (!list)
        return 0;
    if (list->count == list->capacity && !growPointerList(list, 1))
        return 0;
    list->items[list->count++] = item;
    return 1;
}

/* pointerListReserve */
int32_t pointerListReserve(PointerList *list, int32_t freeSlots)
{
    if (!list || freeSlots < 0)
        return 0;
    int32_t missing = freeSlots - (list->capacity - list->count);
    if (missing <= 0)
        return 1;
    int64_t steps = (static_cast<int64_t>(missing) + list->growthStep - 1) / list->growthStep;
    return growPointerList(list, steps);
}

/* pointerListGet */
void *pointerListGet(PointerList *list, int32_t slot)
{
    if (!list || slot < 0 || slot >= list->count)
        return nullptr;
    return list->items[slot];
}

/* pointerListCount */
int32_t pointerListCount(PointerList *list)
{
    return list ? list->count : 0;
}

/* pointerListDestroy */
void pointerListDestroy(PointerList *list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; i++)
        free(list->items[i]);
    free(list->items);
    free(list);
}
