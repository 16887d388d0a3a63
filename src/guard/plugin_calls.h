// Calls into plug-in code under the guard, and the rules that decide which
// faults the library contains. A fault is contained only where unwinding it
// is safe: its instruction lies in a plug-in module's image or a DLL of its
// own (or in memory of no module while a plug-in's call runs: code the
// plug-in made), or the
// plug-in raised it, and this thread holds neither the loader's lock nor the
// process environment's. The module where the fault lies is quarantined and
// the call ends as not carried out. Any other fault is declined: a fault
// inside a system function may have left a system lock held, and catching
// it would turn a crash into a hang.
#pragma once
#include <windows.h>

#include <type_traits>

// What becomes of a fault that the rules decline.
enum DeclinedFault {
    // On a service thread, whose requests arrive as sent messages: an
    // exception escaping a sent message's callback is swallowed by the
    // platform, so the process is ended here, after the top-level filter
    // that the program installed has had its say.
    DECLINED_ENDS_PROCESS,
    // On a Java thread: the frames below see it, as without a guard; except
    // a fault while the thread holds the loader's or the process
    // environment's lock, for which the platform's last-chance handling
    // would wait for ever: it ends the process as on a service thread.
    DECLINED_GOES_ON,
};

// Runs body(bodyContext), a call into the module's code. True when it
// returned; false when a fault was contained, and the module where it lay
// is then quarantined. On the way in, a stack guard page that an earlier
// overflow used up is put back.
bool runPluginCode(HMODULE module, DeclinedFault declined, void (*body)(void *), void *bodyContext);

// The module of the innermost plug-in call running on the calling thread;
// null outside any, and inside a Java method that a host service calls.
HMODULE currentPluginCall();

// Runs body(bodyContext) on a service thread, code of a runtime DLL that is
// not the plug-in's own but runs the plug-in's handlers (a window of a
// shared framework runtime) for `module`'s sake: every fault that reaches
// this guard ends the process, wherever it lies.
void runForeignCode(HMODULE module, void (*body)(void *), void *bodyContext);

// Runs body(bodyContext), code that is not the plug-in's although a plug-in
// call encloses it (a Java method that a host service calls): nothing
// raised in it is blamed on the plug-in. Only a plug-in call nested inside
// it contains anything.
void runOutsidePlugin(void (*body)(void *), void *bodyContext);

// Runs body(bodyContext), work of the service thread that is not itself a
// plug-in call (a request's handler, the loop's dispatch of a message), under
// the guard of last resort: it contains a fault whose instruction lies in a
// plug-in module's image and ends the process for any other, which would
// otherwise vanish at the boundary of the sent message it ran in. True when
// the body returned.
bool runLastResort(void (*body)(void *), void *bodyContext);

// The same for callable objects: callPlugin(module, [&] { ... }).
template <typename Body> void runBody(void *body) { (*static_cast<typename std::remove_reference<Body>::type *>(body))(); }
// On the service thread.
template <typename Body> bool callPlugin(HMODULE module, Body &&body)
{
    return runPluginCode(module, DECLINED_ENDS_PROCESS, runBody<Body>, &body);
}
// On a Java thread (the module's shutdown).
template <typename Body> bool callPluginOnJavaThread(HMODULE module, Body &&body)
{
    return runPluginCode(module, DECLINED_GOES_ON, runBody<Body>, &body);
}
template <typename Body> void callOutsidePlugin(Body &&body) { runOutsidePlugin(runBody<Body>, &body); }
template <typename Body> void callForeign(HMODULE module, Body &&body) { runForeignCode(module, runBody<Body>, &body); }
template <typename Body> bool underLastResort(Body &&body) { return runLastResort(runBody<Body>, &body); }
