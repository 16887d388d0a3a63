// Running the host program for the end-to-end suites.
#include "demo_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

/* quote */
std::string quote(const std::string &argument) { return "\"" + argument + "\""; }

/* runDemo */
DemoRun runDemo(const std::string &folder, const std::string &arguments)
{
    DemoRun run = {9999, "", ""};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    std::string outPath = folder + "\\out.txt", errPath = folder + "\\err.txt";
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string program = programFolder() + "\\tljvdemo.exe";
    std::string commandLine = quote(program) + " " + arguments;
    PROCESS_INFORMATION process;
    // The program runs in the folder, so that relative names mean its files.
    if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                       &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &run.exitCode);
        else
            TerminateProcess(process.hProcess, 9998);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    // The console runtime writes text with CR LF line ends.
    for (std::string *text : {&run.out, &run.err}) {
        *text = readFile(text == &run.out ? outPath : errPath);
        text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    return run;
}

/* copyInto */
void copyInto(const std::string &folder, const char *from, const char *to)
{
    std::string source = programFolder() + "\\" + from;
    ASSERT_TRUE(CopyFileA(source.c_str(), (folder + "\\" + to).c_str(), FALSE)) << source;
}
