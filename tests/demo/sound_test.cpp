// show --sound: what a plug-in hands to the wave-out device, recorded as a
// WAV file with its format, a waveform picture and one line, whether the
// plug-in imports the functions or looks them up at run time, directly or
// behind the tracing proxy.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "demo_run.h"
#include "test_support.h"

namespace {

// A WAV file's format chunk and data, as written.
struct WaveFile {
    WAVEFORMATEX format = {};
    size_t formatBytes = 0;
    std::string data;

    bool load(const std::string &path)
    {
        std::string bytes = readFile(path);
        if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
            return false;
        bool haveFormat = false, haveData = false;
        for (size_t at = 12; at + 8 <= bytes.size();) {
            uint32_t size = *reinterpret_cast<const uint32_t *>(&bytes[at + 4]);
            if (at + 8 + size > bytes.size())
                return false;
            if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16) {
                memcpy(&format, &bytes[at + 8], size < sizeof format ? size : sizeof format);
                formatBytes = size;
                haveFormat = true;
            } else if (bytes.compare(at, 4, "data") == 0) {
                data = bytes.substr(at + 8, size);
                haveData = true;
            }
            at += 8 + size + (size & 1);
        }
        return haveFormat && haveData;
    }

    double seconds() const { return double(data.size()) / format.nAvgBytesPerSec; }

    // Channel 0 of 16-bit or 8-bit PCM, as a signed value.
    int sample(size_t frame) const
    {
        const char *at = data.data() + frame * format.nBlockAlign;
        if (format.wBitsPerSample == 8)
            return static_cast<unsigned char>(at[0]) - 128;
        return *reinterpret_cast<const int16_t *>(at);
    }

    // Upward zero crossings of channel 0 per second.
    double frequency() const
    {
        size_t frames = data.size() / format.nBlockAlign, crossings = 0;
        for (size_t i = 1; i < frames; ++i)
            crossings += sample(i - 1) < 0 && sample(i) >= 0;
        return crossings / seconds();
    }
};

class SoundTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        copyInto(folder, "nptone.dll", "nptone.dll");
    }

    void writeTone(const char *name, const char *description)
    {
        FILE *file = fopen((folder + "\\" + name).c_str(), "wb");
        ASSERT_TRUE(file);
        fputs(description, file);
        fclose(file);
    }
};

// The tone as its file describes it, through the plug-in's own imports and
// through the proxy, which loads the real module itself: its length within
// one buffer (a tenth of a second), its frequency within 1 %, the format it
// was opened with, a picture that shows it, and a quiet error stream.
TEST_F(SoundTest, TheToneIsRecordedAsItWasPlayed)
{
    struct Case {
        const char *description;
        double frequency, seconds;
        long rate;
        int channels;
        const char *more;
        const char *line;
    } cases[] = {
        {"frequency 440\nlength 2.5\nrate 22050\nchannels 1\n", 440, 2.5, 22050, 1, "",
         "2.50 s of 22050 Hz 16-bit mono, peak -6 dBFS"},
        {"# stereo\r\nfrequency 1000\r\nlength 0.75\r\nrate 11025\r\nchannels 2\r\n", 1000, 0.75, 11025, 2,
         " --trace trace.txt", "0.75 s of 11025 Hz 16-bit stereo, peak -6 dBFS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        writeTone("t.tone", c.description);
        DemoRun run = show("t.tone", "--size 200x100 --sound tone.wav" + std::string(c.more));
        ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", run.err);
        EXPECT_NE(std::string::npos, run.out.find("sound: tone.wav, " + std::string(c.line) + "\n")) << run.out;
        WaveFile wave;
        ASSERT_TRUE(wave.load(folder + "\\tone.wav"));
        EXPECT_EQ(16u, wave.formatBytes);
        EXPECT_EQ(WAVE_FORMAT_PCM, wave.format.wFormatTag);
        EXPECT_EQ(c.channels, wave.format.nChannels);
        EXPECT_EQ(DWORD(c.rate), wave.format.nSamplesPerSec);
        EXPECT_EQ(16, wave.format.wBitsPerSample);
        EXPECT_EQ(2 * c.channels, wave.format.nBlockAlign);
        EXPECT_NEAR(c.seconds, wave.seconds(), 0.1);
        EXPECT_NEAR(c.frequency, wave.frequency(), c.frequency * 0.01);
        Picture picture;
        ASSERT_TRUE(picture.load(folder + "\\tone.png"));
        EXPECT_EQ(200, picture.width);
        EXPECT_EQ(100, picture.height);
        // The wave fills about half of the height around the middle, and
        // nothing beyond it.
        EXPECT_TRUE(picture.dark(100, 50) && picture.dark(100, 30) && picture.dark(100, 70));
        EXPECT_FALSE(picture.dark(100, 10) || picture.dark(100, 90));
    }
}

// A plug-in that finds the functions with GetProcAddress gets the
// recording's: its 8-bit square wave arrives whole.
TEST_F(SoundTest, FunctionsLookedUpAtRunTimeAreRecordedToo)
{
    copyInto(folder, "demo_lookup_sound.dll", "npsquare.dll");
    writeTone("s.square", "any");
    DemoRun run = show("s.square", "--sound square.wav");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("sound: square.wav, 0.50 s of 8000 Hz 8-bit mono, peak -6 dBFS\n"))
        << run.out;
    WaveFile wave;
    ASSERT_TRUE(wave.load(folder + "\\square.wav"));
    ASSERT_EQ(4000u, wave.data.size());
    EXPECT_EQ(192, static_cast<unsigned char>(wave.data[0]));
    EXPECT_EQ(64, static_cast<unsigned char>(wave.data[40]));
    EXPECT_EQ(64, static_cast<unsigned char>(wave.data[3999]));
}

// The plug-in's DLLs are recorded too: a helper beside it that plays.
TEST_F(SoundTest, AHelperDllOfThePluginIsRecordedToo)
{
    copyInto(folder, "demo_helper_sound.dll", "nphelped.dll");
    copyInto(folder, "demo_sound_helper.dll", "demo_sound_helper.dll");
    writeTone("h.helped", "any");
    DemoRun run = show("h.helped", "--sound helped.wav");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("sound: helped.wav, 0.30 s of 8000 Hz 16-bit mono, peak -12 dBFS\n"))
        << run.out;
}

// Opening the device is not playing: no buffer written, no files.
TEST_F(SoundTest, ADeviceOpenedWithoutABufferPlaysNothing)
{
    copyInto(folder, "demo_sound.dll", "npsound.dll");
    writeTone("quiet.snd", "any");
    DemoRun run = show("quiet.snd", "--sound quiet.wav");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("waveOutOpen answered 0")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("sound: none played\n")) << run.out;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\quiet.wav").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\quiet.png").c_str()));
}

TEST_F(SoundTest, ASoundPathThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    for (const char *target : {"tone.mp3", "no-such-folder\\tone.wav"}) {
        DemoRun run = show("sample.txt", std::string("--sound ") + target);
        EXPECT_EQ(2u, run.exitCode) << target;
        EXPECT_NE(std::string::npos, run.err.find("--sound")) << run.err;
    }
}

} // namespace
