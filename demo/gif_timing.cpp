// A walk over the blocks of a GIF (header, logical screen, colour tables,
// extensions, images, trailer) that copies them with the timing put in.
#include "gif_timing.h"

#include <stdio.h>
#include <string.h>

namespace {

const unsigned char ExtensionIntroducer = 0x21;
const unsigned char ImageSeparator = 0x2C;
const unsigned char Trailer = 0x3B;
const unsigned char GraphicControlLabel = 0xF9;
const unsigned char ApplicationLabel = 0xFF;

// The looping extension with its sub-block: 1 (the loop count follows),
// the count 0 in two bytes (for ever), and the terminator.
const char LoopExtension[] = "\x21\xFF\x0B"
                             "NETSCAPE2.0"
                             "\x03\x01\x00\x00\x00";
const size_t LoopExtensionBytes = sizeof LoopExtension - 1;
// The application names that viewers read a loop count from.
const char *const LoopApplications[] = {"NETSCAPE2.0", "ANIMEXTS1.0"};

struct Reader {
    const std::string &bytes;
    size_t at;
};

bool available(const Reader &reader, size_t count) { return reader.bytes.size() - reader.at >= count; }

unsigned char byteAt(const Reader &reader, size_t offset)
{
    return static_cast<unsigned char>(reader.bytes[reader.at + offset]);
}

// The size of the colour table that a packed field announces: 3 bytes a
// colour, 2 to the power (its low three bits + 1) colours; 0 without one.
size_t colourTableBytes(unsigned char packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; }

// Moves past a chain of sub-blocks and its terminator; false when the
// chain runs off the end.
bool skipSubBlocks(Reader *reader)
{
    while (available(*reader, 1)) {
        size_t length = byteAt(*reader, 0);
        if (!available(*reader, 1 + length))
            return false;
        reader->at += 1 + length;
        if (length == 0)
            return true;
    }
    return false;
}

// An application extension whose name is one that carries a loop count.
bool isLoopExtension(const std::string &block)
{
    if (block.size() < 3 + 11 || static_cast<unsigned char>(block[2]) != 11)
        return false;
    for (const char *name : LoopApplications)
        if (block.compare(3, 11, name) == 0)
            return true;
    return false;
}

std::string graphicControl(uint16_t delay)
{
    std::string block = {'\x21', '\xF9', '\x04', '\0', '\0', '\0', '\0', '\0'};
    block[4] = static_cast<char>(delay & 0xFF);
    block[5] = static_cast<char>(delay >> 8);
    return block;
}

} // namespace

/* timeGifFrames */
bool timeGifFrames(const std::string &gif, uint16_t delay, std::string *timed)
{
    Reader reader = {gif, 0};
    if (!available(reader, 13) || (gif.compare(0, 6, "GIF87a") != 0 && gif.compare(0, 6, "GIF89a") != 0))
        return false;
    size_t screen = 13 + colourTableBytes(byteAt(reader, 10));
    if (!available(reader, screen))
        return false;
    // Extensions are of the 89a version of the format.
    std::string out = "GIF89a" + gif.substr(6, screen - 6) + std::string(LoopExtension, LoopExtensionBytes);
    reader.at = screen;
    std::string control; // the Graphic Control Extension waiting for its image
    while (available(reader, 1)) {
        unsigned char introducer = byteAt(reader, 0);
        size_t start = reader.at;
        if (introducer == Trailer) {
            *timed = out + static_cast<char>(Trailer);
            return true;
        }
        if (introducer == ExtensionIntroducer) {
            if (!available(reader, 2))
                return false;
            unsigned char label = byteAt(reader, 1);
            reader.at += 2;
            if (!skipSubBlocks(&reader))
                return false;
            std::string block = gif.substr(start, reader.at - start);
            if (label == GraphicControlLabel && block.size() == 8 && block[2] == 4) {
                block[4] = static_cast<char>(delay & 0xFF);
                block[5] = static_cast<char>(delay >> 8);
                control = block;
            } else if (label != ApplicationLabel || !isLoopExtension(block)) {
                out += block; // one of ours stands at the front already
            }
            continue;
        }
        if (introducer != ImageSeparator || !available(reader, 10))
            return false;
        size_t table = colourTableBytes(byteAt(reader, 9));
        // The descriptor, the local colour table and the minimum code size.
        if (!available(reader, 10 + table + 1))
            return false;
        reader.at += 10 + table + 1;
        if (!skipSubBlocks(&reader))
            return false;
        out += (control.empty() ? graphicControl(delay) : control) + gif.substr(start, reader.at - start);
        control.clear();
    }
    return false;
}

/* writeGifTiming */
bool writeGifTiming(const std::string &path, uint16_t delay)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    bool read = !ferror(file);
    fclose(file); // read only: nothing to lose
    std::string timed;
    if (!read || !timeGifFrames(bytes, delay, &timed))
        return false;
    file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(timed.data(), 1, timed.size(), file) == timed.size();
    return fclose(file) == 0 && written;
}
