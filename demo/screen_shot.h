// Pictures of the host window taken from the screen, and the files --shot
// writes of them: a bitmap file written directly, PNG and GIF through the
// platform's imaging component.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// 24-bit pixels, blue first, rows top-down and padded to four bytes.
struct ScreenShot {
    int width = 0, height = 0;
    int stride = 0;
    std::vector<unsigned char> bgr;
};

enum ShotKind { ShotUnknown, ShotBmp, ShotPng, ShotGif };

// The kind that the path's extension names, in any letter case.
ShotKind shotKindOf(const std::string &path);

// The client area of the window as the screen shows it, child windows of
// other threads included, after every window has painted what is due;
// false when the window has no area or the screen cannot be read.
bool captureClientArea(HWND window, ScreenShot *shot);

// Writes the picture as the path's kind (a GIF of one frame for .gif);
// false when it cannot, with no half-written file left behind.
bool saveShot(const std::string &path, const ScreenShot &shot);
