// Whole lines, flushed at once, never interleaved between threads.
#include "output.h"

#include <stdio.h>

#include <mutex>

static std::mutex OutputLock;

void printLine(const std::string &line)
{
    std::lock_guard<std::mutex> guard(OutputLock);
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
}

void printError(const std::string &message)
{
    std::lock_guard<std::mutex> guard(OutputLock);
    fflush(stdout);
    fprintf(stderr, "tljvdemo: %s\n", message.c_str());
    fflush(stderr);
}
