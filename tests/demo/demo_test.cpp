// The demo host program end to end: it runs as a process of its own on the
// sample plug-ins and files, copied into a private folder, and its output,
// exit status and saved pictures are checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo_run.h"
#include "json_reader.h"
#include "test_support.h"

namespace {

TEST_F(DemoTest, TextIsStreamedInPiecesWrappedInTheWindowAndCounted)
{
    std::string shot = folder + "\\text.bmp";
    DemoRun run = show("sample.txt", "--size 300x220 --shot " + quote(shot));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_EQ("", run.err);
    // The plug-in takes at most 256 bytes a turn, so 466 bytes go in two.
    EXPECT_NE(std::string::npos, run.out.find("stream: sample.txt, 466 bytes in 2 writes")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("status: nptextview: sample.txt, 466 bytes\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("picture: " + shot)) << run.out;

    Picture picture;
    ASSERT_TRUE(picture.load(shot)) << shot;
    ASSERT_EQ(300, picture.width);
    ASSERT_EQ(220, picture.height);
    int firstDarkRow = -1, lastDarkRow = -1, darkInRightMargin = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.dark(x, y)) {
                if (firstDarkRow < 0)
                    firstDarkRow = y;
                lastDarkRow = y;
                darkInRightMargin += x >= picture.width - 3;
            }
    // Text near the top, running over several wrapped lines, none of it cut
    // at the right edge, and the white page below it.
    EXPECT_GE(firstDarkRow, 0) << "no text pixels";
    EXPECT_LT(firstDarkRow, 20);
    EXPECT_GT(lastDarkRow - firstDarkRow, 60) << "the text was not wrapped onto several lines";
    EXPECT_EQ(0, darkInRightMargin);
    EXPECT_EQ(0xFFFFFFu, picture.at(picture.width / 2, picture.height - 2));
}

TEST_F(DemoTest, BitmapArrivesAsFileAndIsPaintedOverTheWindow)
{
    std::string shot = folder + "\\bitmap.bmp";
    DemoRun run = show("sample.bmp", "--size 200x100 --shot " + quote(shot));
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("handed over as the file " + folder + "\\sample.bmp")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("status: npbmpview: sample.bmp, 32x32 pixels")) << run.out;

    Picture picture;
    ASSERT_TRUE(picture.load(shot)) << shot;
    ASSERT_EQ(200, picture.width);
    ASSERT_EQ(100, picture.height);
    // The sample's four quadrants, stretched over the whole window.
    struct {
        int x, y;
        uint32_t colour;
    } const points[] = {{50, 25, 0xFF0000}, {150, 25, 0x00FF00}, {50, 75, 0x0000FF},
                        {150, 75, 0xFFFF00}, {2, 2, 0xFF0000},   {197, 97, 0xFFFF00}};
    for (const auto &point : points)
        EXPECT_EQ(point.colour, picture.at(point.x, point.y)) << std::hex << "at " << std::dec << point.x << ","
                                                              << point.y;
}

TEST_F(DemoTest, RequestsOfThePluginAreServedAndNotified)
{
    DemoRun run = show("sample.txt", "--arg more=sample-more.txt --arg link=http://example.invalid/page");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    // The plug-in's own request comes back as a stream and then its notice,
    // both carrying its notify value.
    const char *inOrder[] = {"status: nptextview: sample.txt, 466 bytes",
                             "getURL: sample-more.txt (notify ",
                             "stream: sample-more.txt, 141 bytes in 1 write",
                             "status: nptextview: sample-more.txt, 141 bytes",
                             "status: nptextview: request for sample-more.txt ended with reason 0",
                             "getURL: http://example.invalid/page for the window \"_blank\", not opened"};
    size_t at = 0;
    for (const char *line : inOrder) {
        size_t found = run.out.find(line, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\n" << run.out;
        at = found;
    }
}

TEST_F(DemoTest, ARequestForAMissingFileIsNotifiedAsNetworkError)
{
    DemoRun run = show("sample.txt", "--arg more=nowhere.txt");
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("getURL: nowhere.txt is no file beside the shown one")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("request for nowhere.txt ended with reason 1")) << run.out;
}

TEST_F(DemoTest, ListShowsEveryTypeAndMarksTheModulePickedForADuplicate)
{
    std::string second = folder + "\\second";
    ASSERT_TRUE(CreateDirectoryA(second.c_str(), nullptr));
    copyInto(second, "nptextview.dll", "npothertext.dll");
    copyInto(second, "mime_three.dll", "npthree.dll");
    // One module that declares its type twice: nothing to pick between.
    copyInto(folder, "mime_repeated.dll", "npagain.dll");
    DemoRun run = runDemo(folder, "list " + quote(folder) + " " + quote(second));
    ASSERT_EQ(0u, run.exitCode) << run.err;
    std::string bitmap = listedModule(run.out, folder + "\\npbmpview.dll");
    std::string first = listedModule(run.out, folder + "\\nptextview.dll");
    std::string other = listedModule(run.out, second + "\\npothertext.dll");
    std::string again = listedModule(run.out, folder + "\\npagain.dll");
    EXPECT_NE(std::string::npos, bitmap.find("  type: image/bmp  ")) << run.out;
    const std::string text = "  type: text/plain  extensions: txt  open: Plain text (*.txt)";
    EXPECT_NE(std::string::npos, first.find(text + "  (picked: 2 modules declare it)\n")) << run.out;
    EXPECT_NE(std::string::npos, other.find(text + "  (not picked: 2 modules declare it)\n")) << run.out;
    EXPECT_NE(std::string::npos, again.find("  type: application/x-tljv-again  extensions: more  open: (none)\n"))
        << run.out;
    EXPECT_EQ(2u, occurrences(run.out, "picked: ")) << "only the two text/plain entries are marked:\n" << run.out;
    // The first directory's modules come before the second's; a module's
    // types keep the order of its value.
    EXPECT_LT(run.out.find(first), run.out.find(other));
    std::string three = listedModule(run.out, second + "\\npthree.dll");
    size_t a = three.find("  type: application/x-a  "), b = three.find("  type: application/x-b  "),
           c = three.find("  type: application/x-c  ");
    EXPECT_NE(std::string::npos, c) << run.out;
    EXPECT_LT(a, b) << run.out;
    EXPECT_LT(b, c) << run.out;

    // The JSON form marks every type: picked where nativeFindPlugin answers
    // the module for it.
    DemoRun json = runDemo(folder, "list --json " + quote(folder) + " " + quote(second));
    ASSERT_EQ(0u, json.exitCode) << json.err;
    JsonValue document;
    ASSERT_TRUE(parseJson(json.out, &document)) << json.out;
    std::vector<std::string> picked, notPicked;
    for (const JsonValue &module : document.member("modules")->items)
        for (const JsonValue &type : module.member("types")->items)
            (type.member("picked")->boolean ? picked : notPicked)
                .push_back(module.member("path")->text + " " + type.member("mimeType")->text);
    EXPECT_EQ(std::vector<std::string>{second + "\\npothertext.dll text/plain"}, notPicked) << json.out;
    EXPECT_EQ(2, std::count(picked.begin(), picked.end(), folder + "\\npagain.dll application/x-tljv-again"))
        << json.out;
    EXPECT_EQ(1, std::count(picked.begin(), picked.end(), folder + "\\nptextview.dll text/plain")) << json.out;
}

TEST_F(DemoTest, FailuresExitWithOneLineSayingWhy)
{
    copyInto(folder, "demo_refusing.dll", "nprefusing.dll");
    copyInto(folder, "demo_noentry.dll", "npnoentry.dll");
    copyInto(folder, "demo_strict.dll", "npstrict.dll");
    copyInto(folder, "demo_initfault.dll", "npinitfault.dll");
    copyInto(folder, "nprecord_badentry.dll", "npbadentry.dll");
    writeFile(folder + "\\data.xyz", "bytes");
    std::string empty = folder + "\\empty";
    ASSERT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));
    // The text sample with an import of a DLL that does not exist.
    std::string broken = folder + "\\broken";
    ASSERT_TRUE(CreateDirectoryA(broken.c_str(), nullptr));
    std::string module = readFile(programFolder() + "\\nptextview.dll");
    const std::string import("GDI32.dll\0", 10);
    size_t at = module.find(import);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(std::string::npos, module.find(import, at + 1));
    module.replace(at, import.size(), std::string("GDX32.dll\0", 10));
    writeFile(broken + "\\npbroken.dll", module);
    std::string missing = folder + "\\missing";
    std::string dir = " --dir " + quote(folder);
    struct {
        std::string arguments;
        DWORD exitCode;
        std::string message;
        std::string out; // a line of the standard output too, where given
    } const cases[] = {
        {"show missing.txt" + dir, 1, "cannot read missing.txt", ""},
        {"show data.xyz" + dir, 1, "no MIME type known for data.xyz (give --type)", ""},
        {"show sample.txt --type application/x-none" + dir, 1, "no plug-in for the type application/x-none", ""},
        {"show sample.txt --dir " + quote(empty), 1, "no plug-in for the type text/plain", ""},
        // A load that fails says at which step and what the plug-in answered.
        {"show sample.txt --dir " + quote(broken), 1,
         "npbroken.dll failed to load: the module cannot be loaded: a DLL it needs is missing (error 126)", ""},
        {"show data.xyz --type application/x-demo-noentry" + dir, 1,
         "npnoentry.dll failed to load: it exports no NP_GetEntryPoints", ""},
        {"show data.xyz --type application/x-tljv-recorder-badentry" + dir, 1,
         "npbadentry.dll failed to load: its NP_GetEntryPoints answered 1, NPERR_GENERIC_ERROR: a failure it does "
         "not name",
         ""},
        {"show data.xyz --type application/x-demo-strict" + dir, 1,
         "npstrict.dll failed to load: its NP_Initialize answered 3, NPERR_INVALID_FUNCTABLE_ERROR: it does not "
         "accept the function table it was handed (68 bytes, version 0.9)",
         ""},
        // The same answer read from the proxy of the trace.
        {"show data.xyz --type application/x-demo-strict --trace -" + dir, 1,
         "npstrict.dll failed to load: its NP_Initialize answered 3, NPERR_INVALID_FUNCTABLE_ERROR", "-> 3  [thread "},
        // A fault that the library contained is a crash, named with the entry it ended.
        {"show data.xyz --type application/x-demo-initfault" + dir, 3,
         "the plug-in crashed in NP_Initialize: 0xC0000005 (access violation writing 0x00000010) at npinitfault.dll+0x",
         ""},
        // The real module behind the proxy is the proxy's own code: its fault
        // is contained as without --trace, the host lives to say so, and the
        // trace's line of the call says how it ended.
        {"show data.xyz --type application/x-demo-initfault --trace -" + dir, 3,
         "the plug-in crashed in NP_Initialize: 0xC0000005 (access violation writing 0x00000010) at npinitfault.dll+0x",
         "-> fault 0xC0000005 (access violation writing 0x00000010) at npinitfault.dll+0x"},
        {"show data.xyz --type application/x-demo-nostart" + dir, 1,
         "nprefusing.dll failed to start for application/x-demo-nostart", ""},
        {"show data.xyz --type application/x-demo-nostream" + dir, 1, "the plug-in refused the stream for data.xyz",
         ""},
        {"show", 2, "show needs a FILE", ""},
        {"show sample.txt --size 0x50", 2, "--size wants WxH", ""},
        {"show sample.txt --wait", 2, "--wait needs a value", ""},
        {"show sample.txt --colour red", 2, "unknown option --colour for show", ""},
        {"show sample.txt --colour", 2, "unknown option --colour for show", ""},
        {"show sample.txt --chunk 0", 2, "--chunk wants a byte count from 1", ""},
        {"show sample.txt --delay -5", 2, "--delay wants milliseconds", ""},
        {"show sample.txt --frames 0 --shot a.png", 2, "--frames wants a count from 1", ""},
        {"show sample.txt --frames 3", 2, "--frames needs --shot", ""},
        {"show sample.txt --every 100 --shot a.png", 2, "--every needs --frames", ""},
        {"show sample.txt --click 5", 2, "--click wants X,Y or X,Y@MS, got 5", ""},
        {"show sample.txt --click 5,5@soon", 2, "--click wants X,Y or X,Y@MS, got 5,5@soon", ""},
        {"show sample.txt --click -5,5", 2, "--click wants X,Y", ""},
        {"show sample.txt --size 100x100 --click 100,5", 2, "--click 100,5 lies outside the window of 100x100", ""},
        // Beyond any window or beyond this one: the same message.
        {"show sample.txt --click 5000,5000", 2, "--click 5000,5000 lies outside the window of 400x300", ""},
        {"show sample.txt --click 400,300", 2, "--click 400,300 lies outside the window of 400x300", ""},
        // A click that no picture would show: after the one picture, or the last.
        {"show sample.txt --click 94,10@700 --shot a.png", 2,
         "--click 94,10@700 comes after the picture, taken 500 ms after the delivery: no picture would show it", ""},
        {"show sample.txt --wait 100 --click 5,5@801 --frames 3 --every 350 --shot a.png", 2,
         "--click 5,5@801 comes after the last picture, taken 800 ms after the delivery", ""},
        {"show sample.txt --size 4096x4096", 2, "--size 4096x4096 does not fit on the screen; the largest is ", ""},
        {"show sample.txt --shot x.jpg", 2, "--shot wants OUT.png, OUT.bmp or OUT.gif, got x.jpg", ""},
        {"show sample.txt --shot " + quote(folder + "\\missing\\a.png"), 2,
         "--shot names a folder that does not exist", ""},
        {"list --colour", 2, "unknown option --colour for list", ""},
        // A folder that cannot be read is named; the others are still listed.
        {"list " + quote(missing) + " " + quote(folder), 1,
         "cannot read the folder " + missing + ": there is no such folder", "module: " + folder + "\\nptextview.dll"},
        {"list --json " + quote(folder + "\\data.xyz"), 1,
         "cannot read the folder " + folder + "\\data.xyz: it is a file, not a folder", ""},
        {"draw sample.txt", 2, "unknown command draw", ""},
    };
    for (const auto &c : cases) {
        DemoRun run = runDemo(folder, c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.arguments;
        EXPECT_EQ(0u, run.err.find("tljvdemo: ")) << c.arguments << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << c.arguments << ": not one line: " << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.out)) << c.arguments << ": " << run.out;
    }
}

// Run by ./run, whose sound library has a device that discards the sound,
// a plug-in that opens sound starts with it and the error stream stays
// free of the sound library's complaints.
TEST_F(DemoTest, APluginThatOpensSoundStartsWithoutNoiseOnTheErrorStream)
{
    copyInto(folder, "demo_sound.dll", "npsound.dll");
    writeFile(folder + "\\tune.snd", "notes");
    DemoRun run = show("tune.snd");
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_NE(std::string::npos, run.out.find("status: npsound: waveOutGetNumDevs answered 1, waveOutOpen answered 0\n"))
        << run.out;
}

TEST_F(DemoTest, HelpDescribesBothCommandsAndEveryOption)
{
    DemoRun run = runDemo(folder, "--help");
    EXPECT_EQ(0u, run.exitCode);
    for (const char *word : {"list [--json] [DIR...]", "show FILE", "--type", "--size", "--dir", "--arg", "--shot",
                             "--wait", "--chunk", "--delay", "--click", "--frames", "--every",
                             "--trace", "--limit", "Exit status"})
        EXPECT_NE(std::string::npos, run.out.find(word)) << word;
}

} // namespace
