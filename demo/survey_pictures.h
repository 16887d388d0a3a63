// The pictures of a survey run: the window's picture that show saved as a
// bitmap, judged for whether the plug-in drew anything, and turned into the
// PNG picture and the thumbnail of the report.
#pragma once
#include <string>

struct SurveyPicture {
    int width = 0, height = 0;
    // Some pixel differs from the colour that the library's plug-in window
    // is painted with before the plug-in draws (the system's window colour):
    // a window the plug-in left alone is that colour throughout.
    bool drew = false;
};

// Reads show's 24-bit bitmap, writes it as a PNG and a thumbnail at most
// ThumbnailWidth wide; false when the bitmap cannot be read or a file not
// written.
bool convertRunPicture(const std::string &bitmapPath, const std::string &pngPath, const std::string &thumbnailPath,
                       SurveyPicture *picture);

const int ThumbnailWidth = 160;
