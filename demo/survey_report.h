// The survey's three forms: the printed table, one JSON document, and the
// page index.html in the report folder beside the runs' pictures and sounds.
#pragma once
#include <string>
#include <vector>

#include "survey.h"

struct SurveySetting {
    std::vector<std::string> directories;
    std::string samples;
    std::string reportFolder;
};

// The table's heading and one row of it, columns padded to line up.
std::string surveyTableHeading();
std::string surveyTableRow(const SurveyRow &row);

std::string surveyJson(const SurveySetting &setting, const std::vector<SurveyRow> &rows);

// Writes index.html into the report folder; false when it cannot.
bool writeSurveyPage(const SurveySetting &setting, const std::vector<SurveyRow> &rows);
