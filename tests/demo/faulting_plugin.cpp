// A plug-in module for the survey's worst runs: for "application/x-demo-crash"
// its NPP_New faults, writing through a null pointer inside the C runtime's
// strcpy (so that the fault lies in system code, as the faults of real
// plug-ins handing bad buffers did); for "application/x-demo-hang" its
// NPP_Write never returns.
#include <windows.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

typedef char *(__cdecl *CopyFunc)(char *, const char *);

NPError faultingNew(NPMIMEType type, NPP, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    if (type && strcmp(type, "application/x-demo-crash") == 0) {
        CopyFunc copy = reinterpret_cast<CopyFunc>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "strcpy")));
        char *volatile nowhere = nullptr;
        copy(nowhere, "the plug-in's words");
    }
    return NPERR_NO_ERROR;
}

NPError faultingDestroy(NPP, NPSavedData **) { return NPERR_NO_ERROR; }
NPError faultingSetWindow(NPP, NPWindow *) { return NPERR_NO_ERROR; }
NPError faultingNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_NO_ERROR; }
NPError faultingDestroyStream(NPP, NPStream *, NPReason) { return NPERR_NO_ERROR; }
int32_t faultingWriteReady(NPP, NPStream *) { return 0x0FFFFFFF; }

int32_t faultingWrite(NPP, NPStream *, int32_t, int32_t, void *)
{
    for (;;)
        Sleep(1000);
}

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    funcs->newp = faultingNew;
    funcs->destroy = faultingDestroy;
    funcs->setwindow = faultingSetWindow;
    funcs->newstream = faultingNewStream;
    funcs->destroystream = faultingDestroyStream;
    funcs->writeready = faultingWriteReady;
    funcs->write = faultingWrite;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return NPERR_NO_ERROR; }
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
