// Folders and files for the test programs and the benchmark.
#pragma once
#include <string>

// The folder of the running program, where the build puts every module.
std::string programFolder();
// A new empty folder under the temporary path (empty when none can be made), and
// its removal with all it holds; removeTree touches nothing outside that path.
std::string makeTempFolder(const char *prefix);
void removeTree(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
std::string readFile(const std::string &path);
