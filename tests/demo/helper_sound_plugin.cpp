// A plug-in module whose sound comes from a DLL beside it: its import table
// names demo_sound_helper.dll, whose helperPlay it calls when its stream
// ends and whose helperStop it calls in NPP_Destroy.
#include <windows.h>

#include "hosting/npapi.h"

extern "C" __declspec(dllimport) void helperPlay();
extern "C" __declspec(dllimport) void helperStop();

namespace {

NPError helpedNew(NPMIMEType, NPP, uint16_t, int16_t, char *[], char *[], NPSavedData *) { return NPERR_NO_ERROR; }

NPError helpedDestroy(NPP, NPSavedData **)
{
    helperStop();
    return NPERR_NO_ERROR;
}

NPError helpedSetWindow(NPP, NPWindow *) { return NPERR_NO_ERROR; }
NPError helpedNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_NO_ERROR; }
int32_t helpedWriteReady(NPP, NPStream *) { return 0x0FFFFFFF; }
int32_t helpedWrite(NPP, NPStream *, int32_t, int32_t length, void *) { return length; }

NPError helpedDestroyStream(NPP, NPStream *, NPReason)
{
    helperPlay();
    return NPERR_NO_ERROR;
}

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    funcs->newp = helpedNew;
    funcs->destroy = helpedDestroy;
    funcs->setwindow = helpedSetWindow;
    funcs->newstream = helpedNewStream;
    funcs->destroystream = helpedDestroyStream;
    funcs->writeready = helpedWriteReady;
    funcs->write = helpedWrite;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return NPERR_NO_ERROR; }
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
