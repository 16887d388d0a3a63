// Which MIME type `show` gives its file, and why.
#pragma once
#include <string>
#include <vector>

struct TypeChoice {
    std::string mimeType;
    std::string reason; // for the "type:" line
};

// --type when given; else the first type that the plug-ins of the
// directories declare for the file's extension, in the order the library
// registers them; else the host's own table. False when none gives a type.
bool chooseMimeType(const std::string &given, const std::string &file, const std::vector<std::string> &directories,
                    TypeChoice *choice);
