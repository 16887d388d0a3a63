// The host program's commands; each returns the process exit status.
#pragma once

enum : int { EXIT_DONE = 0, EXIT_STEP_FAILED = 1, EXIT_USAGE = 2 };

int runList(int argc, char **argv);
int runShow(int argc, char **argv);
void printUsage();
