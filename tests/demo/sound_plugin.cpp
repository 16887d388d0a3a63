// A plug-in module that opens sound as it starts, as music players do: its
// NPP_New counts the sound devices and opens the default one, and reports
// both answers as its status; it takes every stream whole and ignores it.
#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>

#include "hosting/npapi.h"

namespace {

NPNetscapeFuncs *Host;
HWAVEOUT Wave;

NPError soundNew(NPMIMEType, NPP instance, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    UINT devices = waveOutGetNumDevs();
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    MMRESULT opened = waveOutOpen(&Wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR)
        Wave = nullptr;
    char message[96];
    snprintf(message, sizeof message, "npsound: waveOutGetNumDevs answered %u, waveOutOpen answered %u", devices,
             opened);
    Host->status(instance, message);
    return NPERR_NO_ERROR;
}

NPError soundDestroy(NPP, NPSavedData **)
{
    // Nothing was played, so nothing is left to finish before closing.
    if (Wave)
        waveOutClose(Wave);
    Wave = nullptr;
    return NPERR_NO_ERROR;
}

NPError soundSetWindow(NPP, NPWindow *) { return NPERR_NO_ERROR; }
NPError soundNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_NO_ERROR; }
NPError soundDestroyStream(NPP, NPStream *, NPReason) { return NPERR_NO_ERROR; }
int32_t soundWriteReady(NPP, NPStream *) { return 0x0FFFFFFF; }
int32_t soundWrite(NPP, NPStream *, int32_t, int32_t length, void *) { return length; }

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    funcs->newp = soundNew;
    funcs->destroy = soundDestroy;
    funcs->setwindow = soundSetWindow;
    funcs->newstream = soundNewStream;
    funcs->destroystream = soundDestroyStream;
    funcs->writeready = soundWriteReady;
    funcs->write = soundWrite;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *host)
{
    Host = host;
    return host ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
