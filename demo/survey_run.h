// One run of the survey: `show` on a sample in a process of its own, with a
// time limit, and its outcome read from the exit status and the lines it
// printed.
#pragma once
#include <string>

#include "survey.h"

struct SurveyRunSettings {
    std::vector<std::string> directories; // where show looks for plug-ins, the module's own folder first
    std::string reportFolder;             // the run's files go there
    std::string runName;                  // "run-01": the stem of the run's files
    int width, height;
    long limitSeconds;
    bool trace;
};

// Runs show on the sample (a full path) for the row's module and type, and
// fills in the row's outcome, files and lines.
void surveyOneRun(const SurveyRunSettings &settings, const std::string &samplePath, SurveyRow *row);

// How long past the time limit a run may take before the survey ends it
// itself: show's own start, delivery and destruction around the plug-in's
// calls.
const long SurveyGraceSeconds = 10;
