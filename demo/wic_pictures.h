// PNG and animated GIF files encoded by the platform's imaging component
// (WIC), from pictures taken of the screen.
#pragma once
#include <string>

#include "screen_shot.h"

// Writes the picture as a PNG file; false when it cannot.
bool writePngFile(const std::string &path, const ScreenShot &shot);

// An animated GIF being written, one frame after the other.
struct GifFile;
// Creates the file, whose frames follow each other every delayMs and repeat
// without end (delayMs 0: a still picture, without either), rounded to the
// format's hundredths of a second; null when it cannot be made.
GifFile *openGifFile(const std::string &path, long delayMs);
// Appends the picture as the next frame; false when it cannot.
bool addGifFrame(GifFile *gif, const ScreenShot &shot);
// Completes the file when keep is true and every frame went in; otherwise
// removes it. False unless the file is complete.
bool closeGifFile(GifFile *gif, bool keep);
