// Bitmap in, PNG pictures out: the thumbnail is the picture shrunk by
// averaging the pixels each of its own covers.
#include "survey_pictures.h"

#include <windows.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "screen_shot.h"
#include "wic_pictures.h"

namespace {

// A 24-bit bottom-up or top-down bitmap file, as show writes it.
bool readBitmapFile(const std::string &path, ScreenShot *shot)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    BITMAPFILEHEADER header;
    BITMAPINFOHEADER info;
    // The tests run left to right, so the fields are looked at only after both headers were read
    // in full. The limit of 4096 bounds the buffer below, at most 12288 bytes a row and 4096 rows.
    // The pixels are sought through bfOffBits, as they need not follow the headers directly.
    bool read = fread(&header, sizeof header, 1, file) == 1 && fread(&info, sizeof info, 1, file) == 1 &&
                header.bfType == 0x4d42 && info.biBitCount == 24 && info.biCompression == BI_RGB &&
                info.biWidth > 0 && info.biWidth <= 4096 && info.biHeight != 0 && abs(info.biHeight) <= 4096 &&
                fseek(file, static_cast<long>(header.bfOffBits), SEEK_SET) == 0;
    if (read) {
        shot->width = info.biWidth;
        shot->height = abs(info.biHeight);
        // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and
        // takes 16.
        shot->stride = (shot->width * 3 + 3) & ~3;
        shot->bgr.resize(static_cast<size_t>(shot->stride) * shot->height);
        for (int row = 0; read && row < shot->height; ++row) {
            // A positive height means the file starts with the bottom row; of three rows, the
            // first read goes to index 2. The buffer is top-down either way.
            int target = info.biHeight > 0 ? shot->height - 1 - row : row;
            read = fread(&shot->bgr[static_cast<size_t>(target) * shot->stride], shot->stride, 1, file) == 1;
        }
    }
    fclose(file);
    return read;
}

bool anyPixelOtherThan(const ScreenShot &shot, COLORREF colour)
{
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const unsigned char *p = &shot.bgr[static_cast<size_t>(y) * shot.stride + x * 3];
            // Pixels are stored blue, green, red, while RGB takes red first.
            if (RGB(p[2], p[1], p[0]) != colour)
                return true;
        }
    return false;
}

ScreenShot shrunk(const ScreenShot &shot, int width)
{
    ScreenShot small;
    small.width = std::min(width, shot.width);
    // A very flat picture would round to no rows: 4096x1 at width 160 gives 0, so one row is kept.
    small.height = std::max(1, shot.height * small.width / shot.width);
    small.stride = (small.width * 3 + 3) & ~3;
    small.bgr.assign(static_cast<size_t>(small.stride) * small.height, 0);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
            // The blocks meet without gap or overlap: from 400 to 160 pixels, x = 0 covers columns
            // 0 and 1, x = 1 covers 2 to 4. The max keeps a block from being empty, so count is
            // never zero.
            int x0 = x * shot.width / small.width, x1 = std::max(x0 + 1, (x + 1) * shot.width / small.width);
            int y0 = y * shot.height / small.height, y1 = std::max(y0 + 1, (y + 1) * shot.height / small.height);
            // Even a block of 4096 by 4096 pixels of 255 sums to 4278190080, which still fits 32
            // bits.
            unsigned sums[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += shot.bgr[static_cast<size_t>(sy) * shot.stride + sx * 3 + c];
            unsigned count = static_cast<unsigned>((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c)
                small.bgr[static_cast<size_t>(y) * small.stride + x * 3 + c] =
                    static_cast<unsigned char>(sums[c] / count);
        }
    return small;
}

} // namespace

bool convertRunPicture(const std::string &bitmapPath, const std::string &pngPath, const std::string &thumbnailPath,
                       SurveyPicture *picture)
{
    ScreenShot shot;
    if (!readBitmapFile(bitmapPath, &shot))
        return false;
    picture->width = shot.width;
    picture->height = shot.height;
    picture->drew = anyPixelOtherThan(shot, GetSysColor(COLOR_WINDOW));
    // A failed PNG leaves the thumbnail unwritten. The size and drew are set by then, but
    // surveyOneRun takes nothing from the picture on false.
    return writePngFile(pngPath, shot) && writePngFile(thumbnailPath, shrunk(shot, ThumbnailWidth));
}
