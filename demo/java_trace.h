// The Java side in the trace, as Java sees it: every native method the host
// calls through its stub (receiver, arguments, result) and every Java method
// the library calls back.
#pragma once
#include "java_side.h"

struct StubTrace {
    uint32_t ticket;
    int method;    // index of the native method, -1 when not traced
    Slot receiver; // slot 0 before the call, which the result overwrites
};

// Before a stub runs, with its frame of argument slots; after it, with slot 0
// holding the result. Both do nothing while there is no trace.
StubTrace traceStubCall(NativeStub stub, const Slot *slots, size_t slotCount);
void traceStubReturn(const StubTrace &trace, const Slot *slots);

// The native method's name ("nativeStartPlugin"), or null for no stub of the library.
const char *stubMethodName(NativeStub stub);

// The method, with its calls traced as "Class@object.name(arguments)" on the
// thread that makes them; parameterNames names the signature's parameters,
// separated by spaces.
JavaMethod tracedJavaMethod(const char *className, const char *name, const char *signature,
                            const char *parameterNames, JavaMethod method);
