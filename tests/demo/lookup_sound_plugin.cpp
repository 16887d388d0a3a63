// A plug-in module that finds the wave-out functions at run time, as plug-ins
// that ran without a sound card did: it loads winmm.dll itself, asks
// GetProcAddress for each function and, when its stream ends, plays half a
// second of a 100 Hz square wave at half of full scale, 8-bit mono at
// 8000 Hz, in four buffers. NPP_Destroy stops the device and closes it.
#include <windows.h>
#include <mmsystem.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

typedef MMRESULT(WINAPI *OpenFunc)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
typedef MMRESULT(WINAPI *HeaderFunc)(HWAVEOUT, LPWAVEHDR, UINT);
typedef MMRESULT(WINAPI *DeviceFunc)(HWAVEOUT);

OpenFunc Open;
HeaderFunc Prepare, Unprepare, Write;
DeviceFunc Reset, Close;

const int Buffers = 4, BufferBytes = 1000;
unsigned char Samples[Buffers * BufferBytes];
WAVEHDR Headers[Buffers];
HWAVEOUT Wave;

template <typename Function> Function lookUp(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

NPError lookupNew(NPMIMEType, NPP, uint16_t, int16_t, char *[], char *[], NPSavedData *) { return NPERR_NO_ERROR; }

NPError lookupDestroy(NPP, NPSavedData **)
{
    if (Wave) {
        Reset(Wave);
        for (WAVEHDR &header : Headers)
            Unprepare(Wave, &header, sizeof header);
        Close(Wave);
    }
    Wave = nullptr;
    return NPERR_NO_ERROR;
}

NPError lookupSetWindow(NPP, NPWindow *) { return NPERR_NO_ERROR; }
NPError lookupNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_NO_ERROR; }
int32_t lookupWriteReady(NPP, NPStream *) { return 0x0FFFFFFF; }
int32_t lookupWrite(NPP, NPStream *, int32_t, int32_t length, void *) { return length; }

NPError lookupDestroyStream(NPP, NPStream *, NPReason)
{
    HMODULE winmm = LoadLibraryA("winmm.dll");
    if (!winmm || Wave)
        return NPERR_NO_ERROR;
    Open = lookUp<OpenFunc>(winmm, "waveOutOpen");
    Prepare = lookUp<HeaderFunc>(winmm, "waveOutPrepareHeader");
    Unprepare = lookUp<HeaderFunc>(winmm, "waveOutUnprepareHeader");
    Write = lookUp<HeaderFunc>(winmm, "waveOutWrite");
    Reset = lookUp<DeviceFunc>(winmm, "waveOutReset");
    Close = lookUp<DeviceFunc>(winmm, "waveOutClose");
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
    if (!Open || !Prepare || !Unprepare || !Write || !Reset || !Close ||
        Open(&Wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        Wave = nullptr;
        return NPERR_NO_ERROR;
    }
    for (int i = 0; i < Buffers * BufferBytes; ++i)
        Samples[i] = (i / 40) % 2 ? 64 : 192;
    for (int i = 0; i < Buffers; ++i) {
        Headers[i] = {};
        Headers[i].lpData = reinterpret_cast<LPSTR>(Samples + i * BufferBytes);
        Headers[i].dwBufferLength = BufferBytes;
        Prepare(Wave, &Headers[i], sizeof(WAVEHDR));
        Write(Wave, &Headers[i], sizeof(WAVEHDR));
    }
    return NPERR_NO_ERROR;
}

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    funcs->newp = lookupNew;
    funcs->destroy = lookupDestroy;
    funcs->setwindow = lookupSetWindow;
    funcs->newstream = lookupNewStream;
    funcs->destroystream = lookupDestroyStream;
    funcs->writeready = lookupWriteReady;
    funcs->write = lookupWrite;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return NPERR_NO_ERROR; }
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
