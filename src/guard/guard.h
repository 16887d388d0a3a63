// A structured-exception guard around a call into code that the library does
// not trust: a plug-in's entry, its window procedures, or the platform's
// parser of a module file's version resource. An exception that the guarded
// code does not handle itself ends the call: its frames are unwound and the
// guard returns false with the exception's code. Depends on nothing but the
// platform headers and the C runtime, so that every part of the library can
// use it.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <type_traits>

// What reached the guard.
struct GuardFault {
    DWORD code;    // the exception code (STATUS_ACCESS_VIOLATION, ...)
    void *address; // the faulting instruction
};

// What a filter decides about an exception that reached its guard.
enum GuardVerdict {
    GUARD_PASS,   // not ours: it goes on to the frames below
    GUARD_TAKE,   // the guarded call ends, its frames unwound
    GUARD_RESUME, // execution goes on where it faulted, with the context as the filter left it
};

// Decides, while the exception is being dispatched, what becomes of it. It
// runs on the faulting stack, which after a stack overflow has little room
// left: keep it small and call nothing that may fault or wait.
typedef GuardVerdict (*GuardFilter)(const EXCEPTION_RECORD *record, CONTEXT *context, void *filterContext);

// A filter that takes every exception.
GuardVerdict guardTakeAll(const EXCEPTION_RECORD *record, CONTEXT *context, void *filterContext);

// Calls body(bodyContext) under the guard. True when the body returned;
// false when the filter took an exception, with *fault filled in (fault may
// be null). An exception the filter declines goes on as if there were no
// guard. Nests: the innermost guard sees an exception first, and frames that
// the guarded code registers itself come before any guard.
bool guardRun(void (*body)(void *), void *bodyContext, GuardFilter filter, void *filterContext, GuardFault *fault);

// The same for a callable object: guardCall(filter, context, fault, [&] { ... }).
template <typename Body> bool guardCall(GuardFilter filter, void *filterContext, GuardFault *fault, Body &&body)
{
    typedef typename std::remove_reference<Body>::type Callable;
    return guardRun([](void *callable) { (*static_cast<Callable *>(callable))(); }, &body, filter, filterContext,
                    fault);
}

// True when, on the calling thread's exception chain, a guard with `filter`
// lies nearer the chain's head than the guard whose filter context is
// `filterContext`: while an exception is dispatched, that guard sits between
// the fault and the one asking. Reads the chain only; safe inside a filter.
bool guardFilterAbove(GuardFilter filter, const void *filterContext);

// A thread slot of the guard's own, allocated at the first call and kept in
// *slot: it lives as long as the process (the library may be loaded again,
// and threads that used it may still run). TLS_OUT_OF_INDEXES when none is
// left; several threads may ask at once and get the same one.
DWORD guardThreadSlot(volatile DWORD *slot);

// The module whose image holds the address, or null (heap, stack, nothing).
HMODULE guardModuleOf(const void *address);
