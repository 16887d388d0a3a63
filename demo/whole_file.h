// Whole files read and written at once, for the host's reports.
#pragma once
#include <string>

// The file's bytes; empty when it cannot be read.
std::string readWholeFile(const std::string &path);

// Writes the bytes as the whole file; false when it cannot, with no
// half-written file left behind.
bool writeWholeFile(const std::string &path, const std::string &bytes);
