// The windows' current wraps, by window handle: open addressing over a
// table from the system's page allocator (never the C heap); a removed
// entry leaves a tombstone, which a later entry on the same run takes, until
// the table is next rebuilt, at half load.
#include "guard/wrap_table.h"

#include <stdint.h>

struct WrapSlot {
    HWND window;
    WindowWrap *wrap;
};
static HWND const Tombstone = reinterpret_cast<HWND>(1);
static WrapSlot *Slots = nullptr;
static DWORD SlotCount = 0; // a power of two, or 0
static DWORD SlotsTaken = 0; // live entries and tombstones

static DWORD slotHash(HWND window)
{
    uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
    return (key ^ (key >> 16)) * 2654435761u;
}

/* wrapTableFind */
WindowWrap *wrapTableFind(HWND window)
{
    if (!SlotCount || !window)
        return nullptr;
    for (DWORD i = slotHash(window) & (SlotCount - 1);; i = (i + 1) & (SlotCount - 1)) {
        if (Slots[i].window == window)
            return Slots[i].wrap;
        if (!Slots[i].window)
            return nullptr;
    }
}

/* wrapTableRemove */
void wrapTableRemove(HWND window, const WindowWrap *wrap)
{
    if (!SlotCount || !window)
        return;
    for (DWORD i = slotHash(window) & (SlotCount - 1);; i = (i + 1) & (SlotCount - 1)) {
        if (Slots[i].window == window) {
            if (Slots[i].wrap == wrap) {
                Slots[i].window = Tombstone;
                Slots[i].wrap = nullptr;
            }
            return;
        }
        if (!Slots[i].window)
            return;
    }
}

static void placeSlot(WrapSlot *slots, DWORD count, HWND window, WindowWrap *wrap)
{
    for (DWORD i = slotHash(window) & (count - 1);; i = (i + 1) & (count - 1)) {
        if (!slots[i].window || slots[i].window == window) {
            slots[i] = {window, wrap};
            return;
        }
    }
}

/* wrapTableSet */
bool wrapTableSet(HWND window, WindowWrap *wrap)
{
    if (SlotCount) {
        WrapSlot *tombstone = nullptr;
        for (DWORD i = slotHash(window) & (SlotCount - 1);; i = (i + 1) & (SlotCount - 1)) {
            if (Slots[i].window == window) {
                Slots[i].wrap = wrap;
                return true;
            }
            if (Slots[i].window == Tombstone && !tombstone)
                tombstone = &Slots[i];
            if (!Slots[i].window)
                break;
        }
        // The first tombstone of the window's run takes it (it is counted
        // already): a window whose wrap comes off and goes on again at every
        // request would otherwise lengthen its run by a slot each time, and
        // every find of it would walk the run, until the next rebuild.
        if (tombstone) {
            *tombstone = {window, wrap};
            return true;
        }
    }
    if ((SlotsTaken + 1) * 2 > SlotCount) {
        DWORD live = 0;
        for (DWORD i = 0; i < SlotCount; i++)
            live += Slots[i].window && Slots[i].window != Tombstone;
        DWORD count = 256;
        while (count < (live + 1) * 4)
            count *= 2;
        WrapSlot *grown =
            static_cast<WrapSlot *>(VirtualAlloc(nullptr, count * sizeof(WrapSlot), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!grown)
            return false;
        for (DWORD i = 0; i < SlotCount; i++)
            if (Slots[i].window && Slots[i].window != Tombstone)
                placeSlot(grown, count, Slots[i].window, Slots[i].wrap);
        // Only readers under the lock see the table, and this is the writer.
        if (Slots)
            VirtualFree(Slots, 0, MEM_RELEASE);
        Slots = grown;
        SlotCount = count;
        SlotsTaken = live;
    }
    placeSlot(Slots, SlotCount, window, wrap);
    SlotsTaken++;
    return true;
}
