// Whole files through the C runtime's streams.
#include "whole_file.h"

#include <stdio.h>

/* readWholeFile */
std::string readWholeFile(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, count);
    fclose(file);
    return bytes;
}

/* writeWholeFile */
bool writeWholeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0 || !written) {
        remove(path.c_str()); // this run made the file; should removing fail, the failure is still reported
        return false;
    }
    return true;
}
