// Wider pixels and dithering (fit_dither.h).
#include "tools/picture/fit_dither.h"

#include "tools/picture/fit_common.h"

namespace fitting {

// The width is rounded up, so the last column may cover fewer pixels: a width of 10 at 4 wide
// gives 3 columns, the last one the mean of 2 pixels. `wide` must not be 0.
RgbImage Narrowed(const RgbImage& image, uint32_t wide) {
    uint32_t sw = (image.width + wide - 1) / wide;
    RgbImage small;
    small.width = sw;
    small.height = image.height;
    small.rgb.assign(size_t(sw) * image.height * 3, 0);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t sx = 0; sx < sw; ++sx) {
            uint32_t x0 = sx * wide, x1 = std::min(image.width, x0 + wide);
            for (int k = 0; k < 3; ++k) {
                uint32_t s = 0;
                for (uint32_t x = x0; x < x1; ++x) s += image.rgb[3 * (size_t(y) * image.width + x) + k];
                // Adding half the divisor rounds to nearest: a sum of 7 over 4 pixels gives (7 +
                // 2) / 4 = 2. The divisor is the real number of pixels covered, so a short last
                // column is not darkened.
                small.rgb[3 * (size_t(y) * sw + sx) + k] = uint8_t((s + (x1 - x0) / 2) / (x1 - x0));
            }
        }
    return small;
}

// `wide` must be the value the picture was narrowed with, because the row length of `small` is
// worked out from it again. The repeat of the last column is cut at `width`.
Bytes Widened(const Bytes& small, uint32_t width, uint32_t height, uint32_t wide) {
    uint32_t sw = (width + wide - 1) / wide;
    Bytes pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = small[size_t(y) * sw + x / wide];
    return pixels;
}

std::vector<float> EntryRgb(const Bytes& palette) {
    std::vector<float> rgb(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) rgb[i] = Dac8(palette[i]);
    return rgb;
}

Bytes Nearest(const RgbImage& image, const std::vector<float>& entries) {
    Bytes out(size_t(image.width) * image.height);
    for (size_t i = 0; i < out.size(); ++i) {
        float c[3] = {float(image.rgb[3 * i]), float(image.rgb[3 * i + 1]), float(image.rgb[3 * i + 2])};
        out[i] = NearestEntry(c, entries);
    }
    return out;
}

// `entries` must hold at least one colour. The choice is made in two stages: candidates by the
// pixel's own colour, then the best of them for the colour with the carried error added.
Bytes Diffused(const RgbImage& image, const std::vector<float>& entries) {
    const uint32_t count = uint32_t(entries.size() / 3), w = image.width, h = image.height;
    const uint32_t near = std::min(3u, count);
    Bytes out(size_t(w) * h);
    // Two rows of errors used in turn, with one spare cell at each end. `at` accepts x from -1 to
    // the width, so the writes to the row below need no edge test; what lands in a spare cell is
    // never read.
    std::vector<float> err(2 * (size_t(w) + 2) * 3, 0.0f);
    auto at = [&](uint32_t row, int64_t x) { return &err[((row % 2) * (size_t(w) + 2) + size_t(x + 1)) * 3]; };
    for (uint32_t y = 0; y < h; ++y) {
        // The buffer for row y + 1 still holds the errors of row y - 1 and must be emptied before
        // this row adds to it. Row y's own buffer is left alone, as it holds what the row above
        // passed down.
        std::fill_n(at(y + 1, -1), (size_t(w) + 2) * 3, 0.0f);
        int dir = y % 2 ? -1 : 1;
        for (uint32_t xi = 0; xi < w; ++xi) {
            int64_t x = dir > 0 ? xi : int64_t(w) - 1 - xi;
            const uint8_t* p = &image.rgb[3 * (size_t(y) * w + size_t(x))];
            float own[3] = {float(p[0]), float(p[1]), float(p[2])};
            // the entries nearest the pixel's own colour
            uint32_t pick[3] = {0, 0, 0};
            float pickD[3] = {INFINITY, INFINITY, INFINITY};
            for (uint32_t k = 0; k < count; ++k) {
                float d = Distance(own, &entries[3 * k]);
                // Insertion into a short list kept nearest first: worse candidates move down one
                // place and the last drops out. With fewer than three entries the list is as short
                // as the palette.
                for (uint32_t j = 0; j < near; ++j)
                    if (d < pickD[j]) {
                        for (uint32_t m = near - 1; m > j; --m) pick[m] = pick[m - 1], pickD[m] = pickD[m - 1];
                        pick[j] = k, pickD[j] = d;
                        break;
                    }
            }
            float want[3];
            const float* e = at(y, x);
            // Clamping keeps error from piling up where the palette cannot reach the colour. The
            // part cut off is dropped, because the error passed on is measured from the clamped
            // value.
            for (int k = 0; k < 3; ++k) want[k] = std::clamp(own[k] + e[k], 0.0f, 255.0f);
            uint32_t best = pick[0];
            float bestD = INFINITY;
            for (uint32_t j = 0; j < near; ++j) {
                float d = Distance(want, &entries[3 * pick[j]]);
                if (d < bestD) bestD = d, best = pick[j];
            }
            out[size_t(y) * w + size_t(x)] = uint8_t(best);
            for (int k = 0; k < 3; ++k) {
                float q = want[k] - entries[3 * best + k];
                // Ahead and behind follow `dir`, so the weights mirror on rows that run right to
                // left. An error of 16 gives 7 to the next pixel, and 3, 5 and 1 to the pixels
                // behind, under and ahead in the row below.
                if (x + dir >= 0 && x + dir < int64_t(w)) at(y, x + dir)[k] += q * 7 / 16;
                at(y + 1, x - dir)[k] += q * 3 / 16;
                at(y + 1, x)[k] += q * 5 / 16;
                at(y + 1, x + dir)[k] += q * 1 / 16;
            }
        }
    }
    return out;
}

// No error is carried: each pixel depends only on its own colour and its position modulo 8, so a
// flat area gives a regular pattern.
Bytes Ordered(const RgbImage& image, const std::vector<float>& entries) {
    static const uint8_t bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    const uint32_t count = uint32_t(entries.size() / 3);
    Bytes out(size_t(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            size_t i = size_t(y) * image.width + x;
            float c[3] = {float(image.rgb[3 * i]), float(image.rgb[3 * i + 1]), float(image.rgb[3 * i + 2])};
            float ad;
            uint32_t a = NearestEntry(c, entries, &ad);
            const float* pa = &entries[3 * a];
            uint32_t b = a;
            // The search starts from the nearest entry's own distance, so a second entry is taken
            // only if mixing comes closer than that entry alone. A pixel that matches an entry
            // exactly stays undithered.
            float bd = ad, bt = 0;
            for (uint32_t k = 0; k < count; ++k) {
                if (k == a) continue;
                const float* pb = &entries[3 * k];
                float v[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
                float len = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                // A second entry of the same colour gives a line of no length, which would divide
                // by zero below.
                if (len <= 0) continue;
                // The pixel's colour projected onto the line between the two entries: t is the
                // share of the second entry, held to the stretch between them.
                float t = std::clamp(((c[0] - pa[0]) * v[0] + (c[1] - pa[1]) * v[1] + (c[2] - pa[2]) * v[2]) / len, 0.0f, 1.0f);
                float m[3] = {pa[0] + t * v[0], pa[1] + t * v[1], pa[2] + t * v[2]};
                float d = Distance(c, m);
                if (d < bd) bd = d, b = k, bt = t;
            }
            // The half puts the thresholds between whole steps. A share of 0.25 gives 16, which
            // exceeds thresholds 0 to 15, so 16 of the 64 cells show the second entry; a share of
            // 0 shows it nowhere.
            out[i] = uint8_t(bt * 64 > bayer[y % 8][x % 8] + 0.5f ? b : a);
        }
    return out;
}

}  // namespace fitting
