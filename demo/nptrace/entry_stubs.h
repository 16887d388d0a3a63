// Code stubs through which each load's plug-in table reaches the proxy's
// shared forwarders. The library calls an entry with the plug-in's own
// arguments only, so a shared forwarder could not tell which load's real
// table the call is for; each table's entries are stubs of their own that put
// the table's record in EAX and jump to the forwarder, which takes it as its
// first argument in that register and finds the caller's arguments on the
// stack as they were pushed.
#pragma once

// A forwarder reached through a stub: its first argument comes in EAX, the
// rest as the caller pushed them, and the caller pops them, as it does for
// every entry of the plug-in table.
#define THROUGH_STUB __attribute__((regparm(1)))

// A stub that calls forwarder with context as its first argument; null when
// no executable memory is left. Stubs are never freed.
void *makeEntryStub(void *context, void *forwarder);
