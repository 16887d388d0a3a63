// The survey's table, JSON and page. The page is plain HTML with its style
// in the head: no script, and no address but the names of the files beside
// it, so that it opens from the folder wherever the folder is copied.
#include "survey_report.h"

#include <stdio.h>

#include "json_text.h"
#include "whole_file.h"

namespace {

// Text that fills its column or is longer is not cut; it gets one space, so the next column stays
// apart though it shifts right. With width 5, "12" gets three spaces and "12345" gets one.
std::string padded(const std::string &text, size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string secondsText(double seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// "2.50 s, -6 dBFS"; "none" for a run that played nothing, "-" for one that
// ended before it could say.
std::string soundSummary(const SurveyRow &row)
{
    // A row that is no run leaves the cell empty, which keeps "-" for a run whose sound is
    // unknown.
    if (!isRun(row))
        return "";
    if (!row.sound.played)
        return row.sound.reported ? "none" : "-";
    char text[64];
    snprintf(text, sizeof text, "%.2f s", row.sound.seconds);
    // The peak is added as the run printed it; it is empty when the sound line named neither a
    // peak nor silence.
    return row.sound.peak.empty() ? text : std::string(text) + ", " + row.sound.peak;
}

// The separator goes before an item once the text holds something, so there is none at the end and
// an empty list gives empty text.
std::string joined(const std::vector<std::string> &items, const std::string &separator)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

std::string jsonList(const std::vector<std::string> &items)
{
    std::vector<std::string> quoted;
    for (const std::string &item : items)
        quoted.push_back(jsonString(item));
    // Each item is quoted before joining, so a comma inside a status line cannot be taken for one
    // between items.
    return "[" + joined(quoted, ", ") + "]";
}

// JSON null for a file the run did not leave.
std::string jsonFile(const std::string &name) { return name.empty() ? "null" : jsonString(name); }

// ANSI text for HTML: the markup characters escaped, everything beyond ASCII
// as a character reference, so the page is plain ASCII whatever the code page.
std::string html(const std::string &ansi)
{
    std::string text;
    // The text is widened first, so that a character of several ANSI bytes becomes one reference:
    // an e with acute accent, 0xE9, comes out as &#233;. Each character is handled once, so the
    // ampersand of a finished reference is not escaped again.
    for (wchar_t c : wideFromAnsi(ansi)) {
        if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '>')
            text += "&gt;";
        else if (c == '"')
            text += "&quot;";
        else if (c < 0x20 || c > 0x7e)
            text += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
        else
            text += static_cast<char>(c);
    }
    return text;
}

// The names returned here are the row classes that PageStyle colours; a new or renamed one needs
// its rule there too, or the outcome cell stays uncoloured.
const char *outcomeClass(const SurveyRow &row)
{
    switch (row.outcome) {
    case SURVEY_STARTED:
        // A started run is split by its picture: "blank" also covers one whose picture could not
        // be converted, since drew then keeps its default.
        return row.drew ? "drew" : "blank";
    case SURVEY_REFUSED:
        return "refused";
    case SURVEY_CRASHED:
        return "crashed";
    case SURVEY_HUNG:
        return "hung";
    case SURVEY_NO_SAMPLE:
    case SURVEY_SKIPPED:
        break;
    }
    return "none";
}

std::string htmlList(const std::vector<std::string> &items)
{
    // No items means an empty cell, not a list element without entries.
    if (items.empty())
        return "";
    std::string list = "<ul>";
    for (const std::string &item : items)
        list += "<li>" + html(item) + "</li>";
    return list + "</ul>";
}

// Builds one table row in the column order of the heading in writeSurveyPage, so cells stay in
// place even when empty. Text from modules and runs goes through html before it enters the markup.
// The index is shown and used for runs only; other rows pass 0.
std::string pageRow(const SurveyRow &row, size_t index)
{
    std::string cells = "<tr class=\"" + std::string(outcomeClass(row)) + "\"><td>" +
                        (isRun(row) ? std::to_string(index) : "") + "</td>";
    cells += "<td><b>" + html(moduleName(row)) + "</b>" + (row.version.empty() ? "" : " " + html(row.version)) +
             "<br><small>" + html(row.description) + "</small></td>";
    cells += "<td>" + html(row.mimeType) + "</td><td>" + html(row.sample) + "</td>";
    cells += "<td class=\"outcome\">" + html(outcomeText(row)) +
             (row.detail.empty() ? "" : "<br><small>" + html(row.detail) + "</small>") + "</td>";
    cells += "<td>";
    // surveyOneRun sets thumbnail and picture together, so a thumbnail means that the link has a
    // target as well.
    if (!row.thumbnail.empty())
        cells += "<a href=\"" + html(row.picture) + "\"><img class=\"shot\" src=\"" + html(row.thumbnail) +
                 "\" alt=\"the window of run " + std::to_string(index) + "\"></a>";
    cells += "</td><td>";
    // surveyOneRun leaves played true only when the WAV file exists, so both links to it hold. The
    // wave picture is optional, and the description links to the sound without it.
    if (row.sound.played) {
        if (!row.sound.picture.empty())
            cells += "<a href=\"" + html(row.sound.wav) + "\"><img class=\"wave\" src=\"" + html(row.sound.picture) +
                     "\" alt=\"the sound of run " + std::to_string(index) + "\"></a><br>";
        cells += "<a href=\"" + html(row.sound.wav) + "\">" + html(row.sound.description) + "</a>";
    } else if (isRun(row)) {
        cells += row.sound.reported ? "none" : "not known: the run did not end";
    }
    cells += "</td><td>" + htmlList(row.statusLines) + "</td><td>" + htmlList(row.urlRequests) + "</td><td>";
    if (isRun(row)) {
        // Both names are set before the child process is started, so they are filled in even for a
        // run that could not start.
        cells += html(secondsText(row.seconds)) + "<br><a href=\"" + html(row.output) + "\">output</a> <a href=\"" +
                 html(row.errors) + "\">errors</a>";
        if (!row.trace.empty())
            cells += " <a href=\"" + html(row.trace) + "\">trace</a>";
    }
    return cells + "</td></tr>\n";
}

// The row classes come from outcomeClass, and the 160px of img.shot equals ThumbnailWidth, which
// bounds the thumbnail's real width; change them together.
const char *PageStyle =
    "body{font-family:sans-serif;margin:1em;color:#222}\n"
    "table{border-collapse:collapse;margin-bottom:1.5em}\n"
    "th,td{border:1px solid #bbb;padding:4px 6px;vertical-align:top;text-align:left}\n"
    "th{background:#eee}\n"
    "ul{margin:0;padding-left:1.2em}\n"
    "img.shot{width:160px;border:1px solid #888}\n"
    "img.wave{width:160px;height:60px;border:1px solid #888}\n"
    "tr.drew td.outcome{background:#bfe8bf}\n"
    "tr.blank td.outcome{background:#f3edb0}\n"
    "tr.refused td.outcome{background:#f6cf9c}\n"
    "tr.crashed td.outcome{background:#f08c8c}\n"
    "tr.hung td.outcome{background:#c9a6e6}\n"
    "tr.none td.outcome{background:#dddddd}\n";

} // namespace

std::string surveyTableHeading()
{
    // The widths must match those in surveyTableRow. They add up to 122 characters, after which
    // the unpadded detail begins.
    return padded("module", 18) + padded("type", 28) + padded("sample", 16) + padded("outcome", 24) +
           padded("sound", 16) + padded("status", 7) + padded("urls", 5) + padded("time", 8) + "detail";
}

std::string surveyTableRow(const SurveyRow &row)
{
    // A run without status lines or requests shows 0, while a row that is no run shows nothing in
    // the number columns.
    std::string line = padded(moduleName(row), 18) + padded(row.mimeType, 28) + padded(row.sample, 16) +
           padded(outcomeText(row), 24) + padded(soundSummary(row), 16) +
           padded(isRun(row) ? std::to_string(row.statusLines.size()) : "", 7) +
           padded(isRun(row) ? std::to_string(row.urlRequests.size()) : "", 5) +
           padded(isRun(row) ? secondsText(row.seconds) : "", 8) + row.detail;
    // An empty detail would leave the padding of the last columns at the end of the line. Were the
    // line all spaces, npos + 1 would wrap to 0 and the whole line be erased.
    return line.erase(line.find_last_not_of(' ') + 1);
}

std::string surveyJson(const SurveySetting &setting, const std::vector<SurveyRow> &rows)
{
    std::vector<std::string> items;
    for (const SurveyRow &row : rows) {
        // null where the run ended before it could say what it played.
        std::string sound = row.sound.reported ? "{\"played\": false}" : "null";
        // Played sound replaces either default, so the value has three forms: null, an object with
        // played false, or the full object. The seconds are written with six decimals, 2.5 as
        // 2.500000.
        if (row.sound.played)
            sound = "{\"played\": true, \"description\": " + jsonString(row.sound.description) +
                    ", \"seconds\": " + std::to_string(row.sound.seconds) + ", \"peak\": " +
                    jsonString(row.sound.peak) + ", \"wav\": " + jsonFile(row.sound.wav) +
                    ", \"picture\": " + jsonFile(row.sound.picture) + "}";
        std::string item = "\n  {\"module\": " + jsonString(row.modulePath) + ", \"product\": " +
                           jsonString(row.product) + ", \"description\": " + jsonString(row.description) +
                           ", \"version\": " + jsonString(row.version) + ",\n   \"mimeType\": " +
                           jsonString(row.mimeType) + ", \"sample\": " + jsonString(row.sample) +
                           ", \"outcome\": " + jsonString(outcomeText(row)) + ", \"detail\": " +
                           jsonString(row.detail);
        // These members exist for runs only; a reader of the JSON must expect rows for skipped
        // modules and types without a sample to lack them, the sound included.
        if (isRun(row))
            item += ",\n   \"drew\": " + std::string(row.drew ? "true" : "false") + ", \"picture\": " +
                    jsonFile(row.picture) + ", \"thumbnail\": " + jsonFile(row.thumbnail) + ", \"trace\": " +
                    jsonFile(row.trace) + ", \"output\": " + jsonFile(row.output) + ", \"errors\": " +
                    jsonFile(row.errors) + ",\n   \"status\": " + jsonList(row.statusLines) +
                    ", \"urlRequests\": " + jsonList(row.urlRequests) + ",\n   \"sound\": " + sound +
                    ", \"seconds\": " + std::to_string(row.seconds);
        // Each item begins with its own line break, so the rows are joined with a bare comma
        // below.
        items.push_back(item + "}");
    }
    SurveyCounts counts = countRuns(rows);
    // With no rows the array is empty and the document stays valid. The summary is counted from
    // the same rows, and its line is the sentence that the table and the page show.
    return "{\"directories\": " + jsonList(setting.directories) + ", \"samples\": " + jsonString(setting.samples) +
           ", \"report\": " + jsonString(setting.reportFolder + "\\index.html") + ",\n \"rows\": [" +
           joined(items, ",") + "],\n \"summary\": {\"runs\": " + std::to_string(counts.runs) +
           ", \"drew\": " + std::to_string(counts.drew) + ", \"playedSound\": " + std::to_string(counts.played) +
           ", \"startedWithoutDrawing\": " + std::to_string(counts.startedBlank) +
           ", \"refused\": " + std::to_string(counts.refused) + ", \"crashed\": " + std::to_string(counts.crashed) +
           ", \"hung\": " + std::to_string(counts.hung) + ", \"line\": " + jsonString(closingLine(counts)) + "}}";
}

bool writeSurveyPage(const SurveySetting &setting, const std::vector<SurveyRow> &rows)
{
    // The us-ascii charset holds because html turns all other characters into references; text
    // added to the page without it could break that.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"us-ascii\">\n"
                       "<title>tljvdemo survey</title>\n<style>\n" +
                       std::string(PageStyle) + "</style>\n</head>\n<body>\n<h1>Plug-in survey</h1>\n";
    page += "<p>Plug-in folders: " + html(joined(setting.directories, "; ")) + "<br>Samples: " +
            html(setting.samples) + "</p>\n";
    page += "<p class=\"summary\"><b>" + html(closingLine(countRuns(rows))) + "</b></p>\n";
    page += "<table class=\"runs\">\n<tr><th>#</th><th>module</th><th>type</th><th>sample</th><th>outcome</th>"
            "<th>picture</th><th>sound</th><th>status lines</th><th>URL requests</th><th>time</th></tr>\n";
    size_t index = 0;
    // Only runs advance the number, and it is raised before use: a run, a row without sample and a
    // run get 1, 0 and 2.
    for (const SurveyRow &row : rows)
        page += pageRow(row, isRun(row) ? ++index : 0);
    page += "</table>\n<h2>Modules</h2>\n<table class=\"modules\">\n"
            "<tr><th>module</th><th>product</th><th>version</th><th>description</th><th>path</th></tr>\n";
    std::string previous;
    for (const SurveyRow &row : rows) {
        // Only neighbouring rows are compared, so a module is listed once because surveyModule
        // appends its rows together: paths A, A, B give two entries. Sorting the rows by anything
        // else would repeat modules here.
        if (row.modulePath == previous)
            continue;
        previous = row.modulePath;
        page += "<tr><td>" + html(moduleName(row)) + "</td><td>" + html(row.product) + "</td><td>" +
                html(row.version) + "</td><td>" + html(row.description) + "</td><td>" + html(row.modulePath) +
                "</td></tr>\n";
    }
    page += "</table>\n</body>\n</html>\n";
    return writeWholeFile(setting.reportFolder + "\\index.html", page);
}
