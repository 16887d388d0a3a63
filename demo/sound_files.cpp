// WAV files, waveform pictures and the summary line of a recording. The WAV
// file holds the format the device was opened with, as it was given (its
// extra bytes too), and the data as written; the length, the peak and the
// picture are read from PCM data only.
#include "sound_files.h"

#include <mmreg.h>
#include <mmsystem.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "output.h"
#include "screen_shot.h"
#include "whole_file.h"

namespace {

// Writes the lowest byte first, as RIFF wants it, whatever the byte order in memory: 22050
// (0x5622) in 4 bytes becomes 22 56 00 00.
void putWord(std::string *out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Integer PCM samples, in a plain or an extensible format.
struct PcmLayout {
    int bits, channels;
    long rate;
    int blockAlign;
};

// Fills layout only when it returns true. The checks let callers divide by rate and blockAlign
// without testing for zero, and they guarantee that the samples of all channels fit inside one
// frame, which sampleAt relies on when it computes offsets.
bool pcmLayoutOf(const SoundTake &take, PcmLayout *layout)
{
    // The shorter PCMWAVEFORMAT ends with wBitsPerSample, so a plain format without the cbSize
    // field still passes; nothing beyond it may be read before a further size check.
    if (take.format.size() < sizeof(PCMWAVEFORMAT))
        return false;
    const WAVEFORMATEX *format = reinterpret_cast<const WAVEFORMATEX *>(take.format.data());
    bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && take.format.size() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        const WAVEFORMATEXTENSIBLE *extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format);
        pcm = extensible->SubFormat.Data1 == WAVE_FORMAT_PCM;
    }
    int bits = format->wBitsPerSample;
    // Bits are rounded up to whole bytes, so 12-bit samples count as 2 bytes and 24-bit ones as 3.
    int bytes = (bits + 7) / 8;
    if (!pcm || bits < 8 || bits > 32 || format->nChannels == 0 || format->nSamplesPerSec == 0 ||
        format->nBlockAlign < bytes * format->nChannels)
        return false;
    *layout = {bits, format->nChannels, static_cast<long>(format->nSamplesPerSec), format->nBlockAlign};
    return true;
}

// Sample `channel` of frame `frame`, scaled to -1 .. 1.
double sampleAt(const SoundTake &take, const PcmLayout &layout, size_t frame, int channel)
{
    // The caller keeps frame below data.size() / blockAlign and channel below channels; nothing is
    // checked here.
    int bytes = (layout.bits + 7) / 8;
    const unsigned char *at = take.data.data() + frame * layout.blockAlign + channel * bytes;
    if (bytes == 1)
        return (at[0] - 128) / 128.0; // 8-bit samples are unsigned
    int32_t value = 0;
    // The bytes are placed at the top of the 32-bit value, so the sample's own sign bit becomes
    // the sign and one divisor serves every width. For 16 bits the shifts are 16 and 24: bytes 00
    // C0 give 0xC0000000, which is -0.5.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<int32_t>(at[i]) << (8 * (4 - bytes + i));
    return value / 2147483648.0;
}

std::string channelText(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// "2.50 s of 22050 Hz 16-bit mono, peak -6 dBFS"; for other formats their
// tag, and the length from their byte rate.
std::string describe(const SoundTake &take)
{
    const WAVEFORMATEX *format = reinterpret_cast<const WAVEFORMATEX *>(take.format.data());
    char text[160];
    PcmLayout layout;
    if (!pcmLayoutOf(take, &layout)) {
        double seconds = format->nAvgBytesPerSec ? double(take.data.size()) / format->nAvgBytesPerSec : 0;
        snprintf(text, sizeof text, "%.2f s of %lu Hz %s in format 0x%04X", seconds,
                 static_cast<unsigned long>(format->nSamplesPerSec), channelText(format->nChannels).c_str(),
                 format->wFormatTag);
        return text;
    }
    // The division drops an incomplete frame at the end of the data, so sampleAt never reads past
    // it.
    size_t frames = take.data.size() / layout.blockAlign;
    double peak = 0;
    for (size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < layout.channels; ++channel)
            peak = std::max(peak, fabs(sampleAt(take, layout, frame, channel)));
    char level[32];
    // Zero has no logarithm, so silence, or data without one whole frame, gets a word instead of a
    // level. A peak of 0.5 gives 20 * log10(0.5), about -6.
    if (peak > 0)
        snprintf(level, sizeof level, "peak %.0f dBFS", 20 * log10(peak));
    else
        snprintf(level, sizeof level, "silent");
    snprintf(text, sizeof text, "%.2f s of %ld Hz %d-bit %s, %s", double(frames) / layout.rate, layout.rate,
             layout.bits, channelText(layout.channels).c_str(), level);
    return text;
}

bool writeWaveFile(const std::string &path, const SoundTake &take)
{
    std::string file = "RIFF";
    // RIFF chunks start at even offsets, so odd data gets one zero byte after it. The RIFF size
    // counts that byte but the data chunk's own size does not: a 16-byte format with 5 bytes of
    // data gives 4 + 8 + 16 + 8 + 6 = 42 for the first and 5 for the second.
    size_t padded = take.data.size() + (take.data.size() & 1);
    putWord(&file, static_cast<uint32_t>(4 + 8 + take.format.size() + 8 + padded), 4);
    file += "WAVEfmt ";
    putWord(&file, static_cast<uint32_t>(take.format.size()), 4);
    file.append(reinterpret_cast<const char *>(take.format.data()), take.format.size());
    file += "data";
    putWord(&file, static_cast<uint32_t>(take.data.size()), 4);
    file.append(reinterpret_cast<const char *>(take.data.data()), take.data.size());
    if (padded != take.data.size())
        file.push_back(0);
    return writeWholeFile(path, file);
}

// Does not check x and y: the caller clips them to the picture. The bytes go in as blue, green,
// red.
void setPixel(ScreenShot *shot, int x, int y, COLORREF colour)
{
    unsigned char *at = &shot->bgr[size_t(y) * shot->stride + x * 3];
    at[0] = GetBValue(colour);
    at[1] = GetGValue(colour);
    at[2] = GetRValue(colour);
}

// The wave over time: for every column the lowest and the highest sample of
// the frames it spans, of all channels, dark on white around a grey middle
// line. A format that is not PCM gets the middle line alone.
ScreenShot waveformPicture(const SoundTake &take, int width, int height)
{
    ScreenShot shot;
    shot.width = width;
    shot.height = height;
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    shot.stride = (width * 3 + 3) & ~3;
    shot.bgr.assign(size_t(shot.stride) * height, 255);
    int middle = height / 2;
    for (int x = 0; x < width; ++x)
        setPixel(&shot, x, middle, RGB(176, 176, 176));
    PcmLayout layout;
    if (!pcmLayoutOf(take, &layout))
        return shot;
    size_t frames = take.data.size() / layout.blockAlign;
    if (!frames)
        return shot;
    for (int x = 0; x < width; ++x) {
        // Column x spans the frames from first up to, but not including, last. With 1000 frames on
        // 400 columns, column 0 takes frames 0 and 1, column 1 takes 2 to 4. With fewer frames
        // than columns the range would often be empty, so at least one frame is taken and
        // neighbouring columns repeat it.
        size_t first = frames * x / width, last = std::max(first + 1, frames * (x + 1) / width);
        // Starting both at 0 ties every column to the middle line, even where all its samples lie
        // on one side of it.
        double low = 0, high = 0;
        for (size_t frame = first; frame < last && frame < frames; ++frame)
            for (int channel = 0; channel < layout.channels; ++channel) {
                double value = sampleAt(take, layout, frame, channel);
                low = std::min(low, value);
                high = std::max(high, value);
            }
        // Rows count downward, so the highest sample gives the top row. At height 300 the middle
        // is 150: a high of 0.5 starts at row 75, while a low of -1 would reach row 300 and is
        // held at 299.
        int top = std::max(0, middle - static_cast<int>(lround(high * middle)));
        int bottom = std::min(height - 1, middle - static_cast<int>(lround(low * middle)));
        for (int y = top; y <= bottom; ++y)
            setPixel(&shot, x, y, RGB(0, 64, 128));
    }
    return shot;
}

} // namespace

// Only a dot after the last separator starts an extension: "out.wav" becomes "out.png", but
// "a.b\take" becomes "a.b\take.png".
std::string waveformPathFor(const std::string &wavPath)
{
    size_t dot = wavPath.find_last_of('.');
    size_t separator = wavPath.find_last_of("\\/");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return wavPath + ".png";
    return wavPath.substr(0, dot) + ".png";
}

// Ends the recording before anything else. A run that played nothing counts as a success and
// writes no file. The WAV file is written before the picture, so it stays on disk when the picture
// fails; the false result then makes runShow report a failed step, unless a crash was already
// reported.
bool saveSoundRecording(const std::string &wavPath, int width, int height)
{
    SoundRecording recording = finishSoundRecording();
    if (!recording.played) {
        printLine("sound: none played");
        return true;
    }
    std::string picturePath = waveformPathFor(wavPath);
    if (!writeWaveFile(wavPath, recording.take)) {
        printError("cannot save the sound as " + wavPath);
        return false;
    }
    if (!saveShot(picturePath, waveformPicture(recording.take, width, height))) {
        printError("cannot save the waveform picture as " + picturePath);
        return false;
    }
    std::string others = recording.otherDevices ? ", and " + std::to_string(recording.otherDevices) +
                                                      " more device" + (recording.otherDevices == 1 ? "" : "s") +
                                                      " played, not recorded"
                                                : "";
    printLine("sound: " + wavPath + ", " + describe(recording.take) + others);
    return true;
}

bool checkSoundTarget(const std::string &wavPath)
{
    // At least one character must stand before ".wav". The length test comes first because it also
    // keeps the pointer to the last four characters inside the string.
    if (wavPath.size() < 5 || _stricmp(wavPath.c_str() + wavPath.size() - 4, ".wav") != 0) {
        printError("--sound wants OUT.wav, got " + wavPath);
        return false;
    }
    size_t separator = wavPath.find_last_of("\\/");
    // The separator stays on the folder, since "C:" without it would mean the current folder of
    // that drive, not its root.
    std::string folder = separator == std::string::npos ? "." : wavPath.substr(0, separator + 1);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory test alone would accept a path
    // that does not exist.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        printError("--sound names a folder that does not exist: " + folder);
        return false;
    }
    return true;
}
