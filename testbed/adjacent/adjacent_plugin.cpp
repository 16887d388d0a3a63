// A plug-in that works only when it reaches its helper DLL: through its
// import table (ADJACENT_IMPORTS_HELPER), or by loading adjacent_loaded.dll
// by bare name in NP_Initialize and releasing it again before it returns.
// NP_Initialize fails when the helper gives no answer.
#include <windows.h>

#include "adjacent_helper.h"
#include "hosting/npapi.h"

// The helper's answer, or 0 when it cannot be reached.
static int helperAnswer()
{
#ifdef ADJACENT_IMPORTS_HELPER
    return adjacentHelperAnswer();
#else
    HMODULE helper = LoadLibraryA("adjacent_loaded.dll");
    if (!helper)
        return 0;
    auto answer = reinterpret_cast<AdjacentHelperAnswerFunc>(
        reinterpret_cast<void *>(GetProcAddress(helper, "adjacentHelperAnswer")));
    int result = answer ? answer() : 0;
    FreeLibrary(helper);
    return result;
#endif
}

static NPError checked() { return helperAnswer() == AdjacentHelperAnswer ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR; }

static NPError NPP_New(NPMIMEType, NPP, uint16_t, int16_t, char **, char **, NPSavedData *) { return NPERR_NO_ERROR; }

static NPError NPP_Destroy(NPP, NPSavedData **) { return NPERR_NO_ERROR; }

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *pluginFuncs)
{
    if (!pluginFuncs)
        return NPERR_GENERIC_ERROR;
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return checked(); }

extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
