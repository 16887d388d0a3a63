// The overflow room of a service thread's stack and the putting back of
// guard pages. Measured under Wine 8 on threads of 1 and 2 MiB, committed
// whole with an inaccessible lowest page and the guard page above it: an
// overflow whose frame first writes low in that guard page leaves its
// dispatch too little stack, and the platform ends the thread, so the
// request that ran it never returns. With the guarantee and the library's
// page, the overflow is raised with at least 12 KiB below it.
#include "guard/stack_guard.h"

#include <windows.h>
#include <malloc.h>

#include "guard/guard.h"

// What the overflow leaves for the exception: the platform's dispatch takes
// some 1.4 KB, the guard's filter and its unwind some 2.5 KB more.
static const ULONG OverflowRoomBytes = 16 * 1024;

// Slots of every thread's own: the stack limit at which its guard pages
// were last seen in place, and the library's page of its stack (null when
// it has none).
static volatile DWORD LimitSlot = TLS_OUT_OF_INDEXES;
static volatile DWORD RoomPageSlot = TLS_OUT_OF_INDEXES;

// The thread information block begins the thread's environment block, whose
// own address is at fs:[0x18].
static const NT_TIB *threadInformation()
{
    const NT_TIB *tib;
    asm("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}

static DWORD pageSize()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
}

// True when every page from `from` up to `to` is committed, readable and
// writable and carries no other protection.
static bool plainPages(const char *from, const char *to)
{
    for (const char *at = from; at < to;) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(at, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
            region.Protect != PAGE_READWRITE)
            return false;
        at = static_cast<const char *>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

static bool armPage(void *page, DWORD size)
{
    DWORD previous;
    return VirtualProtect(page, size, PAGE_READWRITE | PAGE_GUARD, &previous) != 0;
}

/* giveStackOverflowRoom */
void giveStackOverflowRoom()
{
    DWORD slot = guardThreadSlot(&RoomPageSlot);
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    // Raised only, never lowered: a program's own larger guarantee stays.
    // Asked with 0, the call answers the guarantee in force.
    ULONG guarantee = OverflowRoomBytes;
    if (!SetThreadStackGuarantee(&guarantee))
        return;
    guarantee = 0;
    if (!SetThreadStackGuarantee(&guarantee) || guarantee < OverflowRoomBytes)
        return;
    MEMORY_BASIC_INFORMATION stack = {};
    if (VirtualQuery(&stack, &stack, sizeof stack) != sizeof stack)
        return;
    const DWORD page = pageSize();
    char *bottom = static_cast<char *>(stack.AllocationBase);
    char *roomPage = bottom + page + guarantee;
    // Above the platform's two lowest pages, and far below this frame: the
    // loop and the plug-in calls need their stack.
    const char *here = reinterpret_cast<const char *>(&stack);
    if (here < roomPage + 16 * page || !plainPages(bottom + 2 * page, roomPage + 16 * page))
        return;
    if (armPage(roomPage, page))
        TlsSetValue(slot, roomPage);
}

/* restoreStackGuard */
void restoreStackGuard()
{
    DWORD limitSlot = guardThreadSlot(&LimitSlot);
    if (limitSlot == TLS_OUT_OF_INDEXES)
        return;
    const NT_TIB *tib = threadInformation();
    // The limit moves only when the stack grows past a guard page or an
    // overflow happens.
    if (TlsGetValue(limitSlot) == tib->StackLimit)
        return;
    DWORD roomSlot = guardThreadSlot(&RoomPageSlot);
    void *roomPage = roomSlot != TLS_OUT_OF_INDEXES ? TlsGetValue(roomSlot) : nullptr;
    const DWORD page = pageSize();
    MEMORY_BASIC_INFORMATION region;
    if (roomPage) {
        // Spent: touched by code that went that deep, which an overflow
        // always does. When it cannot be armed again, a further overflow
        // goes as it would without the room.
        if (VirtualQuery(roomPage, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
            !(region.Protect & PAGE_GUARD))
            armPage(roomPage, page);
    } else {
        const char *guardPage = static_cast<const char *>(tib->StackLimit) - page;
        // The runtime marks a page below the stack pointer as the new guard.
        // When it cannot, a further overflow goes as it would without it.
        if (VirtualQuery(guardPage, &region, sizeof region) == sizeof region && !(region.Protect & PAGE_GUARD))
            _resetstkoflw();
    }
    TlsSetValue(limitSlot, tib->StackLimit);
}
