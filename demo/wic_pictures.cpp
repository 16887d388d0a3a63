// PNG and GIF encoding through WIC (windowscodecs), which Windows and Wine
// both have.
#include "wic_pictures.h"

#include <windows.h>
#include <wincodec.h>

#include <new>
#include <unordered_set>
#include <vector>

#include "gif_timing.h"

namespace {

// Releases a COM object that may not have been made.
template <typename T> void release(T *object)
{
    if (object)
        object->Release();
}

// A file that one of WIC's encoders writes. created: this run made (or
// emptied) the file, so it may remove it again.
struct EncoderFile {
    std::string path;
    bool comStarted = false;
    bool created = false;
    IWICImagingFactory *factory = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
};

bool widePathOf(const std::string &path, std::wstring *wide)
{
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return false;
    wide->assign(length, L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &(*wide)[0], length) != length)
        return false;
    wide->resize(length - 1);
    return true;
}

// False when the file cannot be made or the container has no encoder; the
// caller closes the file either way.
bool openEncoderFile(const std::string &path, const GUID &container, EncoderFile *file)
{
    file->path = path;
    // S_FALSE (already initialised on this thread) counts as success and is
    // balanced by CoUninitialize as well.
    file->comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::wstring widePath;
    if (!file->comStarted || !widePathOf(path, &widePath) ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void **>(&file->factory))) ||
        FAILED(file->factory->CreateStream(&file->stream)))
        return false;
    file->created = SUCCEEDED(file->stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE));
    return file->created && SUCCEEDED(file->factory->CreateEncoder(container, nullptr, &file->encoder)) &&
           SUCCEEDED(file->encoder->Initialize(file->stream, WICBitmapEncoderNoCache));
}

// Commits the encoder when keep is true; true when the file is complete.
// An incomplete file goes only when this run created it: a picture that was
// there before and could not be opened stays as it was.
bool closeEncoderFile(EncoderFile *file, bool keep)
{
    bool complete = keep && file->encoder && SUCCEEDED(file->encoder->Commit());
    release(file->encoder);
    release(file->stream); // closes the file, which can then be removed
    release(file->factory);
    if (file->comStarted)
        CoUninitialize();
    if (!complete && file->created)
        DeleteFileA(file->path.c_str()); // should it fail, the caller still reports the picture as not saved
    *file = EncoderFile();
    return complete;
}

// The next frame, of the picture's size, in the pixel format; false when the
// encoder would take another.
bool startFrame(IWICBitmapEncoder *encoder, const ScreenShot &shot, const WICPixelFormatGUID &wanted,
                IWICBitmapFrameEncode **frame)
{
    WICPixelFormatGUID format = wanted;
    return SUCCEEDED(encoder->CreateNewFrame(frame, nullptr)) && SUCCEEDED((*frame)->Initialize(nullptr)) &&
           SUCCEEDED((*frame)->SetSize(shot.width, shot.height)) && SUCCEEDED((*frame)->SetPixelFormat(&format)) &&
           IsEqualGUID(format, wanted);
}

BYTE *pixelsOf(const ScreenShot &shot) { return const_cast<BYTE *>(shot.bgr.data()); }

} // namespace

/* writePngFile */
bool writePngFile(const std::string &path, const ScreenShot &shot)
{
    EncoderFile file;
    IWICBitmapFrameEncode *frame = nullptr;
    bool written = openEncoderFile(path, GUID_ContainerFormatPng, &file) &&
                   startFrame(file.encoder, shot, GUID_WICPixelFormat24bppBGR, &frame) &&
                   SUCCEEDED(frame->WritePixels(shot.height, shot.stride, static_cast<UINT>(shot.bgr.size()),
                                                pixelsOf(shot))) &&
                   SUCCEEDED(frame->Commit());
    release(frame);
    return closeEncoderFile(&file, written);
}

struct GifFile {
    EncoderFile file;
    USHORT delay; // hundredths of a second; 0 for a still picture
    bool failed;
};

namespace {

// The picture's own colours when it has no more than a palette holds, so
// that every pixel keeps its colour exactly (a plug-in's picture often has
// a handful); else the 256 colours that the platform finds best for it.
bool initializePalette(IWICPalette *palette, IWICBitmap *bitmap, const ScreenShot &shot)
{
    std::unordered_set<WICColor> seen;
    std::vector<WICColor> colours;
    for (int y = 0; y < shot.height && colours.size() <= 256; ++y)
        for (int x = 0; x < shot.width && colours.size() <= 256; ++x) {
            const unsigned char *pixel = &shot.bgr[static_cast<size_t>(y) * shot.stride + x * 3];
            WICColor colour = 0xFF000000u | (WICColor(pixel[2]) << 16) | (WICColor(pixel[1]) << 8) | pixel[0];
            if (seen.insert(colour).second)
                colours.push_back(colour);
        }
    if (colours.size() <= 256)
        return SUCCEEDED(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size())));
    return SUCCEEDED(palette->InitializeFromBitmap(bitmap, 256, FALSE));
}

// The encoder takes 8-bit indexed pixels only: the picture goes through a
// palette of its colours and the format converter.
bool writeIndexedPixels(IWICImagingFactory *factory, IWICBitmapFrameEncode *frame, const ScreenShot &shot)
{
    IWICBitmap *bitmap = nullptr;
    IWICPalette *palette = nullptr;
    IWICFormatConverter *converter = nullptr;
    bool written =
        SUCCEEDED(factory->CreateBitmapFromMemory(shot.width, shot.height, GUID_WICPixelFormat24bppBGR, shot.stride,
                                                  static_cast<UINT>(shot.bgr.size()), pixelsOf(shot), &bitmap)) &&
        SUCCEEDED(factory->CreatePalette(&palette)) && initializePalette(palette, bitmap, shot) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(bitmap, GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone, palette, 0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(frame->SetPalette(palette)) && SUCCEEDED(frame->WriteSource(converter, nullptr));
    release(converter);
    release(palette);
    release(bitmap);
    return written;
}

} // namespace

/* openGifFile */
GifFile *openGifFile(const std::string &path, long delayMs)
{
    GifFile *gif = new (std::nothrow) GifFile();
    if (!gif)
        return nullptr;
    if (!openEncoderFile(path, GUID_ContainerFormatGif, &gif->file)) {
        closeEncoderFile(&gif->file, false);
        delete gif;
        return nullptr;
    }
    if (delayMs <= 0)
        return gif;
    long hundredths = (delayMs + 5) / 10;
    gif->delay = static_cast<USHORT>(hundredths < 1 ? 1 : hundredths > 65535 ? 65535 : hundredths);
    return gif;
}

/* addGifFrame */
bool addGifFrame(GifFile *gif, const ScreenShot &shot)
{
    IWICBitmapFrameEncode *frame = nullptr;
    bool added = !gif->failed && startFrame(gif->file.encoder, shot, GUID_WICPixelFormat8bppIndexed, &frame) &&
                 writeIndexedPixels(gif->file.factory, frame, shot) && SUCCEEDED(frame->Commit());
    release(frame);
    gif->failed = !added;
    return added;
}

/* closeGifFile */
bool closeGifFile(GifFile *gif, bool keep)
{
    std::string path = gif->file.path;
    bool complete = closeEncoderFile(&gif->file, keep && !gif->failed);
    // The timing is written by the program itself, on every platform: the
    // encoders' metadata writers differ (Wine's take nothing), and this way
    // the file is the same wherever it was made.
    if (complete && gif->delay && !writeGifTiming(path, gif->delay)) {
        DeleteFileA(path.c_str()); // this run made the file; should removing fail, the error is still reported
        complete = false;
    }
    delete gif;
    return complete;
}
