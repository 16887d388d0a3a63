// The demo host program run as a process of its own, for the end-to-end
// suites: its exit status and what it wrote on each stream.
#pragma once
#include <windows.h>

#include <string>

struct DemoRun {
    DWORD exitCode;
    std::string out;
    std::string err;
};

std::string quote(const std::string &argument);

// Runs the host program with the arguments (already quoted where needed) in
// the folder, its output going to files of the folder; a minute at most.
DemoRun runDemo(const std::string &folder, const std::string &arguments);

// Copies a module or file from beside the test program into the folder.
void copyInto(const std::string &folder, const char *from, const char *to);
