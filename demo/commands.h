// The host program's commands; each returns the process exit status.
#pragma once
#include <string>

// EXIT_CRASHED: a step failed because the plug-in faulted; EXIT_HUNG: a step
// did not end within the limit of --limit.
enum : int { EXIT_DONE = 0, EXIT_STEP_FAILED = 1, EXIT_USAGE = 2, EXIT_CRASHED = 3, EXIT_HUNG = 4 };

int runList(int argc, char **argv);
int runShow(int argc, char **argv);
int runSurvey(int argc, char **argv);
void printUsage();
