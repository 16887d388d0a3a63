// The wrap records that the wrap files share (window_wraps.h is their public
// face): one record per wrapper, each with its own thunk, the chain of links
// under it, and the lock that guards them all. Every other wrap file
// includes this one, and it includes none of them (wrap_records.cpp only the
// window table beneath, wrap_table.h); the one reference the other way is
// wrapEntry, whose address each thunk holds.
//
// Each wrap has an entry of its own, a small thunk that adds the wrap's
// record to the call: nested messages and a plug-in that subclasses a window
// above our wrapper through code the library did not patch make several
// wraps of one window live at once, and one procedure that looked the
// window up could not tell them apart. The records sit in pages of their
// own that are never freed. A record goes back to the free list only when
// no call runs through it and it stayed on top of its window to the end:
// one that something was put above, or that was entered for another window,
// may be held by code as an "old" procedure, and is retired for good.
#pragma once
#include <windows.h>

// One procedure of a chain, as the platform gives it back through each
// character set after a write of it (the address itself through the
// procedure's own, a call handle through the other one under Wine).
struct WrapLink {
    LONG_PTR asA, asW;
    bool unicode;   // the window's character set with this procedure on top
    bool foreign;   // a runtime DLL's procedure that runs the module's handlers: every fault in it is declined
    HMODULE module; // the module it is guarded as; null: not code the library guards
};

// Plug-ins seldom stack more than two or three subclasses; a write that
// finds the chain full goes above the wrapper, where the next look at the
// window puts a new wrapper on top of it.
static const int LinksPerWrap = 6;

enum WrapState : LONG { WRAP_FREE = 0, WRAP_LIVE = 1 };

struct WindowWrap {
    // pop eax; push imm32 (this record); push eax; jmp wrapEntry. The record's
    // address is the window procedure the platform calls.
    unsigned char thunk[12];
    WindowWrap *nextFree;
    HWND window;
    volatile LONG state;
    volatile LONG active;  // calls in progress through this wrap
    bool installedUnicode; // the character set the thunk was written with
    bool retired;          // never to be used again
    volatile LONG off;     // taken off its window: freed when the last call through it returns
    int links;             // link[0] lay under the first subclass; link[links - 1] is on top
    WrapLink link[LinksPerWrap];
};

// Guards the records, their links, the window table (wrap_table.h) and the
// service threads (wrap_probe.h). Held shared for reads.
extern SRWLOCK WrapsLock;

// Every wrapper's body, the code each thunk jumps to (wrap_chain.cpp): the
// chain from its top link.
LRESULT __stdcall wrapEntry(WindowWrap *wrap, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A window's procedure read, and written, through a character set.
LONG_PTR readProcedure(HWND window, bool unicode);
void writeProcedure(HWND window, bool unicode, LONG_PTR procedure);
// The platform's default procedure of the character set, as a value and as
// the answer to a message.
LONG_PTR defaultProcedure(bool unicode);
LRESULT defaultAnswer(bool unicode, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The code a link runs: what it reads back as through its own character set.
LONG_PTR linkAddress(const WrapLink &link);

// The record whose thunk the value is, or null.
WindowWrap *wrapOfThunk(LONG_PTR procedure);

// A record for the window, from the free list or a new one; null when none
// can be had. Called with the lock held; walks nothing.
WindowWrap *claimWrap(HWND window);
// Back to the free list, unless it is retired. Called with the lock held.
void releaseWrap(WindowWrap *wrap);
// The wrapper leaves its window. Called with the lock held.
void takeOff(WindowWrap *wrap);
// Puts the wrap's thunk on its window through the character set.
void installWrap(WindowWrap *wrap, bool unicode);
// Whether the wrap's thunk is still its window's procedure.
bool onTop(const WindowWrap *wrap);
// A call through the wrap has ended.
void leaveWrap(WindowWrap *wrap);
