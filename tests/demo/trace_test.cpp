// show --trace: the trace of the text sample, end to end; the proxy's
// transparency (same lines, same pixels, the library's own pointers); the
// recorder's odd answers traced without a crash; and the command line's
// refusal of a trace that cannot be written.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "demo_run.h"
#include "hosting/instance_lifecycle.h"
#include "hosting/plugin_record.h"
#include "hosting/plugin_window.h"
#include "nptrace.h"
#include "recorder.h"
#include "streams/stream_record.h"
#include "streams/streams.h"
#include "test_support.h"

namespace {

// Cuts the text at each '\n' and drops one trailing '\r', so traces with either line ending
// compare alike. "a\r\n\r\nb" gives "a", "" and "b". A newline at the very end adds no empty line,
// because the loop stops once start reaches the size, and empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A trace line as a test expects it: how it starts (its indentation
// included) and pieces that follow in this order.
struct Expected {
    // Compared from column 0, so leading spaces count: "  NPN_Status(" matches a call nested one
    // level deep and not the same call at the left margin.
    std::string start;
    std::vector<std::string> pieces;
};

// Each piece is searched for from the end of the one before it, so pieces cannot overlap or swap
// places. What lies between them is free, which lets a test skip over addresses and thread ids
// that change from run to run.
bool matches(const std::string &line, const Expected &expected)
{
    // compare() cuts its count to the line's length, so a line shorter than the start is simply
    // unequal and never read past its end.
    if (line.compare(0, expected.start.size(), expected.start) != 0)
        return false;
    size_t at = expected.start.size();
    for (const std::string &piece : expected.pieces) {
        at = line.find(piece, at);
        if (at == std::string::npos)
            return false;
        at += piece.size();
    }
    return true;
}

// The index of the first line from `from` on that matches, or -1.
int lineMatching(const std::vector<std::string> &lines, int from, const Expected &expected)
{
    // The index is an int so that -1 can stand for no match. A `from` at or past the end skips the
    // loop and also gives -1.
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (matches(lines[i], expected))
            return i;
    return -1;
}

// Joins the start and the pieces with " ... ", so a failure message shows the pattern that was
// sought in the form matches() applies it.
std::string describe(const Expected &expected)
{
    std::string text = "\"" + expected.start + "\"";
    for (const std::string &piece : expected.pieces)
        text += " ... \"" + piece + "\"";
    return text;
}

// Checks that the lines hold the expected ones in this order.
void expectInOrder(const std::vector<std::string> &lines, const std::vector<Expected> &expected,
                   const std::string &trace)
{
    int at = 0;
    for (const Expected &line : expected) {
        // Takes the earliest match and resumes on the line after it, so one trace line cannot
        // satisfy two expectations, while unlisted lines in between are allowed. The ASSERT leaves
        // only this helper; a caller that must not go on has to check for the fatal failure
        // itself.
        int found = lineMatching(lines, at, line);
        ASSERT_GE(found, 0) << "missing or out of order: " << describe(line) << "\n" << trace;
        at = found + 1;
    }
}

// The value after "name " in a line, up to the next ',' ')' '}' or space.
std::string valueAfter(const std::string &line, const std::string &name)
{
    // Finds the first "name " in the line, even as the tail of a longer word. In "offset 3, len 7,
    // buffer" the name len gives "7". An absent name gives "", and if no stop character follows,
    // the count stays huge and substr() runs to the end of the line.
    size_t at = line.find(name + " ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 1;
    return line.substr(at, line.find_first_of(",)} ", at) - at);
}

// The thread a line names.
std::string threadOf(const std::string &line) { return valueAfter(line, "[thread"); }

// Runs the demo program as a separate process on a private folder and compares its exit code, its
// output and the trace it leaves. Each test gets a fresh folder, so files of one test cannot reach
// another.
class TraceTest : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        folder = makeTempFolder("trace");
        // The folder is passed as --dir in show(), so these copies are the modules and samples the
        // demo has to work with. A test that needs another module has to copy it in first.
        for (const char *file : {"nptextview.dll", "npbmpview.dll", "nprecord.dll", "sample.txt", "sample-more.txt",
                                 "sample.bmp"})
            copyInto(folder, file, file);
    }
    void TearDown() override { removeTree(folder); }

    DemoRun show(const std::string &arguments)
    {
        // Adds the folder and the wait to every run, so plain and traced runs differ only in what
        // the test passes. A relative name such as trace.txt is expected in the folder afterwards.
        return runDemo(folder, "show " + arguments + " --dir " + quote(folder) + " --wait 100");
    }
};

// Checks one whole run three ways: the calls in order, then properties that hold line by line,
// then the arithmetic of the writes and the notify value. The later parts rely on the lines the
// first part has found.
TEST_F(TraceTest, TheTextSampleIsTracedOnBothSidesInOrder)
{
    DemoRun run = show("sample.txt --size 300x220 --arg more=sample-more.txt --trace trace.txt");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    std::string trace = readFile(folder + "\\trace.txt");
    std::vector<std::string> lines = linesOf(trace);
    std::string proxy = programFolder() + "\\nptrace.dll";
    // The trace prints strings with their backslashes doubled, so the expected path must be
    // doubled too. The pattern is one backslash and the replacement two: C:\a becomes C:\\a.
    std::string escapedProxy = std::regex_replace(proxy, std::regex("\\\\"), "\\\\");
    // A call stands before the calls made inside it, two spaces further left, although its result
    // is on the same line. So NPP_New comes first with its "-> 0", then the NPN_GetURLNotify it
    // makes, then the getURL which that leads to, indented by four.
    const std::vector<Expected> expected = {
        {"TLInternal@", {".nativeInitialize() -> true"}},
        {"TLPlugin.nativeRegisterPlugins(directories String[1] {", {"}"}},
        {"TLPlugin.nativeFindPlugin(mimeType \"text/plain\") -> \"", {"nptextview.dll\""}},
        {"TLPlugin@", {".nativeInitPlugin(modulePath \"" + escapedProxy + "\", skipInitialize false) -> true"}},
        {"NP_GetEntryPoints(", {"{size 52, version 9}) -> 0, entries {newp destroy setwindow newstream "
                                "destroystream writeready write urlnotify}"}},
        {"NP_Initialize(", {"{size 68, version 9}) -> 0"}},
        {"TLPlugin@", {".nativeStartPlugin() -> true"}},
        {"NPP_New(\"text/plain\", npp 0x",
         {", mode 1 (NP_EMBED), argc 5, {\"src\"=\"sample.txt\", \"type\"=\"text/plain\", \"width\"=\"300\", "
          "\"height\"=\"220\", \"more\"=\"sample-more.txt\"}, saved null) -> 0"}},
        {"  NPN_GetURLNotify(npp 0x", {", \"sample-more.txt\", target null, notifyData 0x", ") -> 0"}},
        {"    TLPlugin@", {".getURL(url \"sample-more.txt\", target null, notifyData ", ", notify 1)"}},
        {"TLPlugin@", {".nativeSetWindow() -> true"}},
        {"NPP_SetWindow(npp 0x",
         {"{window 0x", ", x 0, y 0, width 300, height 220, clipRect {top 0, left 0, bottom 220, right 300}}) -> 0"}},
        {"TLStream@", {".nativeNewStream(plugin TLPlugin@", ", url \"sample.txt\", mimeType \"text/plain\"",
                       ", end 466, notifyData 0) -> "}},
        {"NPP_NewStream(npp 0x", {", \"text/plain\", stream 0x", " {url \"sample.txt\", end 466, lastmodified ",
                                  ", notifyData null}, seekable 0, stype 1 (NP_NORMAL)) -> 0, stype 1 (NP_NORMAL)"}},
        {"TLStream@", {".nativeDestroyStream(plugin TLPlugin@", ", done true) -> true"}},
        {"NPP_DestroyStream(npp 0x", {" \"sample.txt\", reason 0 (NPRES_DONE)) -> 0"}},
        {"  NPN_Status(npp 0x", {", \"nptextview: sample.txt, 466 bytes\")"}},
        {"    TLPlugin@", {".showStatus(message \"nptextview: sample.txt, 466 bytes\")"}},
        {"NPP_NewStream(npp 0x", {" {url \"sample-more.txt\", end 141, lastmodified ", ", notifyData 0x"}},
        {"NPP_DestroyStream(npp 0x", {" \"sample-more.txt\", reason 0 (NPRES_DONE)) -> 0"}},
        {"TLStream@", {".nativeNotify(plugin TLPlugin@", ", reason 0, url \"sample-more.txt\", notifyData ",
                       ") -> true"}},
        {"NPP_URLNotify(npp 0x", {", \"sample-more.txt\", reason 0 (NPRES_DONE), notifyData 0x"}},
        {"  NPN_Status(npp 0x", {", \"nptextview: request for sample-more.txt ended with reason 0\")"}},
        {"TLPlugin@", {".nativeDisposePlugin(shutdownModule true)"}},
        {"NPP_Destroy(npp 0x", {") -> 0, saved data null"}},
        {"  NP_Shutdown() -> 0", {}},
        {"TLInternal@", {".nativeHandleEvents returned -> false"}},
    };
    // A fatal failure inside the helper would not end this test by itself. It must end here, since
    // later lines use lineMatching() results as indices, and a missing line would give -1.
    ASSERT_NO_FATAL_FAILURE(expectInOrder(lines, expected, trace));

    // Every line ends with its thread, and a finished call with its time.
    std::regex tail(".*  \\[thread [0-9a-f]{4,}(, [0-9]+\\.[0-9]{3} ms)?\\]");
    // regex_match must cover the whole line, so text after the closing bracket fails as well. The
    // part with the milliseconds is optional, for lines that do not report a finished call.
    for (const std::string &line : lines)
        EXPECT_TRUE(std::regex_match(line, tail)) << line;

    // Every stub with a result shows it; the plug-in is called with one NPP
    // on the service thread, and the calls it makes run there too.
    std::string npp, serviceThread, hostThread;
    for (const std::string &line : lines) {
        // Picks the native methods called from Java: they start at the margin with TL and have
        // ".native" in the name. Calls back into Java, such as showStatus, are indented and lack
        // it.
        bool stub = line.compare(0, 2, "TL") == 0 && line.find(".native") != std::string::npos;
        // These three are let off the ") -> " check. nativeHandleEvents does have a result, but it
        // is written as "returned -> false", without the closing bracket before the arrow.
        bool voidStub = line.find(".nativeRegisterPlugins(") != std::string::npos ||
                        line.find(".nativeDisposePlugin(") != std::string::npos ||
                        line.find(".nativeHandleEvents") != std::string::npos;
        if (stub && !voidStub) {
            EXPECT_NE(std::string::npos, line.find(") -> ")) << "no result: " << line;
        }
        // nativeStartPlugin is called from the host's side, so its line gives the thread that the
        // plug-in's calls are compared with below.
        if (line.find(".nativeStartPlugin(") != std::string::npos)
            hostThread = threadOf(line);
        // Lets through the lines that carry an instance. NP_Initialize and NP_Shutdown contain
        // neither prefix and so are not held to the service thread here.
        if (line.find("NPP_") == std::string::npos && line.find("NPN_") == std::string::npos)
            continue;
        std::string lineNpp = valueAfter(line, "npp");
        // The first line sets the value and the later ones must repeat it; the thread is treated
        // the same way below.
        if (npp.empty())
            npp = lineNpp;
        EXPECT_EQ(npp, lineNpp) << line;
        if (serviceThread.empty())
            serviceThread = threadOf(line);
        EXPECT_EQ(serviceThread, threadOf(line)) << line;
    }
    // Without this check an empty hostThread would differ from the service thread and let the next
    // line pass for nothing.
    EXPECT_NE("", hostThread);
    EXPECT_NE(hostThread, serviceThread);

    // The text's writes: each after a write-ready, each taken whole, one
    // piece after the other, adding up to the file's 466 bytes.
    int first = lineMatching(lines, 0, {"NPP_NewStream(npp 0x", {"{url \"sample.txt\""}});
    // The quotes in the piece matter: "sample.txt" with both of them cannot match the lines of
    // sample-more.txt, whose stream is traced as well.
    int last = lineMatching(lines, first, {"NPP_DestroyStream(npp 0x", {"\"sample.txt\""}});
    ASSERT_GE(first, 0);
    ASSERT_GT(last, first);
    long total = 0, readyLines = 0, writeLines = 0;
    for (int i = first + 1; i < last; ++i) {
        const std::string &line = lines[i];
        // The bracket is part of both compared prefixes, 15 and 10 characters long, so
        // NPP_WriteReady is not counted as an NPP_Write.
        if (line.compare(0, 15, "NPP_WriteReady(") == 0)
            ++readyLines;
        if (line.compare(0, 10, "NPP_Write(") != 0)
            continue;
        ++writeLines;
        // Checked at every write, so the counts must keep step: a write without a write-ready
        // fails, and so does a second write-ready before the same write.
        EXPECT_EQ(readyLines, writeLines) << "a write without its write-ready: " << line;
        std::string length = valueAfter(line, "len");
        // The offset has to be the sum of the lengths so far: 0 for the first write, and the first
        // write's length for the second. A gap, an overlap or a repeated piece breaks this.
        EXPECT_EQ(std::to_string(total), valueAfter(line, "offset")) << line;
        // The two spaces and the bracket close off the number, so that a length of 46 is not found
        // in an answer of 466.
        EXPECT_NE(std::string::npos, line.find(") -> " + length + "  [")) << line;
        total += std::stol(length);
    }
    EXPECT_EQ(466, total) << trace;
    EXPECT_EQ(2, writeLines) << trace;

    // The notify value the plug-in gave comes back unchanged with its stream
    // and its notification.
    std::string notify = valueAfter(lines[lineMatching(lines, 0, {"  NPN_GetURLNotify(", {}})], "notifyData");
    for (const Expected &line : {Expected{"NPP_NewStream(", {"sample-more.txt"}}, Expected{"NPP_URLNotify(", {}}})
        EXPECT_EQ(notify, valueAfter(lines[lineMatching(lines, 0, line)], "notifyData")) << describe(line);
}

// Runs each sample twice with the same arguments, the second time with --trace, and demands equal
// exit codes, output, errors and picture files. The plain run is the reference, so it also has to
// succeed on its own.
TEST_F(TraceTest, TheSamplesPrintAndDrawTheSameWithAndWithoutTheTrace)
{
    const struct {
        const char *arguments;
    } cases[] = {
        {"sample.txt --size 300x220 --arg more=sample-more.txt --arg link=http://example.invalid/"},
        {"sample.bmp --size 200x100"},
    };
    for (const auto &c : cases) {
        std::string shot = folder + "\\shot.bmp";
        DemoRun plain = show(std::string(c.arguments) + " --shot " + quote(shot));
        std::string plainPicture = readFile(shot);
        // The picture is removed between the runs. Otherwise a traced run that wrote none would
        // leave the plain one in place, and the comparison would pass.
        DeleteFileA(shot.c_str());
        DemoRun traced = show(std::string(c.arguments) + " --shot " + quote(shot) + " --trace trace.txt");
        std::string tracedPicture = readFile(shot);
        EXPECT_EQ(0u, plain.exitCode) << c.arguments << "\n" << plain.err;
        EXPECT_EQ(plain.exitCode, traced.exitCode) << c.arguments;
        EXPECT_EQ(plain.out, traced.out) << c.arguments;
        EXPECT_EQ(plain.err, traced.err) << c.arguments;
        // A bitmap file's two headers take 14 + 40 = 54 bytes, so a larger file has pixel data
        // too. Two empty or missing pictures would otherwise count as equal.
        EXPECT_GT(plainPicture.size(), 54u) << c.arguments;
        // The files are compared inside EXPECT_TRUE, so a difference prints this short message and
        // not the binary contents of both.
        EXPECT_TRUE(plainPicture == tracedPicture) << c.arguments << ": the pictures differ";
        EXPECT_NE(std::string::npos, readFile(folder + "\\trace.txt").find("NPP_SetWindow(")) << c.arguments;
    }
}

TEST_F(TraceTest, OddAnswersAndNullArgumentsOfThePluginAreTracedAsTheyCame)
{
    // Ten bytes whose values equal their offsets, so a buffer in the trace shows directly where a
    // write began: "3456789" is the rest from offset 3.
    writeFile(folder + "\\data.tlrec", "0123456789");
    const std::string recorder = "data.tlrec --type application/x-tljv-recorder ";
    // With recorder-write=3 each write is answered with 3, and the rest is offered again: lengths
    // 10, 7, 4 and 1 at offsets 0, 3, 6 and 9. The last answer exceeds the one byte offered; it is
    // traced as 3 all the same, and the run still ends with 0.
    const struct {
        std::string arguments;
        // What the run without a trace must return. A plug-in that refuses its stream makes the
        // demo end with 1, and the traced run has to end with 1 too.
        DWORD exitCode;
        std::vector<Expected> lines;
    } cases[] = {
        {"--arg recorder-write=3",
         0,
         {{"NPP_Write(npp 0x", {"offset 0, len 10, buffer \"0123456789\") -> 3"}},
          {"NPP_Write(npp 0x", {"offset 3, len 7, buffer \"3456789\") -> 3"}},
          {"NPP_Write(npp 0x", {"offset 6, len 4, buffer \"6789\") -> 3"}},
          {"NPP_Write(npp 0x", {"offset 9, len 1, buffer \"9\") -> 3"}},
          {"  NP_Shutdown() -> 0", {}}}},
        {"--arg recorder-newstream=1",
         1,
         {{"NPP_NewStream(npp 0x", {"{url \"data.tlrec\", end 10", ") -> 1, stype 1 (NP_NORMAL)"}},
          {"NPP_Destroy(npp 0x", {") -> 0"}}}},
        {"--arg recorder-nullcalls=1",
         0,
         {{"NPP_New(\"application/x-tljv-recorder\"", {}},
          {"  NPN_GetURL(npp null, null, target null) -> 1", {}},
          {"  NPN_PostURL(npp null, null, target null, len 0, buf null, file 0) -> 8", {}},
          {"  NPN_RequestRead(stream null, rangeList null) -> 13", {}},
          {"  NPN_NewStream(npp null, null, target null, stream null) -> 8", {}},
          {"  NPN_Write(npp null, stream null, len 0, buffer null) -> -1", {}},
          {"  NPN_DestroyStream(npp null, stream null, reason 0 (NPRES_DONE)) -> 1", {}},
          {"  NPN_Status(npp null, null)  [", {}},
          {"  NPN_UserAgent(npp null) -> \"Talvoren_JavaPlugin_1.0\"", {}},
          {"  NPN_MemFree(null)  [", {}},
          {"  NPN_MemFlush(0) -> 0", {}},
          {"  NPN_GetJavaEnv() -> null", {}},
          {"  NPN_GetJavaPeer(npp null) -> null", {}},
          {"  NPN_GetURLNotify(npp null, null, target null, notifyData null) -> 1", {}},
          {"  NPN_PostURLNotify(npp null, null, target null, len 0, buf null, file 0, notifyData null) -> 8", {}},
          {"NPP_Write(npp 0x", {"offset 0, len 10, buffer \"0123456789\") -> 10"}},
          {"  NP_Shutdown() -> 0", {}}}},
    };
    for (const auto &c : cases) {
        DemoRun plain = show(recorder + c.arguments);
        DemoRun traced = show(recorder + c.arguments + " --trace trace.txt");
        EXPECT_EQ(c.exitCode, plain.exitCode) << c.arguments << "\n" << plain.out << plain.err;
        EXPECT_EQ(plain.exitCode, traced.exitCode) << c.arguments;
        EXPECT_EQ(plain.out, traced.out) << c.arguments;
        EXPECT_EQ(plain.err, traced.err) << c.arguments;
        std::string trace = readFile(folder + "\\trace.txt");
        // Names the case in failures reported from inside expectInOrder(). A fatal failure there
        // ends only the helper, so the remaining cases still run.
        SCOPED_TRACE(c.arguments);
        expectInOrder(linesOf(trace), c.lines, trace);
    }
}

// Plug-ins keep the pointer to their table: one fills urlnotify in its
// NP_Initialize, one never does, one writes the room after the table's 52
// bytes and reads that after the host table's 68. Each finds under the trace
// what it finds without it, and the library calls what the plug-in left.
TEST_F(TraceTest, APluginThatKeepsItsTableFindsTheSameUnderTheTrace)
{
    writeFile(folder + "\\data.entries", "entries");
    // Left without its closing brace so that each case can finish it: "}" when urlnotify is null
    // after NP_GetEntryPoints, " urlnotify}" when it is already filled.
    const std::string entries = "{newp destroy setwindow newstream destroystream writeready write";
    // The statuses are what the plug-in itself reports about its table; the lines are what the
    // trace says of the same run. In the last case the byte counts fit together: 52 + 204 and 68 +
    // 188 both make 256.
    const struct {
        const char *module;
        const char *type;
        std::vector<std::string> statuses;
        std::vector<Expected> lines;
    } cases[] = {
        {"demo_lateentry.dll",
         "application/x-demo-lateentry",
         {"status: npentries: table size 52, version 9, urlnotify ours\n",
          "status: npentries: urlnotify for sample-more.txt, reason 0\n"},
         {{"NP_GetEntryPoints(", {"{size 52, version 9}) -> 0, entries " + entries + "}"}},
          {"NP_Initialize(", {") -> 0"}},
          {"  NPPluginFuncs 0x", {" gains urlnotify  [thread "}},
          {"TLStream@", {".nativeNotify(", ") -> true"}},
          {"NPP_URLNotify(npp 0x", {"\"sample-more.txt\", reason 0 (NPRES_DONE), notifyData 0x00005eed)"}}}},
        {"demo_nourlnotify.dll",
         "application/x-demo-nourlnotify",
         {"status: npentries: table size 52, version 9, urlnotify null\n"},
         {{"NP_GetEntryPoints(", {"{size 52, version 9}) -> 0, entries " + entries + "}"}},
          {"TLStream@", {".nativeNotify(", ") -> false"}}}},
        {"demo_laterentries.dll",
         "application/x-demo-laterentries",
         {"status: npentries: table size 52, version 9, urlnotify ours, 204 bytes of its room kept, 188 of the "
          "host's zero\n",
          "status: npentries: urlnotify for sample-more.txt, reason 0\n"},
         {{"NP_GetEntryPoints(", {"{size 52, version 9}) -> 0, entries " + entries + " urlnotify}"}},
          {"TLStream@", {".nativeNotify(", ") -> true"}},
          {"NPP_URLNotify(npp 0x", {"\"sample-more.txt\", reason 0 (NPRES_DONE)"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module);
        // Each module takes the same file name in turn, so the folder holds one of them at a time
        // and the status lines can all begin with "npentries:".
        copyInto(folder, c.module, "npentries.dll");
        std::string arguments = std::string("data.entries --type ") + c.type;
        DemoRun plain = show(arguments);
        DemoRun traced = show(arguments + " --trace trace.txt");
        ASSERT_EQ(0u, plain.exitCode) << plain.out << plain.err;
        size_t at = 0;
        for (const std::string &status : c.statuses) {
            // The search resumes at the start of the last hit and not behind it. That is enough as
            // long as the statuses of a case differ; the same one listed twice would be satisfied
            // by a single line.
            at = plain.out.find(status, at);
            ASSERT_NE(std::string::npos, at) << "missing or out of order: " << status << plain.out;
        }
        EXPECT_EQ(plain.exitCode, traced.exitCode);
        EXPECT_EQ(plain.out, traced.out);
        EXPECT_EQ(plain.err, traced.err);
        std::string trace = readFile(folder + "\\trace.txt");
        expectInOrder(linesOf(trace), c.lines, trace);
        // Derived from the last expected line, so a case whose plug-in is to be notified must keep
        // its NPP_URLNotify entry last. For the module that never fills the entry, the trace must
        // not contain the call anywhere.
        bool notified = c.lines.back().start == "NPP_URLNotify(npp 0x";
        EXPECT_EQ(notified, trace.find("NPP_URLNotify(") != std::string::npos) << trace;
        // None of the three modules clears an entry it has set, so a "loses" line would mean the
        // proxy had misread the table.
        EXPECT_EQ(std::string::npos, trace.find(" loses ")) << trace;
        // The next case reads the same path, and must not find this case's trace there if its own
        // run writes none.
        DeleteFileA((folder + "\\trace.txt").c_str());
    }
}

// The folder "missing" does not exist, so the file cannot be created. The demo must answer with
// exit code 2 and exactly one message, and the empty output shows that it printed nothing of a
// run.
TEST_F(TraceTest, ATraceThatCannotBeWrittenIsAUsageError)
{
    DemoRun run = show("sample.txt --trace " + quote(folder + "\\missing\\trace.txt"));
    EXPECT_EQ(2u, run.exitCode) << run.out;
    EXPECT_EQ("tljvdemo: cannot write the trace to " + folder + "\\missing\\trace.txt\n", run.err);
    EXPECT_EQ("", run.out);
}

TEST_F(TraceTest, TheProxyIsNoPluginOfItsOwn)
{
    // The proxy is put beside the viewers in the listed folder, so that leaving it out is the
    // listing's doing and not the result of its absence.
    copyInto(folder, "nptrace.dll", "nptrace.dll");
    DemoRun run = runDemo(folder, "list " + quote(folder));
    ASSERT_EQ(0u, run.exitCode) << run.err;
    // Shows that the folder was really listed; an empty listing would satisfy the next check as
    // well.
    EXPECT_NE(std::string::npos, run.out.find("nptextview.dll")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("nptrace")) << run.out;
}

// In this process: the library loads the proxy, which loads the recorder,
// so that the recorder's log shows what reached the plug-in.
class TraceProxy : public ::testing::Test {
protected:
    std::string folder, tracePath;
    std::string proxy = programFolder() + "\\nptrace.dll";
    ServiceThread *service = nullptr;
    // The recorder's state as seen from this process: tests set its answers and hooks through
    // control, and read the logged calls back through recorderCallsOf().
    RecorderState *state = recorderState();

    void SetUp() override
    {
        folder = makeTempFolder("proxy");
        tracePath = folder + "\\trace.txt";
        // Both variables must be in place before a test loads the proxy: one names the module
        // behind it, the other the file it writes. They are set anew for each test because the
        // trace lies in that test's own folder.
        ASSERT_TRUE(SetEnvironmentVariableA(NPTRACE_MODULE_VARIABLE, (programFolder() + "\\nprecord.dll").c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA(NPTRACE_FILE_VARIABLE, tracePath.c_str()));
        service = startServiceThread();
        recorderReset();
    }
    void TearDown() override
    {
        // The service thread is stopped before the Java objects are released, and the folder goes
        // last. Each test has to close the trace itself before it gets here.
        recorderReset();
        stopServiceThread(service);
        javaReleaseAll();
        removeTree(folder);
    }
};

// Takes one plug-in through its whole life by calling the native methods directly, then compares
// addresses: the instance, window and stream the recorder saw must be the very ones the library's
// records hold, not copies made on the way.
TEST_F(TraceProxy, ThePluginGetsTheLibrarysOwnPointersAndItsAnswersGoBack)
{
    JavaHandle *plugin = newTLPlugin();
    setJavaField(plugin, TLPlugin_mimeType, wordFromPointer(javaNewString("application/x-tljv-recorder")));
    setJavaField(plugin, TLPlugin_argNames, wordFromPointer(javaNewStringArray({})));
    setJavaField(plugin, TLPlugin_argValues, wordFromPointer(javaNewStringArray({})));
    setJavaField(plugin, TLPlugin_width, 120);
    setJavaField(plugin, TLPlugin_height, 80);
    // A popup without WS_VISIBLE, so nothing appears on the screen. Its size agrees with the width
    // and height set on the plug-in object.
    HWND host = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, host);
    unsigned char nativeComponent[32] = {};
    // The window handle goes at byte 28 and fills the last four of the 32, which fits because
    // handles are four bytes in a 32-bit process. The peer's field keeps the plain address of this
    // local array, so the array must outlive the plug-in's use of it.
    memcpy(nativeComponent + 28, &host, sizeof host);
    JavaHandle *peer = javaNewObject(2);
    setJavaField(peer, 1, wordFromPointer(nativeComponent));
    setJavaField(plugin, TLPlugin_componentPeer, wordFromPointer(peer));

    ASSERT_EQ(1, nativeInitPlugin(plugin, javaNewString(proxy.c_str()), 0));
    PluginRecord *record = pluginRecordOf(plugin);
    // The library's record names the proxy as its module. The recorder behind it is known only to
    // the proxy.
    EXPECT_EQ(GetModuleHandleA(proxy.c_str()), record->module);
    ASSERT_EQ(1, nativeStartPlugin(plugin));
    ASSERT_EQ(1, nativeSetWindow(plugin));

    // Has to be set before nativeNewStream, as the recorder gives its choice of delivery while it
    // answers NPP_NewStream.
    state->control.writeStreamType = true;
    state->control.streamType = NP_ASFILE;
    JavaHandle *streamObject = newTLStream();
    int32_t stream = nativeNewStream(streamObject, plugin, javaNewString("u"), javaNewString("application/x-data"),
                                     -5, 1234, 77);
    ASSERT_NE(0, stream);
    // The plug-in's choice of delivery reaches the library through the proxy.
    EXPECT_EQ(NP_ASFILE, nativeGetStreamType(streamObject, plugin, stream));
    // Three bytes at offset 500 and an answer of 3: the recorder took them all, and its count came
    // back through the proxy unchanged.
    EXPECT_EQ(3, nativeWrite(streamObject, plugin, stream, javaNewByteArray(3, "abc"), 500, 3));

    // The log's calls are read before further calls can move them.
    std::vector<const RecorderCall *> created = recorderCallsOf(state, REC_NEW);
    std::vector<const RecorderCall *> windows = recorderCallsOf(state, REC_SET_WINDOW);
    std::vector<const RecorderCall *> streams = recorderCallsOf(state, REC_NEW_STREAM);
    std::vector<const RecorderCall *> writes = recorderCallsOf(state, REC_WRITE);
    // The counts are asserted because element 0 of each list is read below; they also show that
    // the proxy passed each call on once.
    ASSERT_EQ(1u, created.size());
    ASSERT_EQ(1u, windows.size());
    ASSERT_EQ(1u, streams.size());
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(record->instance, created[0]->instance);
    char npp[16];
    // Written as the trace writes it, with eight hex digits. "npp 0x" and the digits make 14
    // characters, 15 with the terminator, so the 16 bytes suffice.
    snprintf(npp, sizeof npp, "npp 0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record->instance)));
    EXPECT_EQ(record->npWindow, windows[0]->windowPointer);
    EXPECT_EQ(record->childWindow, windows[0]->window.window);
    // Turns the integer that Java holds into the library's record. This is done while the stream
    // is open, before nativeDestroyStream below.
    StreamRecord *streamRecord = streamRecordFromHandle(stream);
    EXPECT_EQ(streamRecord->npStream, streams[0]->streamPointer);
    // The -5 handed to nativeNewStream is expected here as 5, and the 77 arrives as a pointer
    // value that nobody may dereference.
    EXPECT_EQ(5u, streams[0]->stream.lastmodified);
    EXPECT_EQ(reinterpret_cast<void *>(77), streams[0]->stream.notifyData);
    EXPECT_EQ(streamRecord->npStream, writes[0]->streamPointer);
    EXPECT_EQ(500, writes[0]->offset);
    EXPECT_EQ("abc", writes[0]->bytes);
    // The plug-in holds the proxy's host table, whose services answer with
    // the library's own values.
    ASSERT_NE(nullptr, state->host);
    EXPECT_NE(record->browserFuncs, state->host);
    // Both sides are C strings, so EXPECT_EQ compares addresses: the proxy has to hand out the
    // library's own string, not one with equal text.
    EXPECT_EQ(record->browserFuncs->uagent(record->instance), state->host->uagent(record->instance));

    EXPECT_EQ(1, nativeDestroyStream(streamObject, plugin, stream, 1));
    nativeDisposePlugin(plugin, 1);
    EXPECT_EQ(1u, recorderCallsOf(state, REC_SHUTDOWN).size());
    // The trace is closed, so that its folder can go.
    recorderExport<NptraceFinishFunc>(GetModuleHandleA(proxy.c_str()), "nptraceFinish")();
    std::string trace = readFile(tracePath);
    EXPECT_NE(std::string::npos, trace.find(std::string("NPP_New(\"application/x-tljv-recorder\", ") + npp)) << trace;

    // The host window goes only after the plug-in has been disposed of, because the plug-in's
    // child window was made for it.
    DestroyWindow(host);
}

// Two loads of one module through the proxy, the way a Java program makes
// two instances: each library table follows its own real table, in which
// the plug-in fills and clears entries after NP_GetEntryPoints.
TEST_F(TraceProxy, EachLoadsTableFollowsWhatThePluginLeavesInItsOwn)
{
    JavaHandle *plugins[2];
    for (JavaHandle *&plugin : plugins) {
        plugin = newTLPlugin();
        setJavaField(plugin, TLPlugin_mimeType, wordFromPointer(javaNewString("application/x-tljv-recorder")));
        setJavaField(plugin, TLPlugin_argNames, wordFromPointer(javaNewStringArray({})));
        setJavaField(plugin, TLPlugin_argValues, wordFromPointer(javaNewStringArray({})));
    }
    ASSERT_EQ(1, nativeInitPlugin(plugins[0], javaNewString(proxy.c_str()), 0));
    // Set between the two loads, so only the second table comes back without urlnotify.
    state->control.missingEntries = 1u << REC_URL_NOTIFY;
    ASSERT_EQ(1, nativeInitPlugin(plugins[1], javaNewString(proxy.c_str()), 0));
    PluginRecord *first = pluginRecordOf(plugins[0]), *second = pluginRecordOf(plugins[1]);
    std::vector<const RecorderCall *> loads = recorderCallsOf(state, REC_GET_ENTRY_POINTS);
    ASSERT_EQ(2u, loads.size());
    // The log holds the table addresses the recorder was given. These belong to the proxy, while
    // the records' pluginFuncs are the tables the library itself calls through.
    NPPluginFuncs *firstReal = loads[0]->pluginFuncs, *secondReal = loads[1]->pluginFuncs;
    // Each load gets a table of the proxy's own, with the library's header.
    for (const RecorderCall *load : loads) {
        EXPECT_EQ(52, load->tableSize);
        EXPECT_EQ(9, load->tableVersion);
    }
    EXPECT_NE(firstReal, secondReal);
    EXPECT_NE(first->pluginFuncs, firstReal);
    // Asserted because this function is borrowed below to fill the second table.
    ASSERT_NE(nullptr, firstReal->urlnotify);
    EXPECT_NE(nullptr, first->pluginFuncs->urlnotify);
    // A missing real entry must be missing in the library's table too; a forwarder put there
    // anyway would make the library believe the plug-in can be notified.
    EXPECT_EQ(nullptr, second->pluginFuncs->urlnotify);

    // The second fills urlnotify in its NPP_New; the first clears its own
    // when it is notified.
    void (*urlNotify)(NPP, const char *, NPReason, void *) = firstReal->urlnotify;
    // The hook runs for the NPP_New of both instances, hence the comparison. It captures this
    // test's locals by reference, so it must not be called after the test has returned.
    state->control.hooks[REC_NEW] = [&](RecorderState &, const RecorderCall &call) {
        if (call.instance == second->instance)
            secondReal->urlnotify = urlNotify;
    };
    // Clears the entry while the call made through it is still running. That call must finish
    // normally, and the change may only show afterwards.
    state->control.hooks[REC_URL_NOTIFY] = [&](RecorderState &, const RecorderCall &call) {
        if (call.instance == first->instance)
            firstReal->urlnotify = nullptr;
    };
    ASSERT_EQ(1, nativeStartPlugin(plugins[0]));
    ASSERT_EQ(1, nativeStartPlugin(plugins[1]));
    // The entry filled during NPP_New has reached the library's table by the time
    // nativeStartPlugin returns.
    EXPECT_NE(nullptr, second->pluginFuncs->urlnotify);
    // The real function behind both entries is the same, yet the library's entries differ: each
    // load needs its own forwarder to find its own real table.
    EXPECT_NE(first->pluginFuncs->urlnotify, second->pluginFuncs->urlnotify);
    JavaHandle *stream = newTLStream();
    EXPECT_EQ(1, nativeNotify(stream, plugins[1], 0, javaNewString("second"), 2));
    // Succeeds although the hook clears the entry during it. The repeat below then returns 0 and
    // does not reach the recorder, so the log holds two notifications and not three.
    EXPECT_EQ(1, nativeNotify(stream, plugins[0], 0, javaNewString("first"), 1));
    EXPECT_EQ(nullptr, first->pluginFuncs->urlnotify);
    EXPECT_NE(nullptr, second->pluginFuncs->urlnotify);
    EXPECT_EQ(0, nativeNotify(stream, plugins[0], 0, javaNewString("first"), 1));
    std::vector<const RecorderCall *> notified = recorderCallsOf(state, REC_URL_NOTIFY);
    ASSERT_EQ(2u, notified.size());
    EXPECT_EQ(second->instance, notified[0]->instance);
    EXPECT_EQ("second", notified[0]->url.value_or("(null)"));
    EXPECT_EQ(first->instance, notified[1]->instance);
    EXPECT_EQ("first", notified[1]->url.value_or("(null)"));

    // Each change has a line of its own, naming the library's table.
    char gained[64], lost[64];
    // Both texts are made before the plug-ins are disposed of, as the addresses are read through
    // their records. Each takes 40 characters and a terminator, well inside the 64 bytes.
    snprintf(gained, sizeof gained, "NPPluginFuncs 0x%08lx gains urlnotify",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(second->pluginFuncs)));
    snprintf(lost, sizeof lost, "NPPluginFuncs 0x%08lx loses urlnotify",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(first->pluginFuncs)));
    // The pointers into the log taken above are not used from here on.
    recorderReset();
    for (JavaHandle *plugin : plugins)
        nativeDisposePlugin(plugin, 1);
    // Closes the trace once, after both plug-ins are gone, so that the file is complete when it is
    // read and its folder can be removed.
    recorderExport<NptraceFinishFunc>(GetModuleHandleA(proxy.c_str()), "nptraceFinish")();
    std::string trace = readFile(tracePath);
    // The spaces in front and the thread right behind show a line of its own, indented under the
    // call during which the change was noticed, with no result or arguments.
    EXPECT_NE(std::string::npos, trace.find(std::string("  ") + gained + "  [thread ")) << trace;
    EXPECT_NE(std::string::npos, trace.find(std::string("  ") + lost + "  [thread ")) << trace;
}

} // namespace
