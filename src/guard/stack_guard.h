// The stack of a thread that runs plug-in code, readied for an overflow in
// it: room below the point where the platform raises the overflow, so that
// the exception's dispatch and the guard's filter and unwind fit whatever
// the overflowing frames look like, and the guard pages put back after an
// overflow spent them, so that the next one is caught like the first.
#pragma once

// Gives the calling thread, a service thread, room for a stack overflow's
// exception. The platform (Wine) raises the overflow only at the page just
// above the stack's lowest one, leaving the dispatch what the overflowing
// frame left of that page, as little as nothing; Windows keeps a guarantee
// of its own for that. Here the thread's guarantee is raised to 16 KiB and
// a guard page of the library's own goes just above the guaranteed area:
// overflowing code meets it first, the platform moves the guard one page
// down, and the next touch raises the overflow with the whole guaranteed
// area below it. The page goes only where the stack is committed, readable
// and writable and unguarded from just above its lowest guard page up to
// well above the page (so into no zone that the Java interpreter, whose
// thread this is, guards itself); a stack laid out otherwise (Windows'
// reserved stacks, one too small, one already guarded there) keeps the
// platform's own handling with the guarantee alone.
void giveStackOverflowRoom();

// Before each guarded call: puts back what an earlier overflow spent (one
// the guard contained, one the platform ended by itself in a hook, or one
// in Java code): the library's page where the thread has one, else the
// stack's guard page below its limit. Asks the system nothing while the
// stack limit stands where it was last seen.
void restoreStackGuard();
