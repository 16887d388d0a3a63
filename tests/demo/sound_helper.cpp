// A helper DLL that a plug-in brings for its sound, as plug-ins shipped
// their players: it imports the wave-out functions itself and plays 0.3 s of
// a 100 Hz square wave at a quarter of full scale, 16-bit mono at 8000 Hz.
#include <windows.h>
#include <mmsystem.h>

namespace {

const int Frames = 2400;
short Samples[Frames];
WAVEHDR Header;
HWAVEOUT Wave;

} // namespace

extern "C" __declspec(dllexport) void helperPlay()
{
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    if (Wave || waveOutOpen(&Wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        return;
    for (int i = 0; i < Frames; ++i)
        Samples[i] = (i / 40) % 2 ? -8192 : 8192;
    Header = {};
    Header.lpData = reinterpret_cast<LPSTR>(Samples);
    Header.dwBufferLength = sizeof Samples;
    waveOutPrepareHeader(Wave, &Header, sizeof Header);
    waveOutWrite(Wave, &Header, sizeof Header);
}

extern "C" __declspec(dllexport) void helperStop()
{
    if (!Wave)
        return;
    waveOutReset(Wave);
    waveOutUnprepareHeader(Wave, &Header, sizeof Header);
    waveOutClose(Wave);
    Wave = nullptr;
}
