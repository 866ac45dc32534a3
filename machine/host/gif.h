// The show as an animated GIF (PCM_RECORD): frames of the visible picture,
// each with the time it stood on the screen, in hundredths.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One picture of the recording, indexed: a pixel is a number into `colours`
// (red, green, blue triples of 8 bits, at most 256 of them).
struct GifFrame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colours;
    uint32_t hundredths = 0;  // how long it stands
};

// The frame of an 8-bit RGB picture (width x height x 3 bytes), its colours
// numbered in the order they first occur, so that one picture always gives
// the same frame.  False when the picture holds more than 256 colours.
bool GifFrameFromRgb(const uint8_t* rgb, uint32_t width, uint32_t height, GifFrame& frame);

bool SameFramePicture(const GifFrame& a, const GifFrame& b);

// Writes the frames as a GIF that plays once: a screen as large as the
// largest frame, each frame at its own size from the top-left corner and
// cleared to the background before the next; a stand longer than a GIF
// delay holds goes out as the same picture again.  False with `error` set
// when the file cannot be written in full.
bool WriteGif(const char* path, const std::vector<GifFrame>& frames, std::string& error);
