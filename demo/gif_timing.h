// The timing of an animated GIF, written into its bytes: every frame's delay
// in the Graphic Control Extension before it, and the endless loop in the
// application extension that viewers look for after the colour table. The
// platform's encoder may leave both out (Wine's takes no metadata), so the
// file it wrote is rewritten around the frames it encoded.
#pragma once
#include <stdint.h>

#include <string>

// The GIF of `gif` with every image preceded by a Graphic Control Extension
// of the delay in hundredths of a second (one that the encoder wrote keeps
// its other fields; a new one sets none), and one looping extension, of
// count 0 (for ever), right after the global colour table. False, leaving
// `timed` alone, for bytes that are no complete GIF.
bool timeGifFrames(const std::string &gif, uint16_t delay, std::string *timed);

// Rewrites the GIF file at path so; false when it cannot be read, walked or
// written again, in which case the file may be incomplete.
bool writeGifTiming(const std::string &path, uint16_t delay);
