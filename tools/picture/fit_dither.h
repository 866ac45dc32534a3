// Pictures that are not the search's: wider pixels (the drawing narrowed,
// chosen, and widened again), each pixel's nearest entry, error diffusion and
// ordered dithering into a given palette.  The simple way and the strip
// choice take them as candidates.
#pragma once

#include <vector>

#include "tools/picture/pack.h"

namespace fitting {

// The drawing with pixels `wide` times as wide: each the mean of those it covers.
RgbImage Narrowed(const RgbImage& image, uint32_t wide);

// Colour numbers of a narrowed picture, each repeated `wide` times across.
Bytes Widened(const Bytes& small, uint32_t width, uint32_t height, uint32_t wide);

// The palette's entries as the DAC shows them, 3 floats each.
std::vector<float> EntryRgb(const Bytes& palette);

// Each pixel's nearest entry.
Bytes Nearest(const RgbImage& image, const std::vector<float>& entries);

// Error diffusion (Floyd and Steinberg's weights, rows in turn left to
// right and right to left), each pixel choosing among the three entries
// nearest to its own colour: the error spreads over neighbouring colours
// and never puts a speck of a far colour into a smooth area.
Bytes Diffused(const RgbImage& image, const std::vector<float>& entries);

// Ordered dithering (Bayer's 8 x 8 thresholds) between the pixel's nearest
// entry and the one that, mixed with it, comes closest to its colour.  On
// the planar screen the pattern repeats every byte, so an area of one
// colour still packs to runs.
Bytes Ordered(const RgbImage& image, const std::vector<float>& entries);

}  // namespace fitting
