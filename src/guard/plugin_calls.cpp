// The guard around plug-in calls: where a fault lies, whether unwinding it is
// safe, whom to blame, and how a declined fault ends the process.
#include "guard/plugin_calls.h"

#include <stdint.h>

#include "guard/guard.h"
#include "guard/held_locks.h"
#include "guard/plugin_modules.h"
#include "guard/stack_guard.h"

// One guarded call, as its filter sees it.
struct PluginCall {
    HMODULE module; // whose call it is; null for the loop's dispatch
    DeclinedFault declined;
    HMODULE blamed; // set when a fault is contained
};

// The code that MSVC's runtime raises for a C++ throw; its third argument
// points to the throw information in the throwing module's image.
static const DWORD MsvcThrowCode = 0xE06D7363;

// Exceptions that the processor raises at the faulting instruction. Any
// other code was raised by software, at an address inside the platform's
// raise function.
static bool raisedByProcessor(DWORD code)
{
    switch (code) {
    case STATUS_ACCESS_VIOLATION:
    case STATUS_IN_PAGE_ERROR:
    case STATUS_GUARD_PAGE_VIOLATION:
    case STATUS_DATATYPE_MISALIGNMENT:
    case STATUS_ILLEGAL_INSTRUCTION:
    case STATUS_PRIVILEGED_INSTRUCTION:
    case STATUS_INTEGER_DIVIDE_BY_ZERO:
    case STATUS_INTEGER_OVERFLOW:
    case STATUS_ARRAY_BOUNDS_EXCEEDED:
    case STATUS_FLOAT_DENORMAL_OPERAND:
    case STATUS_FLOAT_DIVIDE_BY_ZERO:
    case STATUS_FLOAT_INEXACT_RESULT:
    case STATUS_FLOAT_INVALID_OPERATION:
    case STATUS_FLOAT_OVERFLOW:
    case STATUS_FLOAT_STACK_CHECK:
    case STATUS_FLOAT_UNDERFLOW:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
    case STATUS_STACK_OVERFLOW:
    case STATUS_BREAKPOINT:
    case STATUS_SINGLE_STEP:
        return true;
    default:
        return false;
    }
}

// True when the calling thread owns the critical section at the given
// offset of its process environment block: the loader's lock (also held
// through every DLL entry and TLS callback) or the environment's own.
static bool ownsPebLock(uintptr_t offset)
{
    const char *peb;
    // The thread's environment block holds the process's at fs:[0x30].
    asm("movl %%fs:0x30, %0" : "=r"(peb));
    const RTL_CRITICAL_SECTION *lock = *reinterpret_cast<RTL_CRITICAL_SECTION *const *>(peb + offset);
    return lock && reinterpret_cast<uintptr_t>(lock->OwningThread) == GetCurrentThreadId();
}
static const uintptr_t PebFastLockOffset = 0x1C;
static const uintptr_t PebLoaderLockOffset = 0xA0;

// The filter of the Java calls' guards, which never takes anything: its
// frame only marks where code that is not the plug-in's runs.
static GuardVerdict passOutsidePlugin(const EXCEPTION_RECORD *, CONTEXT *, void *) { return GUARD_PASS; }

// Ends the process for a fault nobody may contain, after the top-level
// filter that the program installed has seen it (called directly: the
// platform's own last-chance handling would start a debugger, which needs a
// new thread, which cannot start while a lock is held). TerminateProcess,
// not ExitProcess, which would run every DLL's detach under that lock.
static GuardVerdict endProcessFor(const EXCEPTION_RECORD *record, CONTEXT *context)
{
    // After an overflow there is no stack left for a filter.
    if (record->ExceptionCode != STATUS_STACK_OVERFLOW) {
        // Read by swapping it out and back: the platform offers no other way.
        LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
        SetUnhandledExceptionFilter(filter);
        if (filter) {
            EXCEPTION_POINTERS pointers = {const_cast<EXCEPTION_RECORD *>(record), context};
            if (filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION)
                return GUARD_RESUME;
        }
    }
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return GUARD_PASS; // not reached: the call does not return for the calling process
}

static GuardVerdict decline(const PluginCall *call, const EXCEPTION_RECORD *record, CONTEXT *context)
{
    if (call->declined == DECLINED_GOES_ON)
        return GUARD_PASS;
    return endProcessFor(record, context);
}

// The module to blame for a fault that reached this call's guard, or null
// when it is not to be contained.
static HMODULE placeFault(const PluginCall *call, const EXCEPTION_RECORD *record)
{
    if (!raisedByProcessor(record->ExceptionCode)) {
        // Raised by software: by the module that raised it where that can be
        // told, else by the innermost guarded call's, which is this one
        // (a guard nested nearer the raise has seen it first).
        if (record->ExceptionCode == MsvcThrowCode && record->NumberParameters >= 3) {
            HMODULE thrower = guardedModuleAt(reinterpret_cast<const void *>(record->ExceptionInformation[2]));
            if (thrower)
                return thrower;
        }
        return call->module;
    }
    // The table first: it asks the system nothing, which matters after a
    // stack overflow, when only part of a page is left for the filter.
    HMODULE spanning = pluginModuleSpanning(record->ExceptionAddress);
    if (!spanning)
        spanning = pluginDllOwnerAt(record->ExceptionAddress);
    if (spanning)
        return spanning;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(record->ExceptionAddress, &region, sizeof region) == sizeof region && region.Type == MEM_IMAGE) {
        // An image is one allocation, whose base is the module's handle.
        HMODULE image = static_cast<HMODULE>(region.AllocationBase);
        return isPluginModule(image) ? image : nullptr;
    }
    // In memory of no module (a null call, code or a thunk the plug-in made)
    // while the plug-in's own call runs.
    return call->module;
}

// True when the faulting thread holds a process-wide lock that no unwinding
// gives back and that the platform's own last-chance handling would wait for
// (it starts a debugger, which needs the loader): the loader's lock (also
// held through every DLL entry and TLS callback), the process environment's,
// or a heap's lock that plug-in code took with HeapLock. Such a fault ends
// the process on any thread.
static bool holdsProcessWideLock()
{
    return ownsPebLock(PebLoaderLockOffset) || ownsPebLock(PebFastLockOffset) || holdsPluginHeapLock();
}

static GuardVerdict filterPluginFault(const EXCEPTION_RECORD *record, CONTEXT *context, void *filterContext)
{
    PluginCall *call = static_cast<PluginCall *>(filterContext);
    if (holdsProcessWideLock())
        return endProcessFor(record, context);
    // Raised while a Java method runs inside this call: not the plug-in's.
    if (guardFilterAbove(passOutsidePlugin, call))
        return decline(call, record, context);
    HMODULE blamed = placeFault(call, record);
    if (!blamed)
        return decline(call, record, context);
    call->blamed = blamed;
    return GUARD_TAKE;
}

// A slot of every thread's own: the module of the innermost plug-in call
// running on it.
static volatile DWORD CallSlot = TLS_OUT_OF_INDEXES;

static DWORD callSlot() { return guardThreadSlot(&CallSlot); }

// Runs the body with `module` as the thread's current plug-in call.
static bool runAs(HMODULE module, void (*body)(void *), void *bodyContext, GuardFilter filter, void *filterContext)
{
    DWORD slot = callSlot();
    void *outer = slot != TLS_OUT_OF_INDEXES ? TlsGetValue(slot) : nullptr;
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, module);
    bool returned = guardRun(body, bodyContext, filter, filterContext, nullptr);
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, outer);
    return returned;
}

/* currentPluginCall */
HMODULE currentPluginCall()
{
    DWORD slot = CallSlot;
    return slot != TLS_OUT_OF_INDEXES ? static_cast<HMODULE>(TlsGetValue(slot)) : nullptr;
}

/* runPluginCode */
bool runPluginCode(HMODULE module, DeclinedFault declined, void (*body)(void *), void *bodyContext)
{
    restoreStackGuard();
    PluginCall call = {module, declined, nullptr};
    bool returned = runAs(module, body, bodyContext, filterPluginFault, &call);
    // From now on nothing calls the module: the requests find it marked,
    // and the wrappers of its windows pass over its procedures.
    if (!returned)
        markPluginModuleQuarantined(call.blamed);
    return returned;
}

// The filter of a call into a runtime that is not the plug-in's own: the
// runtime's frames between any fault and this guard may hold its locks.
static GuardVerdict declineEveryFault(const EXCEPTION_RECORD *record, CONTEXT *context, void *filterContext)
{
    return decline(static_cast<PluginCall *>(filterContext), record, context);
}

/* runForeignCode */
void runForeignCode(HMODULE module, void (*body)(void *), void *bodyContext)
{
    restoreStackGuard();
    PluginCall call = {module, DECLINED_ENDS_PROCESS, nullptr};
    runAs(module, body, bodyContext, declineEveryFault, &call);
}

/* runOutsidePlugin */
void runOutsidePlugin(void (*body)(void *), void *bodyContext)
{
    runAs(nullptr, body, bodyContext, passOutsidePlugin, nullptr);
}

/* runLastResort */
bool runLastResort(void (*body)(void *), void *bodyContext)
{
    restoreStackGuard();
    PluginCall call = {nullptr, DECLINED_ENDS_PROCESS, nullptr};
    bool returned = guardRun(body, bodyContext, filterPluginFault, &call, nullptr);
    if (!returned)
        markPluginModuleQuarantined(call.blamed);
    return returned;
}
