// Running the demo host program and reading the pictures it saves.
#include "demo_run.h"

#include <wincodec.h>

#include <algorithm>

#include "test_support.h"

std::string quote(const std::string &argument) { return "\"" + argument + "\""; }

DemoRun runDemo(const std::string &folder, const std::string &arguments)
{
    DemoRun run = {9999, "", ""};
    std::string outPath = folder + "\\out.txt", errPath = folder + "\\err.txt";
    HANDLE out = inheritableOutputFile(outPath);
    HANDLE err = inheritableOutputFile(errPath);
    // The program runs in the folder, so that relative names mean its files.
    HANDLE process = startProgram(programFolder() + "\\tljvdemo.exe", arguments, out, err, folder.c_str());
    if (process) {
        if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &run.exitCode);
        else
            TerminateProcess(process, 9998);
        CloseHandle(process);
    }
    CloseHandle(out);
    CloseHandle(err);
    // The console runtime writes text with CR LF line ends.
    for (std::string *text : {&run.out, &run.err}) {
        *text = readFile(text == &run.out ? outPath : errPath);
        text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    return run;
}

std::string listedModule(const std::string &out, const std::string &path)
{
    size_t start = out.find("module: " + path + "\n");
    if (start == std::string::npos)
        return "";
    size_t end = out.find("module: ", start + 8);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void copyInto(const std::string &folder, const char *from, const char *to)
{
    std::string source = programFolder() + "\\" + from;
    ASSERT_TRUE(CopyFileA(source.c_str(), (folder + "\\" + to).c_str(), FALSE)) << source;
}

static bool loadBitmap(const std::string &path, Picture *picture)
{
    std::string bytes = readFile(path);
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
        return false;
    uint32_t pixelsAt = *reinterpret_cast<const uint32_t *>(&bytes[10]);
    int width = *reinterpret_cast<const int32_t *>(&bytes[18]);
    int height = *reinterpret_cast<const int32_t *>(&bytes[22]);
    uint16_t bits = *reinterpret_cast<const uint16_t *>(&bytes[28]);
    size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    if (bits != 24 || width <= 0 || height <= 0 || pixelsAt + stride * height > bytes.size())
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char *p =
                reinterpret_cast<const unsigned char *>(&bytes[pixelsAt + size_t(height - 1 - y) * stride + x * 3]);
            picture->pixels[size_t(y) * width + x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    return true;
}

// Decodes every frame with the platform's decoder of the container,
// converted to 32-bit BGRA.
static bool decodeFrames(const std::string &path, const GUID &wantedContainer, std::vector<Picture> *frames)
{
    // The test folders lie under the temporary path, in plain ASCII.
    std::wstring wide(path.begin(), path.end());
    IWICImagingFactory *factory = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    GUID container = {};
    UINT count = 0;
    bool loaded = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWICImagingFactory, reinterpret_cast<void **>(&factory))) &&
                  SUCCEEDED(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                               WICDecodeMetadataCacheOnDemand, &decoder)) &&
                  SUCCEEDED(decoder->GetContainerFormat(&container)) && IsEqualGUID(container, wantedContainer) &&
                  SUCCEEDED(decoder->GetFrameCount(&count));
    frames->clear();
    for (UINT i = 0; loaded && i < count; ++i) {
        IWICBitmapFrameDecode *frame = nullptr;
        IWICFormatConverter *converter = nullptr;
        UINT width = 0, height = 0;
        loaded = SUCCEEDED(decoder->GetFrame(i, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
                 width > 0 && height > 0 && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
                 SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                                 nullptr, 0, WICBitmapPaletteTypeCustom));
        std::vector<uint32_t> bgra;
        if (loaded) {
            bgra.resize(size_t(width) * height);
            loaded = SUCCEEDED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                                     reinterpret_cast<BYTE *>(bgra.data())));
        }
        for (IUnknown *object : std::initializer_list<IUnknown *>{converter, frame})
            if (object)
                object->Release();
        Picture picture;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        for (uint32_t pixel : bgra)
            picture.pixels.push_back(pixel & 0xFFFFFF);
        frames->push_back(picture);
    }
    for (IUnknown *object : std::initializer_list<IUnknown *>{decoder, factory})
        if (object)
            object->Release();
    return loaded && count > 0;
}

static bool decodeFramesOnThisThread(const std::string &path, const GUID &container, std::vector<Picture> *frames)
{
    HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool loaded = SUCCEEDED(initialized) && decodeFrames(path, container, frames);
    if (SUCCEEDED(initialized))
        CoUninitialize();
    return loaded;
}

bool loadGifFrames(const std::string &path, std::vector<Picture> *frames)
{
    return decodeFramesOnThisThread(path, GUID_ContainerFormatGif, frames);
}

bool Picture::load(const std::string &path)
{
    *this = Picture();
    if (path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".png") == 0) {
        std::vector<Picture> frames;
        if (!decodeFramesOnThisThread(path, GUID_ContainerFormatPng, &frames))
            return false;
        *this = frames[0];
        return true;
    }
    return loadBitmap(path, this);
}

void DemoTest::SetUp()
{
    folder = makeTempFolder("demo");
    for (const char *file : {"nptextview.dll", "npbmpview.dll", "npanim.dll", "sample.txt", "sample-more.txt",
                             "sample.bmp", "sample.anim"})
        copyInto(folder, file, file);
}

void DemoTest::TearDown() { removeTree(folder); }

DemoRun DemoTest::show(const std::string &file, const std::string &more)
{
    return runDemo(folder, "show " + file + " --dir " + quote(folder) + " --wait 200 " + more);
}
