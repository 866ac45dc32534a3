// The fit's shared parts (fit_common.h): threads, the palette as shown,
// packed sizes, colours chosen and refined, and a finished picture's figures.
#include "tools/picture/fit_common.h"

#include <sched.h>

namespace fitting {

// A request of 0 counts the processors in the affinity mask. If that call fails, the library's own
// count is used, which may be 0, so the clamp lifts it to 1. The clamp also caps an explicit
// request at 64.
unsigned ThreadCount(unsigned asked) {
    unsigned n = asked;
    if (!n) {
        cpu_set_t set;
        n = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : std::thread::hardware_concurrency();
    }
    return std::clamp(n, 1u, 64u);
}

// The palette is turned into 8-bit floats first, because both parallel loops below read it through
// NearestOf. Each task writes only its own red slice or its own row, so no locking is needed.
Shown MakeShown(const RgbImage& image, const Bytes& palette, unsigned threads, bool cube) {
    Shown s;
    s.count = static_cast<uint32_t>(palette.size() / 3);
    s.rgb.resize(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) s.rgb[i] = Dac8(palette[i]);
    if (cube) s.cube.resize(64 * 64 * 64);
    // Without the table the loop count is 0 and the cube stays empty, so a caller that passes
    // false must not look colours up in it.
    ParallelFor(cube ? 64 : 0, threads, [&](size_t r) {
        for (uint32_t g = 0; g < 64; ++g)
            for (uint32_t b = 0; b < 64; ++b) {
                // The middle of the cell: cell 10 covers intensities 40 to 43, so 41.5 stands for
                // it.
                float c[3] = {r * 4 + 1.5f, g * 4 + 1.5f, b * 4 + 1.5f};
                s.cube[(r * 64 + g) * 64 + b] = NearestOf(s, c);
            }
    });
    size_t n = static_cast<size_t>(image.width) * image.height;
    s.nearest.resize(n);
    s.nearestError.resize(n);
    ParallelFor(image.height, threads, [&](size_t y) {
        for (size_t i = y * image.width; i < (y + 1) * image.width; ++i) {
            float c[3] = {float(image.rgb[3 * i]), float(image.rgb[3 * i + 1]), float(image.rgb[3 * i + 2])};
            s.nearest[i] = NearestOf(s, c);
            // A squared distance, with no root taken.
            s.nearestError[i] = Distance(c, &s.rgb[3 * s.nearest[i]]);
        }
    });
    return s;
}

size_t Packed(Kind kind, const Bytes& pixels) {
    Bytes content = KindContent(kind, pixels);
    return PackedSize(content.data(), content.size());
}

// One k-means update. Pixel numbers index the sums directly, so each must be below the palette's
// entry count.
Bytes RefinedPalette(const RgbImage& image, const Bytes& pixels, const Bytes& palette) {
    size_t count = palette.size() / 3;
    std::vector<double> sum(4 * count, 0.0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Four sums per entry: red, green, blue and the number of pixels.
        double* s = &sum[4 * pixels[i]];
        for (int k = 0; k < 3; ++k) s[k] += image.rgb[3 * i + k];
        s[3] += 1;
    }
    Bytes out = palette;
    for (size_t c = 0; c < count; ++c) {
        // An entry no pixel uses has no mean. It keeps its old colour, and the division by zero is
        // avoided.
        if (sum[4 * c + 3] == 0) continue;
        for (int k = 0; k < 3; ++k) {
            double m = sum[4 * c + k] / sum[4 * c + 3];
            uint8_t best = 0;
            for (uint8_t v = 1; v < 64; ++v)
                if (fabs(Dac8(v) - m) < fabs(Dac8(best) - m)) best = v;
            out[3 * c + k] = best;
        }
    }
    return out;
}

uint32_t ColoursShown(const Bytes& pixels, const Bytes& palette) {
    std::vector<bool> used(256, false);
    for (uint8_t p : pixels) used[p] = true;
    std::vector<uint32_t> colours;
    // The size test lets a palette shorter than 256 entries through; numbers beyond its end are
    // not counted.
    for (uint32_t c = 0; c < 256 && 3 * c + 2 < palette.size(); ++c)
        if (used[c]) colours.push_back(uint32_t(palette[3 * c]) << 16 | palette[3 * c + 1] << 8 | palette[3 * c + 2]);
    std::sort(colours.begin(), colours.end());
    return static_cast<uint32_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// `eyeDrawing` must already be blurred with the same EyeBlurOf(kind), since only the picture is
// blurred here. Passing it in lets a caller blur the drawing once for many candidates.
double EyeError(Kind kind, const RgbImage& image, const std::vector<float>& eyeDrawing, const Bytes& pixels,
                const Bytes& palette) {
    std::vector<float> shown = Blurred(ShownRgb(pixels, palette), image.width, image.height, EyeBlurOf(kind));
    double e = 0;
    for (double r : RowErrors(shown, eyeDrawing, image.width, image.height)) e += r;
    return e;
}

// Pixels, codes and figures stay filled in when the codes are too long, so `found` has to be
// tested before the picture is used.
void Finish(Kind kind, const RgbImage& image, Fitted& f) {
    f.codes = PackRuns(KindContent(kind, f.pixels));
    f.colours = ColoursShown(f.pixels, f.palette);
    f.look = Compare(kind, image, f.pixels, f.palette);
    f.squaredError = f.look.squaredError;
    f.psnr = f.look.psnr;
    f.found = f.codes.size() <= PackedLimit(kind);
}

// `palette` must hold 16 entries and `n` be at most 16. `numbers[k]` gives the original number of
// entry k of the returned palette, which the caller needs to turn pixels chosen in the smaller
// palette back into the full one's numbers.
Bytes MostUsed(const RgbImage& image, const Bytes& palette, uint32_t n, std::vector<uint8_t>& numbers) {
    Bytes nearest;
    RemapNearest(image, palette, 16, false, nearest);
    std::vector<std::pair<uint32_t, uint8_t>> uses(16);
    for (uint32_t k = 0; k < 16; ++k) uses[k] = {0, uint8_t(k)};
    for (uint8_t p : nearest) ++uses[p].first;
    // The stable sort leaves equally used entries in palette order, so the result is repeatable.
    std::stable_sort(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.first > b.first; });
    Bytes sub;
    numbers.clear();
    for (uint32_t k = 0; k < n; ++k) {
        numbers.push_back(uses[k].second);
        sub.insert(sub.end(), &palette[3 * uses[k].second], &palette[3 * uses[k].second] + 3);
    }
    return sub;
}

void NumberForPlanes(Bytes& palette, Bytes& pixels) {
    uint32_t n = uint32_t(palette.size() / 3);
    if (n < 2) return;
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    auto luma = [&](uint32_t i) { return 299 * palette[3 * i] + 587 * palette[3 * i + 1] + 114 * palette[3 * i + 2]; };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return luma(a) < luma(b); });
    // The Gray code of r stays below n only when n is a power of two: with 4 entries the ranks 0,
    // 1, 2, 3 become 0, 1, 3, 2, but with 5 entries rank 4 would become 6, past the end of `out`.
    // Other counts keep the plain brightness order.
    bool gray = (n & (n - 1)) == 0;
    Bytes out(palette.size());
    std::vector<uint8_t> number(256, 0);
    for (uint32_t r = 0; r < n; ++r) {
        uint32_t to = gray ? r ^ (r >> 1) : r;
        // `order` leads from rank to old number, `number` from old number to new; the pixels need
        // the second.
        number[order[r]] = uint8_t(to);
        std::copy_n(&palette[3 * order[r]], 3, &out[3 * to]);
    }
    palette = std::move(out);
    for (uint8_t& p : pixels) p = number[p];
}

// An empty result means the quantizer failed, with `error` set by it; otherwise at least one entry
// comes back. The quantizer's pixels serve only to find the highest number in use.
Bytes ChosenColours(const RgbImage& image, uint32_t colours, int kmeans, unsigned threads, std::string& error) {
    Bytes pixels, palette;
    if (!Quantize(image, colours, false, pixels, palette, error)) return {};
    uint32_t used = 0;
    for (uint8_t p : pixels) used = std::max<uint32_t>(used, p + 1u);
    palette.resize(3 * std::max(1u, used));
    // The quantizer weighs colours as the eye does; a few k-means steps
    // move its palette to where the squared error is least.
    for (int k = 0; k < kmeans; ++k)
        palette = RefinedPalette(image, MakeShown(image, palette, threads, false).nearest, palette);
    // Renumbering comes last, since refining changes the brightness the order rests on. The pixels
    // are not returned, so an empty list is passed.
    if (colours <= 16) {
        Bytes none;
        NumberForPlanes(palette, none);
    }
    return palette;
}

// With a floor of 0.90, a picture at SSIM 0.91 beats one at 0.89 even with a larger eye error.
// When both are on the same side of the floor the error decides, and a tie returns false, so an
// earlier best is kept.
bool Better(const Fitted& a, const Fitted& b, double floor) {
    if (!a.found) return false;
    if (!b.found) return true;
    bool aOk = a.look.ssim >= floor, bOk = b.look.ssim >= floor;
    if (aOk != bOk) return aOk;
    return a.look.eyeError < b.look.eyeError;
}

}  // namespace fitting
