// `survey [DIR...] --samples FOLDER --out REPORT_DIR [--size WxH] [--limit
// SECONDS] [--json] [--trace]`: for every module that the library registers
// in the directories and every type it declares, `show` of each sample file
// whose extension the module declares for that type, in a process of its
// own; a table or JSON of what each run did, and a page in REPORT_DIR.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "commands.h"
#include "java_side.h"
#include "output.h"
#include "plugin_catalog.h"
#include "survey.h"
#include "survey_report.h"
#include "survey_run.h"

namespace {

struct SurveyOptions {
    std::vector<std::string> directories;
    std::string samples;
    std::string out;
    int width = 400, height = 300;
    long limitSeconds = 30;
    bool json = false;
    bool trace = false;
};

std::string fullPath(const std::string &path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

std::string folderOf(const std::string &path)
{
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

bool isFolder(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// False, after printing why, for a command line that cannot be used.
bool parseSurveyOptions(int argc, char **argv, SurveyOptions *options)
{
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--json" || word == "--trace") {
            (word == "--json" ? options->json : options->trace) = true;
            continue;
        }
        if (word.compare(0, 2, "--") != 0) {
            options->directories.push_back(word);
            continue;
        }
        if (word != "--samples" && word != "--out" && word != "--size" && word != "--limit") {
            printError("unknown option " + word + " for survey (see --help)");
            return false;
        }
        if (i + 1 >= argc) {
            printError(word + " needs a value (see --help)");
            return false;
        }
        const char *value = argv[++i];
        char *end = nullptr;
        if (word == "--samples") {
            options->samples = value;
        } else if (word == "--out") {
            options->out = value;
        } else if (word == "--limit") {
            long seconds = strtol(value, &end, 10);
            if (end == value || *end || seconds < 1 || seconds > 3600) {
                printError(std::string("--limit wants seconds from 1 to 3600, got ") + value);
                return false;
            }
            options->limitSeconds = seconds;
        } else {
            int width = 0, height = 0;
            char rest = 0;
            if (sscanf(value, "%dx%d%c", &width, &height, &rest) != 2 || width < 1 || height < 1 || width > 4096 ||
                height > 4096) {
                printError(std::string("--size wants WxH with both from 1 to 4096, got ") + value);
                return false;
            }
            options->width = width;
            options->height = height;
        }
    }
    if (options->samples.empty() || options->out.empty()) {
        printError("survey needs --samples FOLDER and --out REPORT_DIR (see --help)");
        return false;
    }
    return true;
}

// The file names of the folder, in the order of their names without regard
// to case; false when the folder cannot be read.
bool sampleFiles(const std::string &folder, std::vector<std::string> *names)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names->push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names->begin(), names->end(),
              [](const std::string &a, const std::string &b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
    return true;
}

bool declaresExtensionOf(const DeclaredType &type, const std::string &name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    for (const std::string &extension : type.extensions)
        if (_stricmp(extension.c_str(), name.c_str() + dot + 1) == 0)
            return true;
    return false;
}

SurveyRow moduleRow(const PluginModule &module, const std::string &mimeType)
{
    SurveyRow row;
    row.modulePath = module.path;
    row.product = module.productName;
    row.description = module.description;
    row.version = module.version;
    row.mimeType = mimeType;
    return row;
}

// show's words for a module that could not be loaded at all: every other
// run of it would fail the same way.
bool failedToLoad(const SurveyRow &row)
{
    return row.outcome == SURVEY_REFUSED && row.detail.find(" failed to load: ") != std::string::npos;
}

// The module's own folder first, so that the library picks it for the type
// before a module of another folder that declares the type too.
std::vector<std::string> directoriesFor(const PluginModule &module, const std::vector<std::string> &directories)
{
    std::vector<std::string> ordered = {fullPath(folderOf(module.path))};
    for (const std::string &directory : directories) {
        std::string full = fullPath(directory);
        if (_stricmp(full.c_str(), ordered[0].c_str()) != 0)
            ordered.push_back(full);
    }
    return ordered;
}

void printRow(const SurveyOptions &options, const SurveyRow &row)
{
    if (!options.json)
        printLine(surveyTableRow(row));
}

// The rows of one module: its runs, one for each type without a sample, or
// a single one when it does not load; printed when the module is done.
void surveyModule(const SurveyOptions &options, const SurveySetting &setting, const PluginModule &module,
                  const std::vector<std::string> &samples, int *runNumber, std::vector<SurveyRow> *rows)
{
    SurveyRunSettings settings = {directoriesFor(module, setting.directories), setting.reportFolder, "",
                                  options.width, options.height, options.limitSeconds, options.trace};
    std::vector<SurveyRow> moduleRows;
    for (const DeclaredType &type : module.types) {
        bool any = false;
        for (const std::string &sample : samples) {
            if (!declaresExtensionOf(type, sample))
                continue;
            any = true;
            SurveyRow row = moduleRow(module, type.mimeType);
            row.sample = sample;
            char name[32];
            snprintf(name, sizeof name, "run-%02d", ++*runNumber);
            settings.runName = name;
            surveyOneRun(settings, setting.samples + "\\" + sample, &row);
            if (failedToLoad(row)) {
                moduleRows = {row};
                break;
            }
            moduleRows.push_back(row);
        }
        if (!moduleRows.empty() && failedToLoad(moduleRows.back()))
            break;
        if (!any)
            moduleRows.push_back(moduleRow(module, type.mimeType));
    }
    for (const SurveyRow &row : moduleRows)
        printRow(options, row);
    rows->insert(rows->end(), moduleRows.begin(), moduleRows.end());
}

} // namespace

int runSurvey(int argc, char **argv)
{
    SurveyOptions options;
    if (!parseSurveyOptions(argc, argv, &options))
        return EXIT_USAGE;
    SurveySetting setting;
    setting.directories = options.directories.empty() ? defaultPluginDirectories() : options.directories;
    setting.samples = fullPath(options.samples);
    setting.reportFolder = fullPath(options.out);
    std::vector<std::string> samples;
    if (!sampleFiles(setting.samples, &samples)) {
        printError("cannot read the samples folder " + setting.samples);
        return EXIT_STEP_FAILED;
    }
    if (!isFolder(setting.reportFolder) && !CreateDirectoryA(setting.reportFolder.c_str(), nullptr)) {
        printError("cannot make the report folder " + setting.reportFolder);
        return EXIT_STEP_FAILED;
    }
    PluginCatalog catalog;
    if (!readPluginCatalog(setting.directories, &catalog)) {
        printError("out of memory while reading the plug-in directories");
        return EXIT_STEP_FAILED;
    }
    for (const UnreadDirectory &directory : catalog.unread)
        printError("cannot read the folder " + directory.path + ": " + directory.reason);
    if (catalog.unread.size() == setting.directories.size()) {
        printError("no plug-in folder could be read");
        return EXIT_STEP_FAILED;
    }

    if (!options.json)
        printLine(surveyTableHeading());
    std::vector<SurveyRow> rows;
    int runNumber = 0;
    for (const PluginModule &module : catalog.modules)
        surveyModule(options, setting, module, samples, &runNumber, &rows);
    for (const SkippedModule &skipped : catalog.skipped) {
        SurveyRow row;
        row.modulePath = skipped.path;
        row.outcome = SURVEY_SKIPPED;
        row.detail = skipped.reason;
        printRow(options, row);
        rows.push_back(row);
    }
    bool written = writeSurveyPage(setting, rows);
    if (options.json) {
        printLine(surveyJson(setting, rows));
    } else {
        printLine("");
        printLine(closingLine(countRuns(rows)));
        if (written)
            printLine("report: " + setting.reportFolder + "\\index.html");
    }
    if (!written) {
        printError("cannot write " + setting.reportFolder + "\\index.html");
        return EXIT_STEP_FAILED;
    }
    return EXIT_DONE;
}
