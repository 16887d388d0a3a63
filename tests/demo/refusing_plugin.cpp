// A plug-in module for the host program's error paths: NPP_New fails for
// "application/x-demo-nostart", NPP_NewStream fails for every instance of
// "application/x-demo-nostream".
#include <windows.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

char NoStreamTag;

NPError refusingNew(NPMIMEType type, NPP instance, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    if (!type || strcmp(type, "application/x-demo-nostart") == 0)
        return NPERR_GENERIC_ERROR;
    instance->pdata = &NoStreamTag;
    return NPERR_NO_ERROR;
}

NPError refusingDestroy(NPP, NPSavedData **) { return NPERR_NO_ERROR; }
NPError refusingSetWindow(NPP, NPWindow *) { return NPERR_NO_ERROR; }
NPError refusingNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_GENERIC_ERROR; }

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    funcs->newp = refusingNew;
    funcs->destroy = refusingDestroy;
    funcs->setwindow = refusingSetWindow;
    funcs->newstream = refusingNewStream;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return NPERR_NO_ERROR; }
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
