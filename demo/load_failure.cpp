// Telling the steps of a module's load apart after the library's load failed.
#include "load_failure.h"

#include <windows.h>

#include "hosting/npapi.h"
#include "java_side.h"
#include "trace.h"

namespace {

// The platform's load errors that a plug-in's user can act on.
std::string loadErrorText(DWORD error)
{
    std::string code = " (error " + std::to_string(error) + ")";
    switch (error) {
    case ERROR_MOD_NOT_FOUND:
        return "a DLL it needs is missing" + code;
    case ERROR_PROC_NOT_FOUND:
        return "a DLL it needs lacks a function it imports" + code;
    case ERROR_BAD_EXE_FORMAT:
        return "it is no 32-bit Windows module" + code;
    case ERROR_DLL_INIT_FAILED:
        return "its DllMain refused to load" + code;
    default:
        return "error " + std::to_string(error);
    }
}

// An NPError as the API names it, and what it means of a module's entry.
std::string errorMeaning(NPError error, const NptraceAnswer &answer)
{
    struct {
        const char *name;
        const char *meaning;
    } const errors[] = {
        {"NPERR_NO_ERROR", "success"},
        {"NPERR_GENERIC_ERROR", "a failure it does not name"},
        {"NPERR_INVALID_INSTANCE_ERROR", "an instance it does not know"},
        {"NPERR_INVALID_FUNCTABLE_ERROR", "it does not accept the function table it was handed"},
        {"NPERR_MODULE_LOAD_FAILED_ERROR", "a module it needs could not be loaded"},
        {"NPERR_OUT_OF_MEMORY_ERROR", "it ran out of memory"},
        {"NPERR_INVALID_PLUGIN_ERROR", "it takes itself for no valid plug-in"},
        {"NPERR_INVALID_PLUGIN_DIR_ERROR", "its plug-in folder is not valid"},
        {"NPERR_INCOMPATIBLE_VERSION_ERROR", "it does not support the version of the table it was handed"},
        {"NPERR_INVALID_PARAM", "an argument it was handed is not valid"},
        {"NPERR_INVALID_URL", "a URL is not valid"},
        {"NPERR_FILE_NOT_FOUND", "a file it needs was not found"},
        {"NPERR_NO_DATA", "there is no data"},
        {"NPERR_STREAM_NOT_SEEKABLE", "a stream cannot seek"},
    };
    if (error < 0 || static_cast<size_t>(error) >= sizeof errors / sizeof errors[0])
        return "a code the API does not name";
    std::string text = std::string(errors[error].name) + ": " + errors[error].meaning;
    // The table's header is what such a module looks at.
    bool aboutTable = error == NPERR_INVALID_FUNCTABLE_ERROR || error == NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (aboutTable && answer.tableSize)
        text += " (" + std::to_string(answer.tableSize) + " bytes, version " + std::to_string(answer.tableVersion >> 8) +
                "." + std::to_string(answer.tableVersion & 0xFF) + ")";
    return text;
}

// What went wrong in the entry's call; empty when it answered success.
std::string entryFailure(const char *entry)
{
    NptraceAnswer answer = {};
    if (!traceAnswer(entry, &answer))
        return std::string("the tracing proxy cannot tell what its ") + entry + " answered";
    switch (answer.outcome) {
    case NPTRACE_NOT_CALLED:
        return std::string("the library did not come to call its ") + entry;
    case NPTRACE_NOT_REACHED:
        return std::string("the tracing proxy could not reach its ") + entry;
    case NPTRACE_UNFINISHED:
        return std::string("its ") + entry + " faulted: an exception it did not handle ended the call";
    default:
        if (answer.answer == NPERR_NO_ERROR)
            return "";
        return std::string("its ") + entry + " answered " + std::to_string(answer.answer) + ", " +
               errorMeaning(answer.answer, answer);
    }
}

// Makes the proxy's answers those of a load of the module: of the load that
// failed when it went through the proxy, else of a second load that does.
// False when the proxy cannot be loaded.
bool answersOfALoad(const std::string &modulePath)
{
    if (tracing())
        return true;
    if (!startTrace("NUL"))
        return false;
    JavaHandle *probe = javaNewObject(TLPluginWords);
    callStub(Java_talv_plugin_TLPlugin_nativeInitPlugin_stub,
             {word(probe), word(javaString(modulePathToLoad(modulePath))), 0});
    callStub(Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub, {word(probe), 1});
    return true;
}

std::string entryAnswers(const std::string &modulePath)
{
    if (!answersOfALoad(modulePath))
        return "its NP_GetEntryPoints or NP_Initialize failed (the tracing proxy " + traceProxyPath() +
               ", which would tell which, cannot be loaded)";
    std::string failure = entryFailure("NP_GetEntryPoints");
    if (failure.empty())
        failure = entryFailure("NP_Initialize");
    return failure.empty() ? "its NP_GetEntryPoints and NP_Initialize answered success, so one of the library's own "
                             "steps failed"
                           : failure;
}

} // namespace

/* loadFailureReason */
std::string loadFailureReason(const std::string &modulePath)
{
    // Absolute, as the library loads it: a relative path would be searched for.
    char fullPath[MAX_PATH];
    DWORD length = GetFullPathNameA(modulePath.c_str(), MAX_PATH, fullPath, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return "its path cannot be made absolute";
    if (GetFileAttributesA(fullPath) == INVALID_FILE_ATTRIBUTES)
        return "the module file is not there";
    // The module's own folder first for the DLLs it imports, as for the library's load.
    HMODULE module = LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return "the module cannot be loaded: " + loadErrorText(GetLastError());
    std::string reason = !GetProcAddress(module, "NP_GetEntryPoints") ? "it exports no NP_GetEntryPoints"
                         : !GetProcAddress(module, "NP_Initialize") ? "it exports no NP_Initialize"
                                                                     : entryAnswers(modulePath);
    // Only this diagnosis's load goes; the library's own loads count apart.
    FreeLibrary(module);
    return reason;
}

/* faultedLoadEntry */
std::string faultedLoadEntry(const std::string &modulePath)
{
    if (!answersOfALoad(modulePath))
        return "";
    for (const char *entry : {"NP_GetEntryPoints", "NP_Initialize"}) {
        NptraceAnswer answer = {};
        if (traceAnswer(entry, &answer) && answer.outcome == NPTRACE_UNFINISHED)
            return entry;
    }
    return "";
}
