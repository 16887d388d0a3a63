// The host program as a workbench for plug-ins: `list` over damaged modules
// and its JSON form, types from the extensions plug-ins declare, delivery in
// small and slow pieces, PNG pictures and frames of the animated sample,
// and clicks on its window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "damaged_modules.h"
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
    size_t click = run.out.find("click: 5,5\n");
    EXPECT_NE(std::string::npos, click) << run.out;
    EXPECT_LT(click, run.out.find("status: npanim: frame ")) << run.out;
}

} // namespace
