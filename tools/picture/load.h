// Reading a picture file of any common format and size into the image that
// packing takes: 8-bit sRGB of the kind's own size, transparency shown over
// black (counted, as ReadPng counts it), fitted to the kind by a resize mode.
// libvips reads the files, converts them by their colour profile and scales.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/picture/pack.h"

// How a picture of another size than the kind's becomes the kind's size.
//   Cover:   scaled to fill it, the part cut away chosen where the picture's
//            interest lies (libvips' attention measure);
//   Contain: scaled to fit inside it, the rest bordered in one colour;
//   Exact:   refused (the picture must have the kind's size).
// A drawing whose size divides the kind's by a whole factor is enlarged by
// whole pixels in either of the first two modes, never smoothed.
enum class Resize { Cover, Contain, Exact };

struct LoadSettings {
    Resize resize = Resize::Cover;
    uint8_t border[3] = {0, 0, 0};  // Contain's border, 8-bit sRGB
};

struct LoadedPicture {
    RgbImage image;              // the kind's width x height, as pack takes it
    std::string format;          // "PNG", "JPEG", "GIF", "BMP", "WebP", "TIFF", "SVG"
    uint32_t fileWidth = 0, fileHeight = 0;  // the picture's size as stored (before it is turned upright)
    uint32_t frames = 1;         // frames (pages) the file holds; the first is read
    bool profileConverted = false;  // an embedded colour profile was applied
    bool resized = false;        // fitted to the kind's size (scaled or enlarged)
    // What was done to it, one line without the file's name, e.g. "a JPEG of
    // 1920 x 1080, scaled to 427 x 200, 53 columns cut on each side"; empty
    // when the file was taken as it is (a PNG of the kind's size).
    std::string report;
};

// Reads `path` as `kind`'s picture.  False with `error` set (a whole message
// beginning with the path) when the file cannot be read, is no picture, or
// is of another size under Resize::Exact.
bool LoadPicture(const std::string& path, Kind kind, const LoadSettings& settings, LoadedPicture& out,
                 std::string& error);

// The warning for a picture whose pixels were not all opaque (they are
// taken as they show over black), without the file's name; empty when all were.
std::string DroppedTransparency(const RgbImage& image);

// "cover", "contain", "exact".
bool ResizeByName(const std::string& name, Resize& resize);
// "#RRGGBB" (the # may be left out), into 8-bit red, green, blue.
bool ColourByName(const std::string& text, uint8_t rgb[3]);

// The logo's 320 x 200 pixels fill the 4:3 screen, so each shows 1.2 times
// taller than wide: a picture in square pixels is fitted to 320 x 240 and
// then squeezed to 200 rows.  The office and band have square pixels.
constexpr uint32_t kLogoSquareHeight = 240;
