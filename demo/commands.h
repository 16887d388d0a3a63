// The host program's commands; each returns the process exit status.
#pragma once
#include <string>

enum : int { EXIT_DONE = 0, EXIT_STEP_FAILED = 1, EXIT_USAGE = 2 };

int runList(int argc, char **argv);
int runShow(int argc, char **argv);
int runSurvey(int argc, char **argv);
void printUsage();

// True when show knows the option ("--limit", say), so that another
// command can hand it on.
bool showTakesOption(const std::string &name);
