// What the survey's outputs share: the closing counts and the outcome words.
#include "survey.h"

bool isRun(const SurveyRow &row) { return row.outcome != SURVEY_NO_SAMPLE && row.outcome != SURVEY_SKIPPED; }

// Each run lands in one of drew, startedBlank, refused, crashed or hung, so these add up to runs.
// played overlaps them: a run that drew and played sound adds to both.
SurveyCounts countRuns(const std::vector<SurveyRow> &rows)
{
    SurveyCounts counts;
    for (const SurveyRow &row : rows) {
        if (!isRun(row))
            continue;
        ++counts.runs;
        // The bool adds 0 or 1, whatever the outcome, so a crashed run can count as played.
        counts.played += row.sound.played;
        switch (row.outcome) {
        case SURVEY_STARTED:
            // The conditional picks the counter itself, and the increment then applies to the
            // picked one.
            ++(row.drew ? counts.drew : counts.startedBlank);
            break;
        case SURVEY_REFUSED:
            ++counts.refused;
            break;
        case SURVEY_CRASHED:
            ++counts.crashed;
            break;
        case SURVEY_HUNG:
            ++counts.hung;
            break;
        // isRun has already passed these rows over; the cases keep the switch complete for the
        // enumeration.
        case SURVEY_NO_SAMPLE:
        case SURVEY_SKIPPED:
            break;
        }
    }
    return counts;
}

std::string closingLine(const SurveyCounts &counts)
{
    return std::to_string(counts.runs) + " runs: " + std::to_string(counts.drew) + " drew, " +
           std::to_string(counts.played) + " played sound, " + std::to_string(counts.startedBlank) +
           " started without drawing, " + std::to_string(counts.refused) + " refused, " +
           std::to_string(counts.crashed) + " crashed, " + std::to_string(counts.hung) + " hung";
}

std::string outcomeText(const SurveyRow &row)
{
    switch (row.outcome) {
    case SURVEY_STARTED:
        return row.drew ? "drew" : "started without drawing";
    case SURVEY_REFUSED:
        return "refused";
    case SURVEY_CRASHED:
        return "crashed";
    case SURVEY_HUNG:
        return "hung";
    case SURVEY_NO_SAMPLE:
        return "no sample";
    case SURVEY_SKIPPED:
        return "skipped";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string fileNameOf(const std::string &path)
{
    size_t separator = path.find_last_of("\\/");
    // Either slash separates, and the last one counts: C:\plugins\a.dll gives a.dll. A path
    // without one comes back whole, and one ending in a slash gives an empty name.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string moduleName(const SurveyRow &row) { return fileNameOf(row.modulePath); }
