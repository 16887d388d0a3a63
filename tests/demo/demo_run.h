// What the demo host's end-to-end tests share: running the program in a
// folder of its own, the pictures it saves, and the fixture that fills the
// folder with the sample plug-ins and files.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

struct DemoRun {
    DWORD exitCode;
    std::string out;
    std::string err;
};

std::string quote(const std::string &argument);

// Runs the host program with the arguments (already quoted where needed),
// its output going to files of the folder; a minute at most.
DemoRun runDemo(const std::string &folder, const std::string &arguments);

// The lines of `list` about the module at path, from its "module:" line up
// to the next module's; empty when it is not listed.
std::string listedModule(const std::string &out, const std::string &path);

// How often part occurs in text.
size_t occurrences(const std::string &text, const std::string &part);

// Copies a module or file of the build folder into the folder under a name.
void copyInto(const std::string &folder, const char *from, const char *to);

// A picture the host saved, as a 24-bit bitmap or a PNG file.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, rows top-down

    // Reads a .bmp file directly and a .png file through WIC; false when the
    // file is not a picture of that kind.
    bool load(const std::string &path);
    // The colour at (x, y), y counted from the top, as 0xRRGGBB.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool dark(int x, int y) const
    {
        uint32_t c = at(x, y);
        return ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) < 3 * 96;
    }
};

class DemoTest : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override;
    void TearDown() override;

    // "show" on a file of the folder with the folder's plug-ins.
    DemoRun show(const std::string &file, const std::string &more = "");
};
