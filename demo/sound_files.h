// The files and the line that show --sound makes of a recording: the WAV
// file as the plug-in wrote it, a waveform picture beside it, and
// "sound: OUT.wav, 2.50 s of 22050 Hz 16-bit mono, peak -6 dBFS".
#pragma once
#include <string>

#include "sound_recording.h"

// The picture's path for a WAV file's: OUT.wav -> OUT.png.
std::string waveformPathFor(const std::string &wavPath);

// Ends the recording and writes OUT.wav and its picture of width x height,
// printing the sound line (or "sound: none played", writing nothing);
// false after printing why a file could not be written.
bool saveSoundRecording(const std::string &wavPath, int width, int height);

// False, after printing why, for a --sound path that is no OUT.wav in a
// folder that exists.
bool checkSoundTarget(const std::string &wavPath);
