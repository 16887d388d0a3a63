// The proxy's three module exports. At the first NP_GetEntryPoints it loads
// the real module named by NPTRACE_MODULE and keeps it loaded for the
// process's life: the library's loads and releases count against the proxy,
// and the plug-in's windows and threads may outlive any one instance. What
// the real NP_GetEntryPoints and NP_Initialize last answered is kept for the
// host (nptraceAnswer).
#include <windows.h>
#include <string.h>

#include "nptrace.h"
#include "proxy_tables.h"
#include "trace_format.h"
#include "trace_writer.h"

NPNetscapeFuncs LibraryHost;

namespace {

// The host table handed to the real plug-in, followed by zeroed room as the
// library's is, for plug-ins that read the entries of later, longer tables.
// The plug-in may keep the pointer, so it lives as long as the process.
struct RoomyHost {
    NPNetscapeFuncs table;
    unsigned char room[NPTableRoom - sizeof(NPNetscapeFuncs)];
};
RoomyHost ProxyHost;
// The table of this thread's last NP_GetEntryPoints, for the NP_Initialize
// that the library calls next in the same request: a plug-in may fill
// entries there through the pointer it kept.
thread_local ProxyTable *InitialisingTable;
HMODULE RealModule;
// Written on the thread that loads the plug-in, read by the host after its
// request to load returned.
NptraceAnswer EntryPointsAnswer;
NptraceAnswer InitializeAnswer;

// Marks the call as begun before the real export runs, so that a fault that
// ends it leaves it unfinished.
void beginAnswer(NptraceAnswer *record, uint16_t tableSize, uint16_t tableVersion)
{
    *record = {NPTRACE_UNFINISHED, 0, tableSize, tableVersion};
}

void endAnswer(NptraceAnswer *record, NPError answer)
{
    record->outcome = NPTRACE_ANSWERED;
    record->answer = answer;
}

// The real module, loaded once; null with why set when it cannot be had.
HMODULE realModule(std::string *why)
{
    if (RealModule)
        return RealModule;
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(NPTRACE_MODULE_VARIABLE, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        *why = NPTRACE_MODULE_VARIABLE " names no module";
        return nullptr;
    }
    RealModule = LoadLibraryA(path);
    if (!RealModule)
        *why = "the real module " + traceText(path) + " cannot be loaded";
    return RealModule;
}

template <typename Function> Function realExport(const char *name, std::string *why)
{
    HMODULE module = realModule(why);
    if (!module)
        return nullptr;
    Function found = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    if (!found)
        *why = std::string("the real module has no ") + name;
    return found;
}

std::string tableHeader(uint16_t size, uint16_t version)
{
    return "size " + std::to_string(size) + ", version " + std::to_string(version);
}

} // namespace

/* NP_GetEntryPoints */
extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *pluginFuncs)
{
    uint32_t ticket = traceBegin(
        "NP_GetEntryPoints(" +
        (pluginFuncs ? tracePointer(pluginFuncs) + " {" + tableHeader(pluginFuncs->size, pluginFuncs->version) + "}"
                     : std::string("null")) +
        ")");
    std::string why;
    NP_GetEntryPointsFunc real = realExport<NP_GetEntryPointsFunc>("NP_GetEntryPoints", &why);
    if (!real) {
        EntryPointsAnswer = {NPTRACE_NOT_REACHED, 0, 0, 0};
        traceEnd(ticket, "1 (" + why + ")");
        return NPERR_GENERIC_ERROR;
    }
    if (!pluginFuncs) {
        beginAnswer(&EntryPointsAnswer, 0, 0);
        NPError result = real(nullptr);
        endAnswer(&EntryPointsAnswer, result);
        traceEnd(ticket, std::to_string(result));
        return result;
    }
    // The real plug-in gets a table as the library made it, zeroed but for
    // the header, of its own for as long as it is loaded.
    ProxyTable *table = newProxyTable(pluginFuncs);
    if (!table) {
        EntryPointsAnswer = {NPTRACE_NOT_REACHED, 0, 0, 0};
        traceEnd(ticket, "1 (no memory for the plug-in's table)");
        return NPERR_GENERIC_ERROR;
    }
    beginAnswer(&EntryPointsAnswer, table->real->size, table->real->version);
    NPError result = real(table->real);
    endAnswer(&EntryPointsAnswer, result);
    updateLibraryTable(table, false);
    InitialisingTable = table;
    traceEnd(ticket, std::to_string(result) + ", " + offeredEntries(*table->real));
    return result;
}

/* NP_Initialize */
extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *browserFuncs)
{
    uint32_t ticket = traceBegin(
        "NP_Initialize(" +
        (browserFuncs ? tracePointer(browserFuncs) + " {" + tableHeader(browserFuncs->size, browserFuncs->version) +
                            "}"
                      : std::string("null")) +
        ")");
    std::string why;
    NP_InitializeFunc real = realExport<NP_InitializeFunc>("NP_Initialize", &why);
    if (!real) {
        InitializeAnswer = {NPTRACE_NOT_REACHED, 0, 0, 0};
        traceEnd(ticket, "1 (" + why + ")");
        return NPERR_GENERIC_ERROR;
    }
    ProxyTable *table = InitialisingTable;
    InitialisingTable = nullptr;
    NPNetscapeFuncs *handed = nullptr;
    if (browserFuncs) {
        LibraryHost = *browserFuncs;
        fillProxyHost(&ProxyHost.table);
        handed = &ProxyHost.table;
    }
    beginAnswer(&InitializeAnswer, handed ? handed->size : 0, handed ? handed->version : 0);
    NPError result = real(handed);
    endAnswer(&InitializeAnswer, result);
    if (table)
        updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NP_Shutdown */
extern "C" NPError WINAPI NP_Shutdown(void)
{
    uint32_t ticket = traceBegin("NP_Shutdown()");
    std::string why;
    NP_ShutdownFunc real = realExport<NP_ShutdownFunc>("NP_Shutdown", &why);
    // A module without NP_Shutdown is one the library would have found
    // nothing to call in; it ignores the answer either way.
    NPError result = real ? real() : static_cast<NPError>(NPERR_NO_ERROR);
    traceEnd(ticket, std::to_string(result) + (real ? "" : " (" + why + ")"));
    return result;
}

/* nptraceAnswer */
extern "C" int32_t nptraceAnswer(const char *exportName, NptraceAnswer *answer)
{
    const NptraceAnswer *record = nullptr;
    if (exportName && strcmp(exportName, "NP_GetEntryPoints") == 0)
        record = &EntryPointsAnswer;
    else if (exportName && strcmp(exportName, "NP_Initialize") == 0)
        record = &InitializeAnswer;
    if (!record || !answer)
        return 0;
    *answer = *record;
    return 1;
}
