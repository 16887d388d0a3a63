// Pictures as PNG files, encoded by the platform's imaging component (WIC).
#pragma once
#include <string>

// True when the path ends in ".png", in any letter case.
bool isPngPath(const std::string &path);
// Writes width x height pixels of 24-bit BGR, rows bottom-up with the given
// stride as a bitmap keeps them, as a PNG file; false when it cannot.
bool writePngFile(const std::string &path, int width, int height, const void *pixels, int stride);
