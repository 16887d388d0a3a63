// A survey run is a child process of this program running `show`, so that a
// plug-in that crashes or hangs ends that run and nothing else. Its outcome
// comes from its exit status and its error line: show answers 0 when every
// step succeeded, 1 for a step that failed, 3 for a plug-in that faulted and
// 4 for a call that did not return within its --limit. A process that ended
// at an exception's code crashed, whatever it printed; one that outlives
// the limit by the grace period is ended here and counted as hung, with
// the last line it printed as what is known of where.
#include "survey_run.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "commands.h"
#include "survey_pictures.h"
#include "whole_file.h"

namespace {

const DWORD ExitPluginCrashed = 3, ExitPluginHung = 4;

std::string quoted(const std::string &argument) { return "\"" + argument + "\""; }

std::string programPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string("tljvdemo.exe");
}

HANDLE inheritableFile(const std::string &path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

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

bool startsWith(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool fileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The usual name of an exception code that a process ended with.
std::string exceptionName(DWORD code)
{
    switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000094: return "integer division by zero";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000096: return "privileged instruction";
    case 0xC0000409: return "stack buffer overrun";
    case 0xC0000374: return "heap corruption";
    case 0x80000003: return "breakpoint";
    case 0xE06D7363: return "C++ exception";
    default: return "exception";
    }
}

// True for an exit status that is an exception's code: the process ended
// at a fault that nothing handled.
bool endedAtException(DWORD code) { return (code & 0xC0000000) == 0xC0000000 || code == 0x80000003 || code == 0xE06D7363; }

// What the child printed: its status lines, URL requests and sound line.
void readPrinted(const std::vector<std::string> &lines, const std::string &wavPath, SurveyRow *row)
{
    for (const std::string &line : lines) {
        if (startsWith(line, "plug-in: "))
            row->shownBy = line.substr(9, line.rfind(" for ") - 9);
        else if (startsWith(line, "status: "))
            row->statusLines.push_back(line.substr(8));
        else if (startsWith(line, "getURL: "))
            row->urlRequests.push_back(line.substr(8));
        else if (line == "sound: none played")
            row->sound.reported = true;
        else if (startsWith(line, "sound: " + wavPath + ", ")) {
            SurveySound &sound = row->sound;
            sound.reported = sound.played = true;
            sound.description = line.substr(7 + wavPath.size() + 2);
            sound.seconds = atof(sound.description.c_str());
            size_t peak = sound.description.rfind(", peak ");
            if (peak != std::string::npos)
                sound.peak = sound.description.substr(peak + 7);
            else if (sound.description.size() > 8 &&
                     sound.description.compare(sound.description.size() - 8, 8, ", silent") == 0)
                sound.peak = "silent";
        }
    }
}

} // namespace

void surveyOneRun(const SurveyRunSettings &settings, const std::string &samplePath, SurveyRow *row)
{
    const std::string stem = settings.reportFolder + "\\" + settings.runName;
    const std::string bitmap = stem + ".bmp", wav = stem + "-sound.wav", trace = stem + "-trace.txt";
    row->output = settings.runName + "-out.txt";
    row->errors = settings.runName + "-err.txt";
    std::string arguments = quoted(programPath()) + " show " + quoted(samplePath) + " --type " +
                            quoted(row->mimeType) + " --size " + std::to_string(settings.width) + "x" +
                            std::to_string(settings.height) + " --shot " + quoted(bitmap) + " --sound " + quoted(wav);
    for (const std::string &directory : settings.directories)
        arguments += " --dir " + quoted(directory);
    arguments += " --limit " + std::to_string(settings.limitSeconds);
    if (settings.trace)
        arguments += " --trace " + quoted(trace);
    for (const std::string &stale : {bitmap, wav, trace})
        DeleteFileA(stale.c_str()); // a file of an earlier survey must not pass for this run's

    HANDLE out = inheritableFile(settings.reportFolder + "\\" + row->output);
    HANDLE err = inheritableFile(settings.reportFolder + "\\" + row->errors);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    ULONGLONG started = GetTickCount64();
    bool running = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                   CreateProcessA(nullptr, &arguments[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    DWORD startError = running ? 0 : GetLastError();
    bool ended = false;
    DWORD exitCode = 0;
    if (running) {
        DWORD allowed = static_cast<DWORD>((settings.limitSeconds + SurveyGraceSeconds) * 1000);
        ended = WaitForSingleObject(process.hProcess, allowed) == WAIT_OBJECT_0;
        if (!ended) {
            // Ending a hung run is the point of running it apart; its exit
            // status says nothing more.
            TerminateProcess(process.hProcess, ExitPluginHung);
            WaitForSingleObject(process.hProcess, 5000);
        } else if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
            exitCode = EXIT_STEP_FAILED;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    row->seconds = (GetTickCount64() - started) / 1000.0;
    for (HANDLE file : {out, err})
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    if (!running) {
        row->outcome = SURVEY_REFUSED;
        row->detail = "the survey could not start show (error " + std::to_string(startError) + ")";
        return;
    }

    std::vector<std::string> printed = linesOf(readWholeFile(settings.reportFolder + "\\" + row->output));
    std::vector<std::string> errorLines = linesOf(readWholeFile(settings.reportFolder + "\\" + row->errors));
    readPrinted(printed, wav, row);
    std::string errorLine;
    for (const std::string &line : errorLines)
        if (startsWith(line, "tljvdemo: "))
            errorLine = line.substr(10);
    std::string lastLine = printed.empty() ? "" : printed.back();
    std::string after = lastLine.empty() ? "" : " after the line \"" + lastLine + "\"";

    if (!ended) {
        row->outcome = SURVEY_HUNG;
        row->detail = "the run did not end within " + std::to_string(settings.limitSeconds + SurveyGraceSeconds) +
                      " s and was ended" + after;
    } else if (exitCode == ExitPluginCrashed || startsWith(errorLine, "the plug-in crashed")) {
        row->outcome = SURVEY_CRASHED;
        row->detail = errorLine;
    } else if (exitCode == ExitPluginHung) {
        row->outcome = SURVEY_HUNG;
        row->detail = errorLine;
    } else if (endedAtException(exitCode)) {
        char code[16];
        snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(exitCode));
        row->outcome = SURVEY_CRASHED;
        row->detail = "the process ended at " + std::string(code) + " (" + exceptionName(exitCode) + ")" + after;
    } else if (exitCode == 0) {
        row->outcome = SURVEY_STARTED;
    } else {
        row->outcome = SURVEY_REFUSED;
        row->detail = errorLine.empty() ? "show ended with exit status " + std::to_string(exitCode) : errorLine;
    }
    // The module's folder comes first, but another module of that folder
    // may declare the type before it.
    if (!row->shownBy.empty() && _stricmp(fileNameOf(row->shownBy).c_str(), fileNameOf(row->modulePath).c_str()) != 0)
        row->detail += std::string(row->detail.empty() ? "" : "; ") + "the library picked " + row->shownBy +
                       " for the type";

    if (fileExists(bitmap)) {
        SurveyPicture picture;
        if (convertRunPicture(bitmap, stem + ".png", stem + "-thumb.png", &picture)) {
            row->drew = picture.drew;
            row->picture = settings.runName + ".png";
            row->thumbnail = settings.runName + "-thumb.png";
        }
        DeleteFileA(bitmap.c_str());
    }
    if (row->sound.played && fileExists(wav)) {
        row->sound.wav = settings.runName + "-sound.wav";
        if (fileExists(stem + "-sound.png"))
            row->sound.picture = settings.runName + "-sound.png";
    } else {
        row->sound.played = false;
    }
    if (settings.trace && fileExists(trace))
        row->trace = settings.runName + "-trace.txt";
}
