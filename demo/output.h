// Lines on the console from both the host's thread and the service thread,
// where the plug-in's status messages arrive.
#pragma once
#include <string>

void printLine(const std::string &line);
// "tljvdemo: " and the message, on the error stream.
void printError(const std::string &message);
