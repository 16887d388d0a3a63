// PNG encoding through WIC (windowscodecs), which Windows and Wine both have.
#include "png_file.h"

#include <windows.h>
#include <wincodec.h>

#include <string.h>

bool isPngPath(const std::string &path)
{
    return path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// Releases a COM object that may not have been made.
template <typename T> static void release(T *object)
{
    if (object)
        object->Release();
}

static bool encodePng(IWICImagingFactory *factory, const std::wstring &path, int width, int height,
                      const unsigned char *pixels, int stride)
{
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    bool written = SUCCEEDED(factory->CreateStream(&stream)) &&
                   SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
                   SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
                   SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
                   SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
                   SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
                   IsEqualGUID(format, GUID_WICPixelFormat24bppBGR);
    // The encoder takes rows top-down, one call after the other; the bitmap
    // holds them bottom-up.
    for (int row = 0; written && row < height; ++row) {
        BYTE *line = const_cast<BYTE *>(pixels + static_cast<size_t>(height - 1 - row) * stride);
        written = SUCCEEDED(frame->WritePixels(1, stride, stride, line));
    }
    written = written && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    release(frame);
    release(encoder);
    release(stream);
    return written;
}

/* writePngFile */
bool writePngFile(const std::string &path, int width, int height, const void *pixels, int stride)
{
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return false;
    std::wstring widePath(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &widePath[0], length);
    widePath.resize(length - 1);
    // S_FALSE (already initialised on this thread) counts as success and is
    // balanced by CoUninitialize as well.
    HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(initialized))
        return false;
    IWICImagingFactory *factory = nullptr;
    bool written = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IWICImagingFactory, reinterpret_cast<void **>(&factory))) &&
                   encodePng(factory, widePath, width, height, static_cast<const unsigned char *>(pixels), stride);
    release(factory);
    CoUninitialize();
    if (!written)
        DeleteFileA(path.c_str()); // no half-written picture stays behind; there may be none to delete
    return written;
}
