// `survey`: every module of the plug-in directories shown on every sample
// file whose extension it declares for a type, each run in a process of its
// own, and what each run did, as a table, a JSON document and a page.
#pragma once
#include <string>
#include <vector>

enum SurveyOutcome {
    SURVEY_STARTED,   // every step of show succeeded
    SURVEY_REFUSED,   // a step failed: the plug-in did not load, start or take its stream
    SURVEY_CRASHED,   // the plug-in faulted
    SURVEY_HUNG,      // a call of the plug-in did not return
    SURVEY_NO_SAMPLE, // no run: the samples hold no file for the type
    SURVEY_SKIPPED,   // no run: registration passed the module over
};

struct SurveySound {
    bool reported = false; // the run printed its sound line (a run that died or was ended did not)
    bool played = false;
    std::string description; // "2.50 s of 22050 Hz 16-bit mono, peak -6 dBFS"
    double seconds = 0;
    std::string peak;        // "-6 dBFS", "silent", or empty for a format that is not PCM
    std::string wav, picture; // names in the report folder
};

// One row of the survey: a run of show, or a type or module without one.
struct SurveyRow {
    std::string modulePath, product, description, version;
    std::string mimeType;
    std::string sample; // the sample file's name
    SurveyOutcome outcome = SURVEY_NO_SAMPLE;
    std::string detail; // show's words for what failed, the crash, the hang, or why the module was skipped
    std::string shownBy; // the module path that show's line "plug-in: ..." named
    bool drew = false;
    // Names in the report folder, empty where the run left none.
    std::string picture, thumbnail, trace, output, errors;
    std::vector<std::string> statusLines, urlRequests;
    SurveySound sound;
    double seconds = 0;
};

// The counts of the closing line.
struct SurveyCounts {
    int runs = 0, drew = 0, played = 0, startedBlank = 0, refused = 0, crashed = 0, hung = 0;
};

bool isRun(const SurveyRow &row);
SurveyCounts countRuns(const std::vector<SurveyRow> &rows);
// "N runs: A drew, B played sound, C started without drawing, D refused, E crashed, F hung"
std::string closingLine(const SurveyCounts &counts);
// "drew", "started without drawing", "refused", "crashed", "hung", "no sample", "skipped"
std::string outcomeText(const SurveyRow &row);
// The last part of a path; the module's file name, for the table.
std::string fileNameOf(const std::string &path);
std::string moduleName(const SurveyRow &row);
