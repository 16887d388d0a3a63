// Sample plug-in for "audio/x-tljv-tone": plays the sine tone that its file
// describes through the platform's wave-out device, as the music plug-ins of
// the time played what they synthesised. The file is text, one "name value"
// per line ("#" starts a comment): frequency in Hz, length in seconds, rate
// in samples per second, channels 1 or 2. Every buffer of the tone is handed
// to the device at once when the stream ends; NPP_Destroy stops the device
// and closes it. The window shows the tone's description over a sketch of
// its wave; the status line says what is played.
#include <windows.h>
#include <mmsystem.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

NPNetscapeFuncs Host;

// A description longer than this is no tone file.
const uint32_t FileLimit = 4096;

// Half of full scale: a peak of -6 dBFS.
const double Amplitude = 16384.0;

// Each buffer holds a tenth of a second.
const int BuffersPerSecond = 10;

struct Tone {
    double frequency, seconds;
    long rate, channels;
};

struct TonePlayer {
    NPP instance;
    HWND window;
    WNDPROC hostProcedure; // the child window's procedure before ours
    char file[FileLimit + 1];
    uint32_t fileLength;
    bool tooLong;
    bool parsed;
    Tone tone;
    HWAVEOUT wave;
    WAVEHDR *headers;
    int headerCount;
    short *samples;
};

const char *lastPathPart(const char *url)
{
    if (!url)
        return "";
    const char *part = url;
    for (const char *at = url; *at; ++at)
        if (*at == '/' || *at == '\\')
            part = at + 1;
    return part;
}

void showStatus(TonePlayer *player, const char *message)
{
    if (Host.status)
        Host.status(player->instance, message);
}

// Reads the description; false when a value is missing or out of range.
bool parseTone(char *text, Tone *tone)
{
    *tone = {0, 0, 0, 0};
    for (char *line = strtok(text, "\r\n"); line; line = strtok(nullptr, "\r\n")) {
        char name[32];
        double value;
        if (line[0] == '#' || sscanf(line, "%31s %lf", name, &value) != 2)
            continue;
        if (strcmp(name, "frequency") == 0)
            tone->frequency = value;
        else if (strcmp(name, "length") == 0)
            tone->seconds = value;
        else if (strcmp(name, "rate") == 0)
            tone->rate = static_cast<long>(value);
        else if (strcmp(name, "channels") == 0)
            tone->channels = static_cast<long>(value);
    }
    return tone->rate >= 8000 && tone->rate <= 96000 && tone->channels >= 1 && tone->channels <= 2 &&
           tone->frequency >= 1 && tone->frequency < tone->rate / 2.0 && tone->seconds > 0 && tone->seconds <= 60;
}

void stopPlaying(TonePlayer *player)
{
    if (player->wave) {
        // Results ignored: the device is being given up either way.
        waveOutReset(player->wave);
        for (int i = 0; i < player->headerCount; ++i)
            waveOutUnprepareHeader(player->wave, &player->headers[i], sizeof(WAVEHDR));
        waveOutClose(player->wave);
        player->wave = nullptr;
    }
    free(player->headers);
    free(player->samples);
    player->headers = nullptr;
    player->samples = nullptr;
    player->headerCount = 0;
}

// Synthesises the tone and hands every buffer to the device; the status
// line says what plays, or why nothing does.
void play(TonePlayer *player, const char *name)
{
    const Tone &tone = player->tone;
    char message[200];
    const long frames = static_cast<long>(tone.seconds * tone.rate + 0.5);
    const long perBuffer = tone.rate / BuffersPerSecond;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(tone.channels);
    format.nSamplesPerSec = static_cast<DWORD>(tone.rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(2 * tone.channels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    MMRESULT opened = waveOutOpen(&player->wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        player->wave = nullptr;
        snprintf(message, sizeof message, "nptone: the sound device refused the tone (waveOutOpen answered %u)",
                 opened);
        showStatus(player, message);
        return;
    }
    player->headerCount = static_cast<int>((frames + perBuffer - 1) / perBuffer);
    player->headers = static_cast<WAVEHDR *>(calloc(player->headerCount, sizeof(WAVEHDR)));
    player->samples = static_cast<short *>(malloc(sizeof(short) * frames * tone.channels));
    if (!player->headers || !player->samples) {
        stopPlaying(player);
        showStatus(player, "nptone: no memory for the tone");
        return;
    }
    const double step = 2 * 3.14159265358979323846 * tone.frequency / tone.rate;
    for (long n = 0; n < frames; ++n)
        for (long c = 0; c < tone.channels; ++c)
            player->samples[n * tone.channels + c] = static_cast<short>(lround(Amplitude * sin(step * n)));
    for (int i = 0; i < player->headerCount; ++i) {
        long first = i * perBuffer;
        long count = first + perBuffer <= frames ? perBuffer : frames - first;
        WAVEHDR *header = &player->headers[i];
        header->lpData = reinterpret_cast<LPSTR>(player->samples + first * tone.channels);
        header->dwBufferLength = static_cast<DWORD>(count * format.nBlockAlign);
        if (waveOutPrepareHeader(player->wave, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
            waveOutWrite(player->wave, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            stopPlaying(player);
            showStatus(player, "nptone: the sound device did not take the tone");
            return;
        }
    }
    snprintf(message, sizeof message, "nptone: %s, %g Hz for %.2f s at %ld Hz, %ld channel%s", name, tone.frequency,
             tone.seconds, tone.rate, tone.channels, tone.channels == 1 ? "" : "s");
    showStatus(player, message);
}

void paintTone(TonePlayer *player, HDC dc, const RECT &area)
{
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (!player->parsed)
        return;
    const Tone &tone = player->tone;
    // A sketch of the wave: four periods across the window, whatever the
    // frequency.
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 96, 160));
    HGDIOBJ old = SelectObject(dc, pen);
    int middle = area.bottom / 2;
    for (int x = 0; x < area.right; ++x) {
        int y = middle - static_cast<int>(middle * 0.6 * sin(x * 8 * 3.14159265358979323846 / area.right));
        if (x == 0)
            MoveToEx(dc, x, y, nullptr);
        else
            LineTo(dc, x, y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    char text[120];
    snprintf(text, sizeof text, "%g Hz, %.2f s, %ld Hz, %s", tone.frequency, tone.seconds, tone.rate,
             tone.channels == 1 ? "mono" : "stereo");
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 4, 4, text, static_cast<int>(strlen(text)));
}

LRESULT CALLBACK toneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TonePlayer *player = reinterpret_cast<TonePlayer *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!player)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_ERASEBKGND)
        return 1; // WM_PAINT fills the whole window
    if (message != WM_PAINT)
        return CallWindowProcA(player->hostProcedure, window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    paintTone(player, dc, area);
    EndPaint(window, &paint);
    return 0;
}

/* NPP_New */
NPError toneNew(NPMIMEType, NPP instance, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    TonePlayer *player = static_cast<TonePlayer *>(calloc(1, sizeof(TonePlayer)));
    if (!player)
        return NPERR_GENERIC_ERROR;
    player->instance = instance;
    instance->pdata = player;
    return NPERR_NO_ERROR;
}

/* NPP_Destroy */
NPError toneDestroy(NPP instance, NPSavedData **)
{
    TonePlayer *player = static_cast<TonePlayer *>(instance->pdata);
    if (!player)
        return NPERR_NO_ERROR;
    stopPlaying(player);
    if (player->window) {
        SetWindowLongPtrA(player->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(player->hostProcedure));
        SetWindowLongPtrA(player->window, GWLP_USERDATA, 0);
    }
    free(player);
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

/* NPP_SetWindow */
NPError toneSetWindow(NPP instance, NPWindow *window)
{
    TonePlayer *player = static_cast<TonePlayer *>(instance->pdata);
    HWND child = static_cast<HWND>(window ? window->window : nullptr);
    if (!player || !child)
        return NPERR_GENERIC_ERROR;
    if (child == player->window)
        return NPERR_NO_ERROR;
    player->window = child;
    player->hostProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(child, GWLP_WNDPROC));
    SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(player));
    SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(toneWindowProc));
    InvalidateRect(child, nullptr, FALSE);
    return NPERR_NO_ERROR;
}

/* NPP_NewStream */
NPError toneNewStream(NPP instance, NPMIMEType, NPStream *, NPBool, uint16_t *stype)
{
    TonePlayer *player = static_cast<TonePlayer *>(instance->pdata);
    if (!player)
        return NPERR_GENERIC_ERROR;
    player->fileLength = 0;
    player->tooLong = false;
    *stype = NP_NORMAL;
    return NPERR_NO_ERROR;
}

/* NPP_WriteReady */
int32_t toneWriteReady(NPP, NPStream *) { return 1024; }

/* NPP_Write */
// A file longer than a description can be is taken whole and then refused.
int32_t toneWrite(NPP instance, NPStream *, int32_t, int32_t len, void *buffer)
{
    TonePlayer *player = static_cast<TonePlayer *>(instance->pdata);
    if (!player || len < 0)
        return -1;
    uint32_t room = FileLimit - player->fileLength;
    uint32_t taken = static_cast<uint32_t>(len) < room ? static_cast<uint32_t>(len) : room;
    memcpy(player->file + player->fileLength, buffer, taken);
    player->fileLength += taken;
    player->tooLong = player->tooLong || taken < static_cast<uint32_t>(len);
    return len;
}

/* NPP_DestroyStream */
NPError toneDestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    TonePlayer *player = static_cast<TonePlayer *>(instance->pdata);
    if (!player)
        return NPERR_GENERIC_ERROR;
    if (reason != NPRES_DONE)
        return NPERR_NO_ERROR;
    const char *name = lastPathPart(stream ? stream->url : nullptr);
    player->file[player->fileLength] = 0;
    if (player->tooLong || !parseTone(player->file, &player->tone)) {
        char message[MAX_PATH + 64];
        snprintf(message, sizeof message, "nptone: %s describes no tone it can play", name);
        showStatus(player, message);
        return NPERR_NO_ERROR;
    }
    player->parsed = true;
    stopPlaying(player);
    play(player, name);
    if (player->window)
        InvalidateRect(player->window, nullptr, FALSE);
    return NPERR_NO_ERROR;
}

} // namespace

/* NP_GetEntryPoints */
extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    if (!funcs)
        return NPERR_GENERIC_ERROR;
    funcs->version = NP_VERSION_09;
    funcs->newp = toneNew;
    funcs->destroy = toneDestroy;
    funcs->setwindow = toneSetWindow;
    funcs->newstream = toneNewStream;
    funcs->destroystream = toneDestroyStream;
    funcs->writeready = toneWriteReady;
    funcs->write = toneWrite;
    return NPERR_NO_ERROR;
}

/* NP_Initialize */
extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *browserFuncs)
{
    if (!browserFuncs || browserFuncs->size < sizeof(NPNetscapeFuncs))
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    Host = *browserFuncs;
    return NPERR_NO_ERROR;
}

/* NP_Shutdown */
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
