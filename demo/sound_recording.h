// What a plug-in hands to the platform's wave-out device, recorded while it
// plays: the format each device was opened with and every buffer written to
// it, in order. The plug-in's calls still go to the device unchanged; the
// recording only copies their data.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The sound of one device as the plug-in wrote it.
struct SoundTake {
    std::vector<unsigned char> format; // the WAVEFORMATEX as opened, its extra bytes included
    std::vector<unsigned char> data;   // every buffer written, in order
    size_t buffers = 0;
};

// What a run played: the first device that was written to, and how many
// other devices received buffers too (those are not kept).
struct SoundRecording {
    bool played = false;
    SoundTake take;
    int otherDevices = 0;
};

// From now on, every module that is loaded outside the system's folder
// (a plug-in, the DLLs it brings, the tracing proxy) has its imports of
// waveOutOpen, waveOutWrite and waveOutClose, and the answers of its
// GetProcAddress for them, sent through the recording. False when the
// platform offers no load notification.
bool startSoundRecording();

// Ends the recording (modules patched so far keep forwarding to the device)
// and hands over what was played.
SoundRecording finishSoundRecording();
