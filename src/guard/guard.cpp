// The guard, by hand, for a compiler without __try: an exception frame of our
// own on the thread's chain at fs:[0], a handler that takes the exception
// and resumes the thread at a landing of ours, which unwinds the frames
// above ours with RtlUnwind (so the guarded code's own handlers see the
// unwind and run their cleanup) and jumps back into guardRun, like longjmp,
// to registers saved before the call. It is a frame-based handler, not a
// vectored one, so that frames registered by the guarded code itself handle
// their own exceptions first.
#include "guard/guard.h"

#include <malloc.h>
#include <stddef.h>

// The registers that a cdecl function must preserve, and where to resume.
struct GuardJump {
    uint32_t ebx, esi, edi, ebp, esp, eip;
};

// One guard on the chain. The first two words are what the system walks:
// the link to the next frame below and the handler.
struct GuardFrame {
    GuardFrame *next;
    EXCEPTION_DISPOSITION(__cdecl *handler)(EXCEPTION_RECORD *, void *, CONTEXT *, void *);
    GuardJump jump;
    GuardFilter filter;
    void *filterContext;
    GuardFault fault;
    // The taken exception, as the frames being unwound are shown it: the
    // dispatcher's own copy is gone once the thread resumes at the landing.
    EXCEPTION_RECORD record;
};
static_assert(offsetof(GuardFrame, handler) == 4, "the system reads the link and the handler");

// Saves the registers and the return address; answers 0, and 1 when the
// handler jumps back here. Written in assembly because it returns twice.
extern "C" int __cdecl __attribute__((returns_twice)) guardSave(GuardJump *jump);
// Unwinds every frame above `frame`, then restores `jump`; never returns.
// One piece of assembly, because RtlUnwind need not preserve the registers
// that the compiler would keep the jump's address in.
extern "C" void __cdecl __attribute__((noreturn))
guardUnwindAndJump(GuardFrame *frame, EXCEPTION_RECORD *record, GuardJump *jump, void *unwind);

asm(".text\n"
    ".globl _guardSave\n"
    "_guardSave:\n"
    "    movl 4(%esp), %eax\n"
    "    movl %ebx, 0(%eax)\n"
    "    movl %esi, 4(%eax)\n"
    "    movl %edi, 8(%eax)\n"
    "    movl %ebp, 12(%eax)\n"
    "    leal 4(%esp), %ecx\n" // the stack as the caller has it after the return
    "    movl %ecx, 16(%eax)\n"
    "    movl (%esp), %ecx\n"
    "    movl %ecx, 20(%eax)\n"
    "    xorl %eax, %eax\n"
    "    ret\n"
    ".globl _guardUnwindAndJump\n"
    "_guardUnwindAndJump:\n"
    "    movl 4(%esp), %eax\n"
    "    movl 8(%esp), %ecx\n"
    "    movl 12(%esp), %edx\n"
    "    pushl %edx\n"      // kept across the call; RtlUnwind removes its own four
    "    pushl $0\n"        // return value
    "    pushl %ecx\n"      // the exception record, marked as unwinding
    "    pushl $0\n"        // target address: unused on x86, the call returns
    "    pushl %eax\n"      // unwind up to, not including, our frame
    "    call *36(%esp)\n"  // the fourth argument, past the return address and five pushes
    "    popl %edx\n"
    "    movl 0(%edx), %ebx\n"
    "    movl 4(%edx), %esi\n"
    "    movl 8(%edx), %edi\n"
    "    movl 12(%edx), %ebp\n"
    "    movl 16(%edx), %esp\n"
    "    movl $1, %eax\n"
    "    jmp *20(%edx)\n");

// Flags of an exception record passed while frames are being unwound.
static const DWORD UnwindingFlags = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;

// Where the thread resumes after our handler took an exception, with the
// faulting code's stack pointer and the frame in eax: the unwind and the
// jump run there, not on top of the dispatcher's frames. After a stack
// overflow what is left is the part of the guard page below the faulting
// write, and the system's exception record and context and the dispatcher's
// calls take some 1400 bytes of it before our handler runs; the unwind,
// which captures a context of its own, needs another 1100 on top of them,
// which fitted only when the overflowing code first wrote high in the page.
static void __attribute__((regparm(1), noreturn)) guardLanding(GuardFrame *frame)
{
    guardUnwindAndJump(frame, &frame->record, &frame->jump, reinterpret_cast<void *>(RtlUnwind));
}

// The handler the system calls for our frame, on the faulting stack, once
// every frame above it has declined the exception.
static EXCEPTION_DISPOSITION __cdecl guardHandler(EXCEPTION_RECORD *record, void *establisher, CONTEXT *context,
                                                  void *dispatcher)
{
    (void)dispatcher;
    // Called again during the unwind that another handler below started:
    // nothing to undo, the frame just goes.
    if (record->ExceptionFlags & UnwindingFlags)
        return ExceptionContinueSearch;
    GuardFrame *frame = static_cast<GuardFrame *>(establisher);
    switch (frame->filter(record, context, frame->filterContext)) {
    case GUARD_PASS:
        return ExceptionContinueSearch;
    case GUARD_RESUME:
        return ExceptionContinueExecution;
    case GUARD_TAKE:
        break;
    }
    frame->fault.code = record->ExceptionCode;
    frame->fault.address = record->ExceptionAddress;
    frame->record = *record;
    // Resumed as if called from the faulting instruction: what lies at and
    // above its stack pointer is the guarded code's and stays as it was for
    // the handlers that the unwind calls.
    context->Eax = static_cast<DWORD>(reinterpret_cast<uintptr_t>(frame));
    context->Esp = (context->Esp & ~static_cast<DWORD>(3)) - sizeof(DWORD);
    context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(guardLanding));
    // An exception raised as not continuable would otherwise be raised
    // again as such by the dispatcher: the thread goes on at the landing,
    // not where the exception was raised.
    record->ExceptionFlags &= ~static_cast<DWORD>(EXCEPTION_NONCONTINUABLE);
    return ExceptionContinueExecution;
}

/* guardTakeAll */
GuardVerdict guardTakeAll(const EXCEPTION_RECORD *record, CONTEXT *context, void *filterContext)
{
    (void)record;
    (void)context;
    (void)filterContext;
    return GUARD_TAKE;
}

// The head of the calling thread's exception chain, at fs:[0] on x86.
static GuardFrame *chainHead() { return reinterpret_cast<GuardFrame *>(__readfsdword(0)); }
static void setChainHead(GuardFrame *frame)
{
    __writefsdword(0, static_cast<DWORD>(reinterpret_cast<uintptr_t>(frame)));
}

/* guardRun */
bool guardRun(void (*body)(void *), void *bodyContext, GuardFilter filter, void *filterContext, GuardFault *fault)
{
    // The frame lives in memory whose address the chain holds, so the
    // second return of guardSave finds it as the handler left it.
    GuardFrame frame = {};
    frame.handler = guardHandler;
    frame.filter = filter;
    frame.filterContext = filterContext;
    if (guardSave(&frame.jump) == 0) {
        frame.next = chainHead();
        setChainHead(&frame);
        body(bodyContext);
        setChainHead(frame.next);
        return true;
    }
    // Back from the handler: RtlUnwind left our frame at the head of the chain.
    setChainHead(frame.next);
    // The stack's guard page is spent after an overflow, and without it a
    // second overflow finds no page to stop at; the runtime puts one back
    // below the stack pointer, which after the jump is far from the end.
    // When it cannot, a further overflow goes as it would without a guard.
    if (frame.fault.code == STATUS_STACK_OVERFLOW)
        _resetstkoflw();
    if (fault)
        *fault = frame.fault;
    return false;
}

// The end of a thread's exception chain.
static GuardFrame *const ChainEnd = reinterpret_cast<GuardFrame *>(~static_cast<uintptr_t>(0));

/* guardFilterAbove */
bool guardFilterAbove(GuardFilter filter, const void *filterContext)
{
    // Frames of other handlers (the plug-in's own, the platform's dispatcher)
    // are passed over: only ours carry a filter.
    for (GuardFrame *frame = chainHead(); frame && frame != ChainEnd; frame = frame->next) {
        if (frame->handler != guardHandler)
            continue;
        if (frame->filterContext == filterContext)
            return false;
        if (frame->filter == filter)
            return true;
    }
    return false;
}

/* guardModuleOf */
HMODULE guardModuleOf(const void *address)
{
    MEMORY_BASIC_INFORMATION region;
    if (!address || VirtualQuery(address, &region, sizeof region) != sizeof region)
        return nullptr;
    // An image is one allocation, whose base is the module's handle.
    return region.Type == MEM_IMAGE ? static_cast<HMODULE>(region.AllocationBase) : nullptr;
}

/* guardThreadSlot */
DWORD guardThreadSlot(volatile DWORD *slot)
{
    if (*slot == TLS_OUT_OF_INDEXES) {
        DWORD fresh = TlsAlloc();
        if (fresh != TLS_OUT_OF_INDEXES &&
            InterlockedCompareExchange(reinterpret_cast<volatile LONG *>(slot), static_cast<LONG>(fresh),
                                       static_cast<LONG>(TLS_OUT_OF_INDEXES)) != static_cast<LONG>(TLS_OUT_OF_INDEXES))
            TlsFree(fresh);
    }
    return *slot;
}
