// survey: every module of a folder on every sample it declares, each run in
// a process of its own, the crash and the hang included, as a table, as JSON
// and as a page whose links all stay inside the report folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "demo_run.h"
#include "json_reader.h"
#include "test_support.h"

namespace {

// Every step of a run must end within it, the hung one's never does: long
// enough that a healthy run on a loaded machine (the suites run side by
// side) is not taken for a hang.
const int LimitSeconds = 5;

void writeText(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The values of every attribute `name="..."` in the page.
std::vector<std::string> attributeValues(const std::string &page, const std::string &name)
{
    std::vector<std::string> values;
    const std::string marker = " " + name + "=\"";
    for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
        size_t start = at + marker.size();
        values.push_back(page.substr(start, page.find('"', start) - start));
    }
    return values;
}

// A folder of plug-ins (the four samples, the crash and hang module, one that
// refuses its init, one that opens sound and plays nothing, one without a
// sample, a damaged one) and a folder of samples for them.
class SurveyTest : public DemoTest {
protected:
    std::string plugins, samples, report;

    void SetUp() override
    {
        DemoTest::SetUp();
        plugins = folder + "\\plugins";
        samples = folder + "\\samples";
        report = folder + "\\report";
        ASSERT_TRUE(CreateDirectoryA(plugins.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(samples.c_str(), nullptr));
        for (const char *module : {"nptextview.dll", "npbmpview.dll", "npanim.dll", "nptone.dll"})
            copyInto(plugins, module, module);
        copyInto(plugins, "demo_faulting.dll", "npfaulting.dll");
        copyInto(plugins, "demo_strict.dll", "npstrict.dll");
        copyInto(plugins, "demo_sound.dll", "npsound.dll");
        copyInto(plugins, "demo_lookup_sound.dll", "npsquare.dll");
        copyInto(plugins, "mime_truncated.dll", "npdamaged.dll");
        for (const char *sample : {"sample.txt", "sample.bmp", "sample.anim", "sample.tone"})
            copyInto(samples, sample, sample);
        for (const char *sample : {"x.crash", "x.hang", "x.strict", "quiet.snd", "notes.doc"})
            writeText(samples + "\\" + sample, "sample bytes");
    }

    DemoRun survey(const std::string &more)
    {
        return runDemo(folder, "survey " + quote(plugins) + " --samples " + quote(samples) + " --out " +
                                   quote(report) + " --size 200x150 --limit " + std::to_string(LimitSeconds) + " " + more);
    }
};

struct ExpectedRow {
    const char *module, *mimeType, *sample, *outcome, *detail;
};

TEST_F(SurveyTest, EveryRunEndsWithItsOutcomeInTheJsonAndOnThePage)
{
    DemoRun run = survey("--json");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    JsonValue document;
    ASSERT_TRUE(parseJson(run.out, &document)) << run.out;
    const ExpectedRow expected[] = {
        {"nptextview.dll", "text/plain", "sample.txt", "drew", ""},
        {"npbmpview.dll", "image/bmp", "sample.bmp", "drew", ""},
        {"npanim.dll", "application/x-tljv-anim", "sample.anim", "drew", ""},
        {"nptone.dll", "audio/x-tljv-tone", "sample.tone", "drew", ""},
        {"npsound.dll", "application/x-demo-sound", "quiet.snd", "started without drawing", ""},
        // Before show names crashes itself, the survey names the fault's code
        // that the process ended with.
        {"npfaulting.dll", "application/x-demo-crash", "x.crash", "crashed", "0xC0000005"},
        {"npfaulting.dll", "application/x-demo-hang", "x.hang", "hung", ""},
        {"npstrict.dll", "application/x-demo-strict", "x.strict", "refused",
         "failed to load: its NP_Initialize answered 3"},
        {"npsquare.dll", "application/x-demo-square", "", "no sample", ""},
        {"npdamaged.dll", "", "", "skipped", "no sound version resource"},
    };
    const JsonValue *rows = document.member("rows");
    ASSERT_TRUE(rows);
    ASSERT_EQ(sizeof expected / sizeof expected[0], rows->items.size()) << run.out;
    std::map<std::string, const JsonValue *> byModuleAndType;
    for (const JsonValue &row : rows->items) {
        std::string module = row.member("module")->text;
        byModuleAndType[module.substr(module.find_last_of('\\') + 1) + " " + row.member("mimeType")->text] = &row;
    }
    for (const ExpectedRow &want : expected) {
        SCOPED_TRACE(std::string(want.module) + " " + want.mimeType);
        const JsonValue *row = byModuleAndType[std::string(want.module) + " " + want.mimeType];
        ASSERT_TRUE(row) << run.out;
        EXPECT_EQ(want.sample, row->member("sample")->text);
        EXPECT_EQ(want.outcome, row->member("outcome")->text);
        EXPECT_NE(std::string::npos, row->member("detail")->text.find(want.detail)) << row->member("detail")->text;
    }
    const JsonValue *tone = byModuleAndType["nptone.dll audio/x-tljv-tone"];
    const JsonValue *sound = tone->member("sound");
    ASSERT_EQ(JsonValue::Object, sound->kind) << run.out;
    EXPECT_EQ(2.5, sound->member("seconds")->number);
    EXPECT_EQ("-6 dBFS", sound->member("peak")->text);
    EXPECT_EQ("Sample tone player plug-in", tone->member("description")->text);
    EXPECT_NE(std::string::npos, tone->member("status")->items.at(0).text.find("nptone: sample.tone, 440 Hz"));
    EXPECT_FALSE(byModuleAndType["npsound.dll application/x-demo-sound"]->member("sound")->member("played")->boolean);
    // A run that was ended, or ended at a fault, could not say.
    EXPECT_EQ(JsonValue::Null, byModuleAndType["npfaulting.dll application/x-demo-hang"]->member("sound")->kind);
    // A hung run lasts the limit and the grace after it at the most.
    EXPECT_LT(byModuleAndType["npfaulting.dll application/x-demo-hang"]->member("seconds")->number,
              LimitSeconds + 10 + 5);
    EXPECT_EQ("8 runs: 4 drew, 1 played sound, 1 started without drawing, 1 refused, 1 crashed, 1 hung",
              document.member("summary")->member("line")->text);

    // The page: one row per row of the survey, a thumbnail for every run that
    // drew, every link a file of the folder, and nothing that runs or fetches.
    std::string page = readFile(report + "\\index.html");
    EXPECT_EQ(rows->items.size(), occurrences(page, "<tr class=\""));
    EXPECT_EQ(5u, occurrences(page, "<img class=\"shot\""));
    EXPECT_EQ(1u, occurrences(page, "<img class=\"wave\""));
    EXPECT_EQ(std::string::npos, lower(page).find("<script"));
    EXPECT_EQ(std::string::npos, lower(page).find("javascript:"));
    EXPECT_NE(std::string::npos, page.find("8 runs: 4 drew, 1 played sound"));
    std::vector<std::string> links = attributeValues(page, "href"), sources = attributeValues(page, "src");
    links.insert(links.end(), sources.begin(), sources.end());
    EXPECT_GE(links.size(), 5u * 2 + 2 + 8 * 2);
    for (const std::string &link : links) {
        EXPECT_EQ(std::string::npos, link.find_first_of(":/\\")) << link;
        EXPECT_NE('.', link[0]) << link;
        EXPECT_TRUE(exists(report + "\\" + link)) << link;
    }
    EXPECT_NE(std::string::npos, page.find(".wav\"")) << page;
}

// The table, its closing line and the report's path; a second module of the
// folder declaring the same type, whose row names the module the library
// picked instead; a survey that cannot run, and a command line it cannot use.
TEST_F(SurveyTest, TheTableEndsWithTheCountsAndWhereTheReportIs)
{
    for (const char *module : {"npbmpview.dll", "npanim.dll", "nptone.dll", "npfaulting.dll", "npstrict.dll",
                               "npsound.dll", "npsquare.dll"})
        ASSERT_TRUE(DeleteFileA((plugins + "\\" + module).c_str()));
    copyInto(plugins, "nptextview.dll", "npsecondtext.dll");
    DemoRun run = survey("--trace");
    ASSERT_EQ(0u, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\n2 runs: 2 drew, 0 played sound, 0 started without drawing, 0 refused, "
                                              "0 crashed, 0 hung\nreport: " + report + "\\index.html\n"))
        << run.out;
    EXPECT_EQ(1u, occurrences(run.out, "the library picked " + plugins + "\\np")) << run.out;
    size_t text = run.out.find("nptextview.dll");
    ASSERT_NE(std::string::npos, text) << run.out;
    std::string row = run.out.substr(text, run.out.find('\n', text) - text);
    for (const char *part : {"text/plain", "sample.txt", "drew", "none"})
        EXPECT_NE(std::string::npos, row.find(part)) << row;
    EXPECT_NE(std::string::npos, run.out.find("npdamaged.dll")) << run.out;
    EXPECT_TRUE(exists(report + "\\run-01-trace.txt"));
    EXPECT_NE(std::string::npos, readFile(report + "\\index.html").find("href=\"run-01-trace.txt\""));

    DemoRun noSamples = runDemo(folder, "survey " + quote(plugins) + " --samples " + quote(folder + "\\none") +
                                            " --out " + quote(report));
    EXPECT_EQ(1u, noSamples.exitCode);
    EXPECT_NE(std::string::npos, noSamples.err.find("cannot read the samples folder")) << noSamples.err;
    for (const char *arguments : {"survey --out r", "survey --samples s --out r --limit 0", "survey --samples s --bogus"}) {
        DemoRun unusable = runDemo(folder, arguments);
        EXPECT_EQ(2u, unusable.exitCode) << arguments;
    }
}

} // namespace
