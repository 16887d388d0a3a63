// The host program as a workbench for plug-ins: `list` over damaged modules
// and its JSON form, types from the extensions plug-ins declare, delivery in
// small and slow pieces, PNG pictures, frames and animated GIFs of the
// animated sample, windows of exactly the size asked for, and clicks on
// them with the pointer in place.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "damaged_modules.h"
#include "gif_timing.h"
#include "demo_run.h"
#include "json_reader.h"
#include "test_support.h"

namespace {

// The numbers of the "status: npanim: frame N" lines, in order.
std::vector<unsigned long> reportedFrames(const std::string &out)
{
    std::vector<unsigned long> frames;
    const std::string marker = "status: npanim: frame ";
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1))
        frames.push_back(strtoul(out.c_str() + at + marker.size(), nullptr, 10));
    return frames;
}

TEST_F(DemoTest, ListDescribesEachModuleAndNamesTheDamagedOnesAsSkipped)
{
    copyInto(folder, "mime_extension.dll", "npzq.dll");
    copyInto(folder, "mime_truncated.dll", "nptruncated.dll");
    copyInto(folder, "mime_garbage.dll", "npgarbage.dll");
    copyInto(folder, "mime_no_version.dll", "npnoversion.dll");
    copyInto(folder, "mime_other_table.dll", "npothertable.dll");
    copyInto(folder, "mime_uneven.dll", "npuneven.dll");
    // The damaged copies that registration skips, among them resource
    // directories that end the process inside the platform's version
    // functions unless the scan guards them.
    std::string module = readFile(programFolder() + "\\mime_three.dll");
    std::vector<DamagedModule> damaged = damagedVersionResources(module);
    std::vector<DamagedModule> faulting = faultingResourceDirectories(module);
    ASSERT_FALSE(damaged.empty() || faulting.empty());
    damaged.insert(damaged.end(), faulting.begin(), faulting.end());
    std::vector<std::string> damagedFiles;
    for (size_t i = 0; i < damaged.size(); i++) {
        damagedFiles.push_back(folder + "\\npdamaged" + std::to_string(i) + ".dll");
        writeFile(damagedFiles.back(), damaged[i].bytes);
    }

    DemoRun run = runDemo(folder, "list " + quote(folder));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    struct {
        const char *file;
        std::vector<std::string> lines;
    } const listed[] = {
        {"nptextview.dll",
         {"  product: tljvhost samples\n", "  description: Sample text viewer plug-in\n", "  version: 1.0\n",
          "  type: text/plain  extensions: txt  open: Plain text (*.txt)\n"}},
        {"npanim.dll",
         {"  description: Sample animation plug-in\n",
          "  type: application/x-tljv-anim  extensions: anim  open: Animation (*.anim)\n"}},
        {"npbmpview.dll", {"  type: image/bmp  extensions: bmp  open: Bitmap (*.bmp)\n"}},
        // Parallel lists split on "|", several extensions of one type on ",".
        {"npzq.dll",
         {"  product: Declared extensions\n", "  description: Types with their extensions\n", "  version: 2.5\n",
          "  type: application/x-tljv-first  extensions: one  open: First (*.one)\n",
          "  type: application/x-tljv-zq  extensions: zqx,zqy  open: Zq data (*.zqx;*.zqy)\n",
          "  type: application/x-tljv-zq-later  extensions: zqx  open: Later\n"}},
        // Lists beside the types with a group too many and one too few.
        {"npuneven.dll",
         {"  type: application/x-tljv-one  extensions: uno  open: One (*.uno)\n",
          "  type: application/x-tljv-three  extensions: tre  open: (none)\n",
          "  mismatch: FileExtents has 4 groups for 3 types; left over: quattro\n",
          "  mismatch: FileOpenName has 2 groups for 3 types; none for application/x-tljv-three\n"}},
    };
    for (const auto &entry : listed) {
        std::string block = listedModule(run.out, folder + "\\" + entry.file);
        for (const std::string &line : entry.lines)
            EXPECT_NE(std::string::npos, block.find(line)) << entry.file << ": " << line << "\n" << run.out;
    }
    struct {
        const char *file;
        const char *reason;
    } const skipped[] = {
        {"nptruncated.dll", "no sound version resource"},
        {"npgarbage.dll", "no sound version resource"},
        {"npnoversion.dll", "no sound version resource"},
        {"npothertable.dll", "its version resource declares no MIMEType"},
    };
    for (const auto &entry : skipped) {
        std::string path = folder + "\\" + entry.file;
        std::string line = "tljvdemo: skipped " + path + ": " + entry.reason + "\n";
        EXPECT_NE(std::string::npos, run.err.find(line)) << line << run.err;
        EXPECT_EQ("", listedModule(run.out, path)) << run.out;
    }
    // A damaged copy may keep a sound block without its MIMEType; either way
    // it is named as skipped and not listed.
    for (size_t i = 0; i < damaged.size(); i++) {
        std::string line = "tljvdemo: skipped " + damagedFiles[i] + ": ";
        EXPECT_NE(std::string::npos, run.err.find(line)) << damaged[i].what << "\n" << run.err;
        EXPECT_EQ("", listedModule(run.out, damagedFiles[i])) << damaged[i].what;
    }
    EXPECT_EQ(static_cast<long>(4 + damaged.size()), std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_EQ(2u, occurrences(run.out, "  mismatch: ")) << "lists that match their types are not named:\n" << run.out;

    // The JSON document says the same: every module and type of the plain
    // listing with its extensions and mismatches, and the same skipped modules.
    DemoRun json = runDemo(folder, "list --json " + quote(folder));
    ASSERT_EQ(0u, json.exitCode) << json.err;
    JsonValue document;
    ASSERT_TRUE(parseJson(json.out, &document)) << json.out;
    const JsonValue *directories = document.member("directories");
    const JsonValue *modules = document.member("modules");
    const JsonValue *skippedModules = document.member("skipped");
    ASSERT_TRUE(directories && modules && skippedModules) << json.out;
    ASSERT_EQ(1u, directories->items.size());
    EXPECT_EQ(folder, directories->items[0].text);
    EXPECT_EQ(occurrences(run.out, "module: "), modules->items.size()) << json.out;
    for (const JsonValue &entry : modules->items) {
        const JsonValue *path = entry.member("path");
        const JsonValue *types = entry.member("types");
        ASSERT_TRUE(path && types && entry.member("productName") && entry.member("version")) << json.out;
        std::string block = listedModule(run.out, path->text);
        ASSERT_NE("", block) << path->text;
        EXPECT_NE(std::string::npos, block.find("  product: " + entry.member("productName")->text)) << block;
        EXPECT_NE(std::string::npos, block.find("  version: " + entry.member("version")->text)) << block;
        for (const JsonValue &type : types->items) {
            std::string extensions;
            for (const JsonValue &extension : type.member("extensions")->items)
                extensions += (extensions.empty() ? "" : ",") + extension.text;
            std::string line = "  type: " + type.member("mimeType")->text + "  extensions: " + extensions +
                               "  open: " + type.member("openName")->text;
            EXPECT_NE(std::string::npos, block.find(line)) << line << "\n" << block;
            EXPECT_TRUE(type.member("picked")->boolean) << line; // no type is declared twice here
        }
        const JsonValue *mismatchList = entry.member("mismatches");
        ASSERT_TRUE(mismatchList) << json.out;
        EXPECT_EQ(occurrences(block, "  mismatch: "), mismatchList->items.size()) << block;
        for (const JsonValue &mismatch : mismatchList->items)
            EXPECT_NE(std::string::npos, block.find("  mismatch: " + mismatch.text + "\n")) << block;
    }
    std::set<std::string> jsonSkipped;
    for (const JsonValue &entry : skippedModules->items)
        jsonSkipped.insert(entry.member("path")->text);
    std::set<std::string> expectedSkipped;
    for (const auto &entry : skipped)
        expectedSkipped.insert(folder + "\\" + entry.file);
    expectedSkipped.insert(damagedFiles.begin(), damagedFiles.end());
    EXPECT_EQ(expectedSkipped, jsonSkipped) << json.out;
}

TEST_F(DemoTest, ShowTakesTheTypeFromTheExtensionsThePluginsDeclare)
{
    std::string later = folder + "\\later";
    ASSERT_TRUE(CreateDirectoryA(later.c_str(), nullptr));
    copyInto(folder, "mime_extension.dll", "npzq.dll");
    copyInto(later, "mime_extension.dll", "npzqlater.dll");
    writeFile(folder + "\\DATA.ZQX", "zq");
    writeFile(folder + "\\DATA.ZQY", "zq");
    writeFile(folder + "\\notes.text", "Notes read as plain text.");
    std::string dirs = " --dir " + quote(folder) + " --dir " + quote(later);
    std::string reversed = " --dir " + quote(later) + " --dir " + quote(folder);
    struct {
        std::string arguments;
        std::string typeLine;
        DWORD exitCode;
    } const cases[] = {
        // Declared in lower case; the module declares no code, so it fails to load.
        {"show DATA.ZQX" + dirs,
         "type: application/x-tljv-zq (the extension .ZQX is declared by " + folder + "\\npzq.dll)", 1},
        {"show DATA.ZQY" + dirs,
         "type: application/x-tljv-zq (the extension .ZQY is declared by " + folder + "\\npzq.dll)", 1},
        // The module met first in registration order.
        {"show DATA.ZQX" + reversed,
         "type: application/x-tljv-zq (the extension .ZQX is declared by " + later + "\\npzqlater.dll)", 1},
        {"show notes.text" + dirs, "type: text/plain (the extension .text is in the host's own table)", 0},
        {"show DATA.ZQX --type text/plain" + dirs, "type: text/plain (given with --type)", 0},
    };
    for (const auto &c : cases) {
        DemoRun run = runDemo(folder, c.arguments + " --wait 0");
        EXPECT_EQ(c.exitCode, run.exitCode) << c.arguments << "\n" << run.out << run.err;
        EXPECT_EQ(0u, run.out.find(c.typeLine + "\n")) << c.arguments << "\n" << run.out;
    }
}

TEST_F(DemoTest, ChunkedDeliveryTakesMoreWritesForTheSamePicture)
{
    Picture whole;
    struct {
        const char *chunk;
        const char *writes;
    } const cases[] = {
        {"", "466 bytes in 2 writes"},      // the plug-in's 256 bytes a write
        {"--chunk 100", "466 bytes in 5 writes"},
        {"--chunk 1000", "466 bytes in 2 writes"}, // never more than write-ready allows
        {"--chunk 1", "466 bytes in 466 writes"},
    };
    for (const auto &c : cases) {
        std::string shot = folder + "\\text.bmp";
        DemoRun run = show("sample.txt", std::string(c.chunk) + " --size 300x220 --shot " + quote(shot));
        ASSERT_EQ(0u, run.exitCode) << c.chunk << "\n" << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find(std::string("stream: sample.txt, ") + c.writes)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("status: nptextview: sample.txt, 466 bytes\n")) << run.out;
        Picture picture;
        ASSERT_TRUE(picture.load(shot)) << shot;
        if (whole.pixels.empty()) {
            whole = picture;
            continue;
        }
        ASSERT_EQ(whole.width, picture.width);
        ASSERT_EQ(whole.height, picture.height);
        int different = 0;
        for (size_t i = 0; i < whole.pixels.size(); ++i)
            different += whole.pixels[i] != picture.pixels[i];
        EXPECT_EQ(0, different) << c.chunk << ": pixels unlike the whole delivery's";
    }
}

TEST_F(DemoTest, TheAnimationRunsOnDuringADelayedDelivery)
{
    // 130 bytes in pieces of 13 are ten writes with nine waits of 150 ms
    // between them; the sample's 40 ms timer ticks all the while.
    DemoRun run = show("sample.anim", "--chunk 13 --delay 150 --wait 0 --click 5,5");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("stream: sample.anim, 130 bytes in 10 writes")) << run.out;
    // Lines cut between writes still count whole.
    EXPECT_NE(std::string::npos, run.out.find("status: npanim: sample.anim, 5 settings")) << run.out;
    std::vector<unsigned long> frames = reportedFrames(run.out);
    ASSERT_EQ(1u, frames.size()) << run.out;
    EXPECT_GE(frames[0], 10u) << run.out;
}

TEST_F(DemoTest, PngAndBitmapShotsShowTheSamePixels)
{
    std::string png = folder + "\\bitmap.png", bmp = folder + "\\bitmap.bmp";
    DemoRun first = show("sample.bmp", "--size 200x100 --shot " + quote(png));
    DemoRun second = show("sample.bmp", "--size 200x100 --shot " + quote(bmp));
    ASSERT_EQ(0u, first.exitCode) << first.out << first.err;
    ASSERT_EQ(0u, second.exitCode) << second.out << second.err;
    EXPECT_NE(std::string::npos, first.out.find("picture: " + png + "\n")) << first.out;
    EXPECT_EQ(0, readFile(png).compare(0, 8, "\x89PNG\r\n\x1a\n", 8)) << "no PNG signature";
    Picture fromPng, fromBmp;
    ASSERT_TRUE(fromPng.load(png)) << png;
    ASSERT_TRUE(fromBmp.load(bmp)) << bmp;
    ASSERT_EQ(200, fromPng.width);
    ASSERT_EQ(100, fromPng.height);
    int different = 0;
    for (size_t i = 0; i < fromBmp.pixels.size(); ++i)
        different += fromPng.pixels[i] != fromBmp.pixels[i];
    EXPECT_EQ(0, different) << "pixels unlike the bitmap's";
    EXPECT_EQ(0xFF0000u, fromPng.at(50, 25));
    EXPECT_EQ(0xFFFF00u, fromPng.at(150, 75));
}

TEST_F(DemoTest, FramesOfTheAnimationDifferAndClicksReportItsProgress)
{
    std::string shot = folder + "\\anim.png";
    DemoRun run = show("sample.anim", "--frames 3 --every 300 --shot " + quote(shot) + " --click 5,5 --click 9,9@600");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    std::vector<std::string> paths;
    for (const char *number : {"001", "002", "003"})
        paths.push_back(folder + "\\anim-" + number + ".png");
    std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_EQ("pictures: " + paths[0] + ", " + paths[1] + ", " + paths[2] + "\n", last) << run.out;

    std::vector<Picture> frames(3);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(frames[i].load(paths[i])) << paths[i];
        // The sample file's colours: a blue shape on white.
        int shape = 0;
        for (uint32_t pixel : frames[i].pixels)
            shape += pixel == 0x2060C0;
        EXPECT_GT(shape, 500) << paths[i];
        EXPECT_EQ(0xFFFFFFu, frames[i].at(0, 0)) << paths[i];
    }
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(frames[i].pixels, frames[(i + 1) % 3].pixels) << "frames " << i + 1 << " and " << (i + 1) % 3 + 1;

    // Each click is answered with the frame count, which has moved on by
    // the second one.
    std::vector<unsigned long> reported = reportedFrames(run.out);
    ASSERT_EQ(2u, reported.size()) << run.out;
    EXPECT_GT(reported[1], reported[0]) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" at 5,5\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" at 9,9\n")) << run.out;
    size_t click = run.out.find("click: 5,5\n");
    EXPECT_NE(std::string::npos, click) << run.out;
    EXPECT_LT(click, run.out.find("status: npanim: frame ")) << run.out;
}

// A click as late as the picture is taken, and printed, before it; without a
// picture a click may come at any time (later ones are refused: demo_test).
TEST_F(DemoTest, AClickUpToThePicturesTimeComesBeforeIt)
{
    std::string shot = folder + "\\late.png";
    const struct {
        std::string arguments;
        bool picture;
    } cases[] = {
        {"--click 30,20@200 --shot " + quote(shot), true},
        {"--click 30,20@600", false},
    };
    for (const auto &c : cases) {
        DemoRun run = show("sample.anim", "--size 120x80 " + c.arguments);
        ASSERT_EQ(0u, run.exitCode) << c.arguments << "\n" << run.out << run.err;
        size_t click = run.out.find("click: 30,20\n");
        ASSERT_NE(std::string::npos, click) << c.arguments << "\n" << run.out;
        EXPECT_NE(std::string::npos, run.out.find(" at 30,20\n", click)) << c.arguments << "\n" << run.out;
        size_t picture = run.out.find("picture: " + shot + "\n");
        EXPECT_EQ(c.picture, picture != std::string::npos) << c.arguments << "\n" << run.out;
        if (c.picture) {
            EXPECT_LT(click, picture) << run.out;
        }
    }
}

TEST_F(DemoTest, AClickPutsThePointerOnItsPointAndGoesIntoTheTrace)
{
    // The sample follows a click only where GetCursorPos finds the pointer
    // over its window, and reports where that is.
    std::string trace = folder + "\\trace.txt";
    DemoRun run = show("sample.anim", "--size 120x80 --click 30,20@100 --click 119,79@250 --trace " + quote(trace));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    size_t first = run.out.find("status: npanim: frame ");
    ASSERT_NE(std::string::npos, first) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" at 30,20\n", first)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" at 119,79\n", first)) << run.out;
    EXPECT_EQ(2u, reportedFrames(run.out).size()) << run.out;

    // Each click, with its time, before the plug-in's answer to it.
    std::string lines = readFile(trace);
    size_t click = lines.find("click at 30,20 of the plug-in's window (");
    ASSERT_NE(std::string::npos, click) << lines;
    EXPECT_LT(lines.find(" ms after the delivery", click), lines.find('\n', click)) << lines.substr(click, 200);
    EXPECT_LT(click, lines.find("NPN_Status(npp ", click)) << lines;
    size_t status = lines.find("\"npanim: frame ", click);
    EXPECT_NE(std::string::npos, status) << lines;
    EXPECT_LT(lines.find("click at 119,79 of the plug-in's window ("), lines.find(" at 119,79\"")) << lines;
}

TEST_F(DemoTest, WindowPicturesAndClicksHaveExactlyTheSizeAskedFor)
{
    // The largest window the screen shows whole is named where a larger one
    // is refused.
    DemoRun refused = show("sample.anim", "--size 4096x4096");
    EXPECT_EQ(2u, refused.exitCode) << refused.out << refused.err;
    const std::string largest = "the largest is ";
    size_t at = refused.err.find(largest);
    ASSERT_NE(std::string::npos, at) << refused.err;
    int largestWidth = 0, largestHeight = 0;
    ASSERT_EQ(2, sscanf(refused.err.c_str() + at + largest.size(), "%dx%d", &largestWidth, &largestHeight))
        << refused.err;
    EXPECT_GT(largestWidth, 500);
    EXPECT_LE(largestWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GT(largestHeight, 400);
    EXPECT_LE(largestHeight, GetSystemMetrics(SM_CYSCREEN));
    for (const std::string &tooLarge : {std::to_string(largestWidth + 1) + "x" + std::to_string(largestHeight),
                                        std::to_string(largestWidth) + "x" + std::to_string(largestHeight + 1)}) {
        DemoRun run = show("sample.anim", "--size " + tooLarge);
        EXPECT_EQ(2u, run.exitCode) << tooLarge;
        EXPECT_NE(std::string::npos, run.err.find("--size " + tooLarge + " does not fit on the screen")) << run.err;
    }

    struct {
        int width, height;
    } const sizes[] = {{50, 40}, {1, 1}, {largestWidth, largestHeight}};
    for (const auto &size : sizes) {
        std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
        std::string corner = std::to_string(size.width - 1) + "," + std::to_string(size.height - 1);
        std::string shot = folder + "\\sized.png";
        DemoRun run = show("sample.anim", "--size " + text + " --click " + corner + " --shot " + quote(shot));
        ASSERT_EQ(0u, run.exitCode) << text << "\n" << run.out << run.err;
        // The plug-in's window reaches the far corner, where the click lands.
        EXPECT_NE(std::string::npos, run.out.find(" at " + corner + "\n")) << text << "\n" << run.out;
        Picture picture;
        ASSERT_TRUE(picture.load(shot)) << shot;
        EXPECT_EQ(size.width, picture.width) << text;
        EXPECT_EQ(size.height, picture.height) << text;
        // The sample paints its window edge to edge, in blue on white: no
        // pixel of the host's background shows.
        int others = 0;
        for (uint32_t pixel : picture.pixels)
            others += pixel != 0xFFFFFF && pixel != 0x2060C0;
        EXPECT_EQ(0, others) << text;
    }
}

// The timing of a GIF as its blocks give it, read from the bytes: the loop
// counts of the looping extensions before the first image (and how many
// stand elsewhere), and the delay of the Graphic Control Extension before
// each image, -1 for an image without one.
struct GifTiming {
    std::vector<int> loopCountsBeforeFirstImage;
    size_t loopsElsewhere = 0;
    std::vector<int> delays;
    bool complete = false; // every block walked, up to the trailer
};

GifTiming gifTimingOf(const std::string &gif)
{
    GifTiming timing;
    auto byteAt = [&](size_t at) { return at < gif.size() ? static_cast<unsigned char>(gif[at]) : 0; };
    auto colourTable = [](unsigned char packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u; };
    // Past a chain of sub-blocks, or past the end when it has no terminator.
    auto skipSubBlocks = [&](size_t at) {
        while (at < gif.size() && byteAt(at) != 0)
            at += 1 + byteAt(at);
        return at + 1;
    };
    if (gif.compare(0, 6, "GIF89a") != 0)
        return timing;
    size_t at = 13 + colourTable(byteAt(10));
    int delay = -1;
    while (at < gif.size()) {
        unsigned char introducer = byteAt(at);
        if (introducer == 0x3B) {
            timing.complete = true;
            return timing;
        }
        if (introducer == 0x21 && byteAt(at + 1) == 0xF9 && byteAt(at + 2) == 4) {
            delay = byteAt(at + 4) | byteAt(at + 5) << 8;
        } else if (introducer == 0x21 && byteAt(at + 1) == 0xFF && gif.compare(at + 2, 12, "\x0BNETSCAPE2.0") == 0 &&
                   byteAt(at + 14) == 3 && byteAt(at + 15) == 1) {
            if (timing.delays.empty())
                timing.loopCountsBeforeFirstImage.push_back(byteAt(at + 16) | byteAt(at + 17) << 8);
            else
                ++timing.loopsElsewhere;
        } else if (introducer == 0x2C) {
            timing.delays.push_back(delay);
            delay = -1;
            at = skipSubBlocks(at + 10 + colourTable(byteAt(at + 9)) + 1);
            continue;
        } else if (introducer != 0x21) {
            return timing;
        }
        at = skipSubBlocks(at + 2);
    }
    return timing;
}

TEST_F(DemoTest, FramesIntoAGifMakeOneAnimation)
{
    std::string shot = folder + "\\anim.gif";
    DemoRun run = show("sample.anim", "--size 160x60 --frames 4 --every 150 --shot " + quote(shot));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    std::string line = "animation: " + shot + ", 4 frames 150 ms apart";
    ASSERT_NE(std::string::npos, run.out.find(line)) << run.out;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\anim-001.gif").c_str()));

    std::vector<Picture> frames;
    ASSERT_TRUE(loadGifFrames(shot, &frames)) << shot;
    ASSERT_EQ(4u, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(160, frames[i].width) << i;
        ASSERT_EQ(60, frames[i].height) << i;
        // The palette holds the picture's own colours, exactly.
        int shape = 0;
        for (uint32_t pixel : frames[i].pixels)
            shape += pixel == 0x2060C0;
        EXPECT_GT(shape, 500) << "frame " << i + 1;
        if (i > 0) {
            EXPECT_NE(frames[i - 1].pixels, frames[i].pixels) << "frames " << i << " and " << i + 1;
        }
    }

    // The delay (15 hundredths) in each frame's graphic control extension
    // and the endless loop in the application extension, on every platform:
    // Wine's encoder writes neither itself.
    EXPECT_NE(std::string::npos, run.out.find(line + ", repeated without end\n")) << run.out;
    GifTiming timing = gifTimingOf(readFile(shot));
    EXPECT_TRUE(timing.complete);
    EXPECT_EQ(std::vector<int>({0}), timing.loopCountsBeforeFirstImage);
    EXPECT_EQ(0u, timing.loopsElsewhere);
    EXPECT_EQ(std::vector<int>({15, 15, 15, 15}), timing.delays);
}

// What another platform's encoder may write already: a looping extension of
// its own, a Graphic Control Extension with a transparent colour, other
// extensions. The timing goes in with one looping extension and every other
// field kept; a GIF cut short anywhere is refused.
TEST(GifTiming, WhatTheEncoderWroteIsKeptAndACutFileRefused)
{
    const std::string image = std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10) + std::string("\x02\x02\x44\x01\0", 5);
    const std::string screen = std::string("GIF89a\x01\0\x01\0\x80\0\0", 13) + std::string("\0\0\0\xFF\xFF\xFF", 6);
    const std::string loop = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x05\0\0", 19);
    const std::string control = std::string("\x21\xF9\x04\x05\x07\0\x01\0", 8);
    const std::string comment = std::string("\x21\xFE\x02hi\0", 6);
    const std::string gif = screen + loop + control + image + comment + image + "\x3B";

    std::string timed;
    ASSERT_TRUE(timeGifFrames(gif, 15, &timed));
    GifTiming timing = gifTimingOf(timed);
    EXPECT_TRUE(timing.complete);
    EXPECT_EQ(std::vector<int>({0}), timing.loopCountsBeforeFirstImage);
    EXPECT_EQ(0u, timing.loopsElsewhere);
    EXPECT_EQ(std::vector<int>({15, 15}), timing.delays);
    // The encoder's control keeps its transparent colour; the comment stays.
    EXPECT_NE(std::string::npos, timed.find(std::string("\x21\xF9\x04\x05\x0F\0\x01\0", 8) + image));
    EXPECT_NE(std::string::npos, timed.find(comment + std::string("\x21\xF9\x04\0\x0F\0\0\0", 8) + image));

    for (size_t length = 0; length < gif.size(); ++length)
        EXPECT_FALSE(timeGifFrames(gif.substr(0, length), 15, &timed)) << "cut after " << length << " bytes";
    EXPECT_FALSE(timeGifFrames("GIF89b" + gif.substr(6), 15, &timed));
}

TEST_F(DemoTest, AGifOfMoreColoursThanAPaletteHoldsComesCloseToThePicture)
{
    // A 32x32 bitmap of 1024 colours, which the bitmap sample paints over
    // its window: the GIF's palette of 256 can only come near them.
    const int side = 32;
    std::string bitmap = "BM" + std::string(52, '\0');
    uint32_t header[] = {uint32_t(54 + side * side * 3), 0, 54, 40, side, side, 1 | (24 << 16), 0,
                         uint32_t(side * side * 3), 2835, 2835, 0, 0};
    memcpy(&bitmap[2], header, sizeof header);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            bitmap += {char(x * 8), char(y * 8), char(255 - (x + y) * 4)};
    writeFile(folder + "\\colours.bmp", bitmap);
    std::string png = folder + "\\colours.png", gif = folder + "\\colours.gif";
    DemoRun exact = show("colours.bmp", "--size 64x64 --shot " + quote(png));
    DemoRun indexed = show("colours.bmp", "--size 64x64 --shot " + quote(gif));
    ASSERT_EQ(0u, exact.exitCode) << exact.out << exact.err;
    ASSERT_EQ(0u, indexed.exitCode) << indexed.out << indexed.err;
    Picture picture;
    std::vector<Picture> frames;
    ASSERT_TRUE(picture.load(png)) << png;
    ASSERT_TRUE(loadGifFrames(gif, &frames)) << gif;
    EXPECT_GT(std::set<uint32_t>(picture.pixels.begin(), picture.pixels.end()).size(), 256u);
    ASSERT_EQ(1u, frames.size());
    ASSERT_EQ(64, frames[0].width);
    ASSERT_EQ(64, frames[0].height);
    int distant = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            distant += abs(int((picture.pixels[i] >> shift) & 255) - int((frames[0].pixels[i] >> shift) & 255)) > 32;
    EXPECT_EQ(0, distant) << "channels more than 32 off the picture";
}

TEST_F(DemoTest, APictureThatCannotBeWrittenLeavesTheFileBeforeItAlone)
{
    for (const char *name : {"held.png", "held.gif"}) {
        std::string shot = folder + "\\" + name;
        writeFile(shot, "the picture of an earlier run");
        // Opened here without sharing the right to write, the file cannot be
        // written over; it could still be deleted.
        HANDLE held = CreateFileA(shot.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held) << shot;
        DemoRun run = show("sample.bmp", "--size 40x30 --shot " + quote(shot));
        CloseHandle(held);
        EXPECT_EQ(1u, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find("cannot save the picture as " + shot)) << run.err;
        EXPECT_EQ("the picture of an earlier run", readFile(shot)) << name;
    }
}

} // namespace
