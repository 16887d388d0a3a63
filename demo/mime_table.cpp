// File-name extensions the host knows, compared without regard to case.
#include "mime_table.h"

#include <string.h>

namespace {

struct Extension {
    const char *extension;
    const char *mimeType;
};

const Extension Extensions[] = {
    {"txt", "text/plain"},  {"text", "text/plain"}, {"bmp", "image/bmp"},   {"htm", "text/html"},
    {"html", "text/html"},  {"gif", "image/gif"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
    {"png", "image/png"},   {"wav", "audio/wav"},   {"mid", "audio/midi"},  {"pdf", "application/pdf"},
};

} // namespace

std::string fileExtension(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    size_t separator = path.find_last_of("\\/");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return "";
    return path.substr(dot + 1);
}

std::string mimeTypeForFile(const std::string &path)
{
    std::string extension = fileExtension(path);
    if (extension.empty())
        return "";
    for (const Extension &known : Extensions)
        if (_stricmp(extension.c_str(), known.extension) == 0)
            return known.mimeType;
    return "";
}
