// The count of heap locks held, in a thread slot of its own: no memory to
// allocate while a heap's lock is held.
#include "guard/held_locks.h"

#include <stdint.h>

#include "guard/guard.h"

static volatile DWORD LockSlot = TLS_OUT_OF_INDEXES;

static DWORD lockSlot() { return guardThreadSlot(&LockSlot); }

static uintptr_t heldCount()
{
    DWORD slot = LockSlot;
    return slot == TLS_OUT_OF_INDEXES ? 0 : reinterpret_cast<uintptr_t>(TlsGetValue(slot));
}

/* noteHeapLocked */
void noteHeapLocked()
{
    DWORD slot = lockSlot();
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, reinterpret_cast<void *>(heldCount() + 1));
}

/* noteHeapUnlocked */
void noteHeapUnlocked()
{
    uintptr_t held = heldCount();
    if (held)
        TlsSetValue(LockSlot, reinterpret_cast<void *>(held - 1));
}

/* holdsPluginHeapLock */
bool holdsPluginHeapLock() { return heldCount() != 0; }
