// Making the intro's picture and palette files on the host: the run-length
// packer and the layouts the intro expects.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Codes for `raw`: runs of 2 to 128 equal bytes (control 80h-FEh), literals
// of 1 to 127 bytes (01h-7Fh).
Bytes PackRuns(const Bytes& raw);

// A PackedPicture file: N (little-endian 32 bits) and the codes.
Bytes PictureFile(const Bytes& codes);

// Colour numbers (0-15), one per pixel, rows top to bottom, to the intro's
// plane-by-plane content: plane 0's rows of width / 8 bytes, then plane 1, ...
Bytes PlanarContent(const Bytes& pixels, uint32_t width, uint32_t height);

// A picture in 8-bit colour: width x height pixels of red, green, blue.
struct RgbImage {
    uint32_t width = 0, height = 0;
    Bytes rgb;
};

// Reads a PNG file of any colour type; false with `error` set when it cannot.
bool ReadPng(const std::string& path, RgbImage& image, std::string& error);

// Colour numbers for an image of at most `colours` distinct colours, and the
// palette of their 6-bit intensities (3 bytes each, `colours` entries, unused
// ones black).  False with `error` set when the image has more colours.
bool IndexColours(const RgbImage& image, uint32_t colours, Bytes& pixels, Bytes& palette,
                  std::string& error);

// The sample pictures: a 320 x 200 logo in 256 colours, a 640 x 480 office
// scene and a 640 x 82 title band in 16 colours.
void SampleLogo(Bytes& pixels, Bytes& palette);    // palette: 768 bytes
void SampleOffice(Bytes& pixels, Bytes& palette);  // palette: 48 bytes
void SampleBand(Bytes& pixels);

// The logo is read as a fixed 8755 bytes: its file carries at most 8751
// packed bytes and is padded with zeros to that length.
constexpr uint32_t kLogoFileBytes = 8755;
