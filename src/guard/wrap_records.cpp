// The wrap records (wrap_records.h says what they are and when one is
// reused): the pages they sit in, the free list, each record's thunk, a
// wrapper's putting on and taking off, and the count of records in use.
#include "guard/wrap_records.h"

#include <stdint.h>
#include <string.h>

#include "guard/window_wraps.h"
#include "guard/wrap_table.h"

static const SIZE_T WrapBlockBytes = 64 * 1024;
static const int WrapsPerBlock = static_cast<int>(WrapBlockBytes / sizeof(WindowWrap));
static const int WrapBlockLimit = 256;

SRWLOCK WrapsLock = SRWLOCK_INIT;
static WindowWrap *volatile WrapBlocks[WrapBlockLimit];
static volatile LONG WrapBlockCount = 0;
static WindowWrap *FreeWraps = nullptr;
static int FreshInLastBlock = 0; // records of the newest block never handed out yet
static LONG WrapsInUse = 0;

/* readProcedure */
LONG_PTR readProcedure(HWND window, bool unicode)
{
    return unicode ? GetWindowLongPtrW(window, GWLP_WNDPROC) : GetWindowLongPtrA(window, GWLP_WNDPROC);
}

/* writeProcedure */
void writeProcedure(HWND window, bool unicode, LONG_PTR procedure)
{
    // The character set of the write decides the window's (IsWindowUnicode).
    if (unicode)
        SetWindowLongPtrW(window, GWLP_WNDPROC, procedure);
    else
        SetWindowLongPtrA(window, GWLP_WNDPROC, procedure);
}

/* defaultProcedure */
LONG_PTR defaultProcedure(bool unicode)
{
    return reinterpret_cast<LONG_PTR>(unicode ? reinterpret_cast<void *>(DefWindowProcW)
                                              : reinterpret_cast<void *>(DefWindowProcA));
}

/* defaultAnswer */
LRESULT defaultAnswer(bool unicode, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return unicode ? DefWindowProcW(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

/* linkAddress */
LONG_PTR linkAddress(const WrapLink &link) { return link.unicode ? link.asW : link.asA; }

/* wrapOfThunk */
WindowWrap *wrapOfThunk(LONG_PTR procedure)
{
    uintptr_t address = static_cast<uintptr_t>(procedure);
    LONG blocks = WrapBlockCount;
    for (LONG i = 0; i < blocks; i++) {
        uintptr_t start = reinterpret_cast<uintptr_t>(WrapBlocks[i]);
        if (address >= start && address < start + WrapsPerBlock * sizeof(WindowWrap) &&
            (address - start) % sizeof(WindowWrap) == 0)
            return reinterpret_cast<WindowWrap *>(address);
    }
    return nullptr;
}

static void writeThunk(WindowWrap *wrap)
{
    unsigned char *code = wrap->thunk;
    uintptr_t self = reinterpret_cast<uintptr_t>(wrap);
    uintptr_t next = reinterpret_cast<uintptr_t>(code + sizeof wrap->thunk);
    uintptr_t entry = reinterpret_cast<uintptr_t>(wrapEntry);
    int32_t relative = static_cast<int32_t>(entry - next);
    code[0] = 0x58; // pop eax: the caller's return address
    code[1] = 0x68; // push the record
    memcpy(code + 2, &self, 4);
    code[6] = 0x50; // push eax: the return address back on top
    code[7] = 0xE9; // jmp wrapEntry, which removes the record with the four arguments
    memcpy(code + 8, &relative, 4);
    FlushInstructionCache(GetCurrentProcess(), code, sizeof wrap->thunk);
}

/* claimWrap */
WindowWrap *claimWrap(HWND window)
{
    WindowWrap *wrap = FreeWraps;
    if (wrap) {
        FreeWraps = wrap->nextFree;
    } else {
        if (!FreshInLastBlock) {
            LONG blocks = WrapBlockCount;
            if (blocks == WrapBlockLimit)
                return nullptr;
            WindowWrap *block = static_cast<WindowWrap *>(
                VirtualAlloc(nullptr, WrapBlockBytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
            if (!block)
                return nullptr;
            WrapBlocks[blocks] = block;
            InterlockedIncrement(&WrapBlockCount);
            FreshInLastBlock = WrapsPerBlock;
        }
        wrap = &WrapBlocks[WrapBlockCount - 1][WrapsPerBlock - FreshInLastBlock--];
        writeThunk(wrap);
    }
    wrap->nextFree = nullptr;
    wrap->window = window;
    wrap->active = 0;
    wrap->retired = false;
    wrap->off = 0;
    wrap->links = 0;
    wrap->installedUnicode = false;
    InterlockedExchange(&wrap->state, WRAP_LIVE);
    WrapsInUse++;
    return wrap;
}

/* releaseWrap */
void releaseWrap(WindowWrap *wrap)
{
    if (wrap->retired || wrap->state != WRAP_LIVE)
        return;
    InterlockedExchange(&wrap->state, WRAP_FREE);
    wrap->nextFree = FreeWraps;
    FreeWraps = wrap;
    WrapsInUse--;
}

/* takeOff */
void takeOff(WindowWrap *wrap)
{
    wrapTableRemove(wrap->window, wrap);
    InterlockedExchange(&wrap->off, 1);
    if (!wrap->active)
        releaseWrap(wrap);
}

/* installWrap */
void installWrap(WindowWrap *wrap, bool unicode)
{
    wrap->installedUnicode = unicode;
    writeProcedure(wrap->window, unicode, reinterpret_cast<LONG_PTR>(wrap));
}

/* onTop */
bool onTop(const WindowWrap *wrap)
{
    return readProcedure(wrap->window, wrap->installedUnicode) == reinterpret_cast<LONG_PTR>(wrap);
}

/* leaveWrap */
void leaveWrap(WindowWrap *wrap)
{
    if (InterlockedDecrement(&wrap->active) != 0 || !wrap->off)
        return;
    AcquireSRWLockExclusive(&WrapsLock);
    if (!wrap->active && wrap->off)
        releaseWrap(wrap);
    ReleaseSRWLockExclusive(&WrapsLock);
}

/* wrapCounts */
WrapCounts wrapCounts()
{
    AcquireSRWLockShared(&WrapsLock);
    WrapCounts counts = {WrapsInUse, static_cast<SIZE_T>(WrapBlockCount) * WrapBlockBytes};
    ReleaseSRWLockShared(&WrapsLock);
    return counts;
}
