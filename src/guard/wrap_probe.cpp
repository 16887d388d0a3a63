// The service threads and what the platform makes of a procedure value
// (wrap_probe.h): which threads' windows are wrapped, the probe each one
// lends, and the links learnt through it.
#include "guard/wrap_probe.h"

#include "guard/plugin_modules.h"
#include "guard/window_wraps.h"

// The service threads and their probes.
struct ServiceThread {
    DWORD id;
    HWND probe;
};
static const int ServiceThreadLimit = 32;
static ServiceThread ServiceThreads[ServiceThreadLimit];

/* registerServiceThread */
bool registerServiceThread(HWND probe)
{
    DWORD thread = GetCurrentThreadId();
    bool placed = false;
    AcquireSRWLockExclusive(&WrapsLock);
    for (ServiceThread &entry : ServiceThreads) {
        if (!entry.id) {
            entry = {thread, probe};
            placed = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&WrapsLock);
    return placed;
}

/* unregisterServiceThread */
void unregisterServiceThread()
{
    DWORD thread = GetCurrentThreadId();
    AcquireSRWLockExclusive(&WrapsLock);
    for (ServiceThread &entry : ServiceThreads)
        if (entry.id == thread)
            entry = {};
    ReleaseSRWLockExclusive(&WrapsLock);
}

/* serviceProbeOf */
HWND serviceProbeOf(HWND window)
{
    DWORD thread = window ? GetWindowThreadProcessId(window, nullptr) : 0;
    if (!thread)
        return nullptr;
    for (const ServiceThread &entry : ServiceThreads)
        if (entry.id == thread)
            return entry.probe;
    return nullptr;
}

/* learnWrite */
WrapLink learnWrite(HWND probe, LONG_PTR value, bool unicode)
{
    bool probeUnicode = IsWindowUnicode(probe) != 0;
    LONG_PTR own = readProcedure(probe, probeUnicode);
    writeProcedure(probe, unicode, value);
    WrapLink link = {GetWindowLongPtrA(probe, GWLP_WNDPROC), GetWindowLongPtrW(probe, GWLP_WNDPROC),
                     IsWindowUnicode(probe) != 0, false, nullptr};
    writeProcedure(probe, probeUnicode, own);
    return link;
}

/* currentLink */
WrapLink currentLink(HWND window)
{
    return {GetWindowLongPtrA(window, GWLP_WNDPROC), GetWindowLongPtrW(window, GWLP_WNDPROC),
            IsWindowUnicode(window) != 0, false, nullptr};
}

/* guardedOwner */
HMODULE guardedOwner(LONG_PTR procedure, HMODULE writer)
{
    const void *address = reinterpret_cast<const void *>(procedure);
    HMODULE module = guardedModuleAt(address);
    if (module || !address || !isPluginModule(writer) || wrapOfThunk(procedure))
        return module;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
        region.Type != MEM_IMAGE)
        return writer;
    return nullptr;
}

/* sameProcedure */
bool sameProcedure(const WrapLink &a, const WrapLink &b) { return a.asA == b.asA && a.asW == b.asW; }
