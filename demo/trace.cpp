// Loading the tracing proxy and reaching its trace writer.
#include "trace.h"

#include <windows.h>
#include <stdio.h>

#include "java_side.h"

namespace {

HMODULE Proxy;
NptraceBeginFunc Begin;
NptraceEndFunc End;
NptraceNoteFunc Note;
NptraceFinishFunc Finish;
NptraceAnswerFunc Answer;
NptraceFaultFunc Fault;
NptraceRunningFunc Running;
NptraceAbandonFunc Abandon;

template <typename Function> Function proxyExport(const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(Proxy, name)));
}

// A relative name means the folder the program started in, whatever folder
// the proxy later writes from.
std::string fullPathOf(const std::string &path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

} // namespace

/* traceTargetWritable */
bool traceTargetWritable(const std::string &target)
{
    if (target == "-")
        return true;
    FILE *file = fopen(target.c_str(), "w");
    if (!file)
        return false;
    fclose(file);
    return true;
}

/* traceProxyPath */
std::string traceProxyPath() { return programFolder() + "\\nptrace.dll"; }

/* startTrace */
bool startTrace(const std::string &target)
{
    std::string file = target == "-" ? target : fullPathOf(target);
    if (!SetEnvironmentVariableA(NPTRACE_FILE_VARIABLE, file.c_str()))
        return false;
    // The library later loads the same path and so gets this very module,
    // whose one writer then takes the lines of both sides.
    Proxy = LoadLibraryA(traceProxyPath().c_str());
    if (!Proxy)
        return false;
    Begin = proxyExport<NptraceBeginFunc>("nptraceBegin");
    End = proxyExport<NptraceEndFunc>("nptraceEnd");
    Note = proxyExport<NptraceNoteFunc>("nptraceNote");
    Finish = proxyExport<NptraceFinishFunc>("nptraceFinish");
    Answer = proxyExport<NptraceAnswerFunc>("nptraceAnswer");
    Fault = proxyExport<NptraceFaultFunc>("nptraceFault");
    Running = proxyExport<NptraceRunningFunc>("nptraceRunning");
    Abandon = proxyExport<NptraceAbandonFunc>("nptraceAbandon");
    if (Begin && End && Note && Finish && Answer && Fault && Running && Abandon)
        return true;
    FreeLibrary(Proxy);
    Proxy = nullptr;
    return false;
}

/* tracing */
bool tracing() { return Proxy != nullptr; }

/* modulePathToLoad */
std::string modulePathToLoad(const std::string &modulePath)
{
    // Should the variable not take, the plug-in is hosted untraced rather
    // than the proxy loaded without a module to stand for. The full path,
    // because the library loads the proxy with the proxy's folder as the DLL
    // directory, which takes the current directory out of the search.
    if (!Proxy || !SetEnvironmentVariableA(NPTRACE_MODULE_VARIABLE, fullPathOf(modulePath).c_str()))
        return modulePath;
    return traceProxyPath();
}

/* finishTrace */
void finishTrace()
{
    if (!Proxy)
        return;
    Finish();
    // Only this program's load goes: the library keeps its own while the
    // plug-in's windows may still need the module.
    FreeLibrary(Proxy);
    Proxy = nullptr;
}

/* traceAnswer */
bool traceAnswer(const char *exportName, NptraceAnswer *answer) { return Proxy && Answer(exportName, answer); }

/* traceCallBegin */
uint32_t traceCallBegin(const std::string &call) { return Proxy ? Begin(call.c_str()) : 0; }

/* traceCallEnd */
void traceCallEnd(uint32_t ticket, const std::string &result)
{
    if (Proxy)
        End(ticket, result.c_str());
}

/* traceLine */
void traceLine(const std::string &line)
{
    if (Proxy)
        Note(line.c_str());
}

/* traceFaultEnd */
int traceFaultEnd(DWORD thread, const void *guardFrame, const char *result, char *call, size_t callSize)
{
    return Proxy ? Fault(thread, guardFrame, result, call, static_cast<uint32_t>(callSize)) : 0;
}

/* traceRunning */
bool traceRunning(DWORD thread, char *call, size_t callSize)
{
    return Proxy && Running(thread, call, static_cast<uint32_t>(callSize));
}

/* traceAbandon */
void traceAbandon(DWORD thread, const char *result)
{
    if (Proxy)
        Abandon(thread, result);
}
