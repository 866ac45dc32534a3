// The fit: colours chosen for the drawing, then, row by row, the cuts into
// runs and literals that trade packed bytes against colour error.  One
// trade-off (lambda: error per byte) holds for all rows, so the bytes go to
// the rows where they buy the most; lambda is bisected until the rows
// together fit, the rows between the two last lambdas are filled in greedily,
// and the palette is refined to the pixels that chose it (a k-means step)
// before the next round.
//
// A row is a sequence of units: a pixel for the logo (its codes run over
// bytes that are pixels), a byte column of 8 pixels for the planar kinds (a
// run in a plane's row repeats one byte, so a run across byte columns shows
// one 8-pixel pattern over and over, in each of the four planes).
#include "tools/picture/fit.h"

#include "tools/picture/eye.h"

#include <math.h>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// One thread per processor this process may run on (taskset and the like
// narrow them), unless asked for a number.
unsigned ThreadCount(unsigned asked) {
    unsigned n = asked;
    if (!n) {
        cpu_set_t set;
        n = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : std::thread::hardware_concurrency();
    }
    return std::clamp(n, 1u, 64u);
}

// f(0) ... f(n - 1) on up to `threads` threads.  The quantizer (OpenMP
// inside) runs on one thread within each: a team of its own under every one
// of ours would ask for threads times processors.
template <typename F>
void ParallelFor(size_t n, unsigned threads, const F& f) {
    std::atomic<size_t> next{0};
    auto work = [&] {
#ifdef _OPENMP
        int before = omp_get_max_threads();
        omp_set_num_threads(1);
#endif
        for (size_t i; (i = next.fetch_add(1)) < n;) f(i);
#ifdef _OPENMP
        omp_set_num_threads(before);
#endif
    };
    size_t t = std::min<size_t>(threads, n);
    std::vector<std::thread> pool;
    for (size_t k = 1; k < t; ++k) pool.emplace_back(work);
    work();
    for (std::thread& th : pool) th.join();
}

struct Layout {
    uint32_t width, height;
    uint32_t phases;  // pixels of a unit
    uint32_t units;   // units of a row
    uint32_t planes;  // packed rows a unit row makes: 1, or one per plane
    uint32_t maxRun, maxLiteral;  // units one code may cover
};

Layout LayoutOf(Kind kind) {
    const KindInfo& k = Info(kind);
    if (kind == Kind::Logo) return {k.width, k.height, 1, k.width, 1, 128, 127};
    // Codes of up to 48 byte columns: longer ones save a byte or two a plane
    // (the packer joins them again), and the search takes a third less time.
    uint32_t units = k.width / 8;
    return {k.width, k.height, 8, units, 4, std::min(48u, units), std::min(48u, units)};
}

// The palette as the DAC shows it, with a table of the nearest entry to every
// 6-bit cell of colour space and the nearest entry to every pixel.
struct Shown {
    uint32_t count = 0;
    std::vector<float> rgb;       // 3 per entry, 8-bit scale
    std::vector<uint8_t> cube;    // 64 x 64 x 64 cells of 4 intensities
    Bytes nearest;                // per pixel
    std::vector<float> nearestError;  // per pixel
};

float Distance(const float* a, const float* b) {
    float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// The entry of `entries` (3 floats each) nearest to `c`, and its distance.
uint8_t NearestEntry(const float* c, const std::vector<float>& entries, float* distance = nullptr) {
    uint32_t best = 0;
    float bestD = INFINITY;
    for (uint32_t k = 0; k < entries.size() / 3; ++k) {
        float d = Distance(c, &entries[3 * k]);
        if (d < bestD) bestD = d, best = k;
    }
    if (distance) *distance = bestD;
    return static_cast<uint8_t>(best);
}

uint8_t NearestOf(const Shown& s, const float* c) { return NearestEntry(c, s.rgb); }

// `cube`: the table too (the search needs it, a k-means step does not).
Shown MakeShown(const RgbImage& image, const Bytes& palette, unsigned threads, bool cube = true) {
    Shown s;
    s.count = static_cast<uint32_t>(palette.size() / 3);
    s.rgb.resize(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) s.rgb[i] = Dac8(palette[i]);
    if (cube) s.cube.resize(64 * 64 * 64);
    ParallelFor(cube ? 64 : 0, threads, [&](size_t r) {
        for (uint32_t g = 0; g < 64; ++g)
            for (uint32_t b = 0; b < 64; ++b) {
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
            s.nearestError[i] = Distance(c, &s.rgb[3 * s.nearest[i]]);
        }
    });
    return s;
}

uint32_t Cell(double v) { return v <= 0 ? 0 : v >= 255 ? 63 : static_cast<uint32_t>(v) >> 2; }

// Sums over each row's units, phase by phase, from the row's start: red,
// green, blue and the sum of their squares, for the error of a run in O(1).
struct RowSums {
    Layout l;
    std::vector<double> sums;  // [row][phase][unit 0..units][4]
    const double* At(uint32_t y, uint32_t phase) const {
        return &sums[((size_t(y) * l.phases + phase) * (l.units + 1)) * 4];
    }
};

RowSums MakeRowSums(const Layout& l, const RgbImage& image) {
    RowSums s{l, std::vector<double>(size_t(l.height) * l.phases * (l.units + 1) * 4, 0.0)};
    for (uint32_t y = 0; y < l.height; ++y)
        for (uint32_t p = 0; p < l.phases; ++p) {
            double* a = const_cast<double*>(s.At(y, p));
            for (uint32_t u = 0; u < l.units; ++u) {
                const uint8_t* px = &image.rgb[3 * (size_t(y) * l.width + u * l.phases + p)];
                double q = double(px[0]) * px[0] + double(px[1]) * px[1] + double(px[2]) * px[2];
                for (int k = 0; k < 3; ++k) a[4 * (u + 1) + k] = a[4 * u + k] + px[k];
                a[4 * (u + 1) + 3] = a[4 * u + 3] + q;
            }
        }
    return s;
}

// The packed bytes of one row of colour numbers: its own codes (for the
// planar kinds, those of its four plane rows).  The whole picture packs to at
// most the sum over its rows.
uint32_t RowBytes(const Layout& l, const uint8_t* row) {
    Bytes r(row, row + l.width);
    if (l.planes == 1) return static_cast<uint32_t>(PackedSize(r.data(), r.size()));
    Bytes content = PlanarContent(r, l.width, 1);
    uint32_t total = 0;
    for (uint32_t p = 0; p < 4; ++p) {
        total += static_cast<uint32_t>(PackedSize(&content[p * l.units], l.units));
    }
    return total;
}

size_t Packed(Kind kind, const Bytes& pixels) {
    Bytes content = KindContent(kind, pixels);
    return PackedSize(content.data(), content.size());
}

// One picture the search made: its pixels and, per row, its bytes and error.
struct Solution {
    double lambda = 0;
    Bytes pixels;
    std::vector<uint32_t> rowBytes;
    std::vector<double> rowError;
    uint64_t bytes = 0;
    double error = 0;
    void Total() {
        bytes = 0, error = 0;
        for (uint32_t b : rowBytes) bytes += b;
        for (double e : rowError) error += e;
    }
};

// The cuts of row y that give the least error + lambda x bytes, by dynamic
// programming over the units.  A run costs one code per plane and shows, at
// each phase, the entry nearest the mean of its pixels.  A literal shows each
// pixel's nearest entry; in each plane it costs a control byte and a byte per
// unit, or one run where that plane's bytes happen to be all alike (the
// planes of colours that share a bit).
void SolveRow(const Layout& l, const RowSums& sums, const Shown& s, const std::vector<double>& literalSums,
              double lambda, uint32_t y, uint8_t* out) {
    const uint32_t U = l.units;
    std::vector<double> best(U + 1, 0.0);
    std::vector<uint16_t> len(U + 1, 0);
    std::vector<uint8_t> isRun(U + 1, 0);
    const double* lit = &literalSums[size_t(y) * (U + 1)];
    const double runCost = lambda * 2.0 * l.planes;
    const double* ph[8];
    for (uint32_t p = 0; p < l.phases; ++p) ph[p] = sums.At(y, p);
    // Where the stretch of equal bytes ending at each unit begins, per plane,
    // for the row at its nearest entries.
    Bytes nearestRow(&s.nearest[size_t(y) * l.width], &s.nearest[size_t(y) * l.width] + l.width);
    Bytes bytes = l.planes == 1 ? nearestRow : PlanarContent(nearestRow, l.width, 1);
    std::vector<uint16_t> alike(size_t(l.planes) * U, 0);
    for (uint32_t p = 0; p < l.planes; ++p)
        for (uint32_t u = 1; u < U; ++u)
            alike[p * U + u] = bytes[p * U + u] == bytes[p * U + u - 1] ? alike[p * U + u - 1] : uint16_t(u);
    for (uint32_t i = 1; i <= U; ++i) {
        double b = INFINITY;
        for (uint32_t k = 1; k <= std::min(l.maxRun, i); ++k) {
            uint32_t j = i - k;
            // The spread of phase 0's pixels around their mean only grows
            // with the run: once it alone costs more than the best so far,
            // no longer run can do better.
            {
                const double* a = ph[0] + 4 * j;
                const double* c = ph[0] + 4 * i;
                double m0 = c[0] - a[0], m1 = c[1] - a[1], m2 = c[2] - a[2];
                if (runCost + (c[3] - a[3]) - (m0 * m0 + m1 * m1 + m2 * m2) / k >= b) break;
            }
            double e = best[j] + runCost;
            for (uint32_t p = 0; p < l.phases && e < b; ++p) {
                const double* a = ph[p] + 4 * j;
                const double* c = ph[p] + 4 * i;
                double m0 = (c[0] - a[0]) / k, m1 = (c[1] - a[1]) / k, m2 = (c[2] - a[2]) / k;
                const float* q = &s.rgb[3 * s.cube[(Cell(m0) * 64 + Cell(m1)) * 64 + Cell(m2)]];
                double d0 = m0 - q[0], d1 = m1 - q[1], d2 = m2 - q[2];
                // the spread around the mean plus the mean's distance to the entry
                e += (c[3] - a[3]) - k * (m0 * m0 + m1 * m1 + m2 * m2) + k * (d0 * d0 + d1 * d1 + d2 * d2);
            }
            if (e < b) b = e, len[i] = uint16_t(k), isRun[i] = 1;
        }
        for (uint32_t k = 1; k <= std::min(l.maxLiteral, i); ++k) {
            uint32_t j = i - k;
            double bytesOf = 0;
            for (uint32_t p = 0; p < l.planes; ++p) bytesOf += alike[p * U + i - 1] <= j ? 2.0 : 1.0 + k;
            double e = best[j] + lit[i] - lit[j] + lambda * bytesOf;
            if (e < b) b = e, len[i] = uint16_t(k), isRun[i] = 0;
        }
        best[i] = b;
    }
    // The pixels of the chosen cuts.
    for (uint32_t i = U; i > 0;) {
        uint32_t k = len[i], j = i - k;
        for (uint32_t p = 0; p < l.phases; ++p) {
            uint8_t c = 0;
            if (isRun[i]) {
                const double* a = ph[p] + 4 * j;
                const double* e = ph[p] + 4 * i;
                c = s.cube[(Cell((e[0] - a[0]) / k) * 64 + Cell((e[1] - a[1]) / k)) * 64 + Cell((e[2] - a[2]) / k)];
            }
            for (uint32_t u = j; u < i; ++u) {
                size_t x = u * l.phases + p;
                out[x] = isRun[i] ? c : s.nearest[size_t(y) * l.width + x];
            }
        }
        i = j;
    }
}

double RowError(const RgbImage& image, const Shown& s, uint32_t y, const uint8_t* row) {
    double e = 0;
    for (uint32_t x = 0; x < image.width; ++x) {
        const uint8_t* p = &image.rgb[3 * (size_t(y) * image.width + x)];
        float c[3] = {float(p[0]), float(p[1]), float(p[2])};
        e += Distance(c, &s.rgb[3 * row[x]]);
    }
    return e;
}

struct Search {
    Kind kind;
    Layout l;
    const RgbImage& image;
    RowSums sums;
    unsigned threads;
    uint32_t budget;

    Solution Solve(const Shown& s, double lambda) const {
        std::vector<double> literalSums(size_t(l.height) * (l.units + 1), 0.0);
        for (uint32_t y = 0; y < l.height; ++y) {
            double* a = &literalSums[size_t(y) * (l.units + 1)];
            for (uint32_t u = 0; u < l.units; ++u) {
                double e = 0;
                for (uint32_t p = 0; p < l.phases; ++p) e += s.nearestError[size_t(y) * l.width + u * l.phases + p];
                a[u + 1] = a[u] + e;
            }
        }
        Solution sol;
        sol.lambda = lambda;
        sol.pixels.assign(size_t(l.width) * l.height, 0);
        sol.rowBytes.assign(l.height, 0);
        sol.rowError.assign(l.height, 0.0);
        ParallelFor(l.height, threads, [&](size_t y) {
            uint8_t* row = &sol.pixels[y * l.width];
            SolveRow(l, sums, s, literalSums, lambda, uint32_t(y), row);
            sol.rowBytes[y] = RowBytes(l, row);
            sol.rowError[y] = RowError(image, s, uint32_t(y), row);
        });
        sol.Total();
        return sol;
    }

    // The rows of `over` (a smaller lambda, too many bytes) that buy the most
    // error per byte, taken into `fits` while the bytes allow.
    void FillIn(Solution& fits, const Solution& over, int64_t budgetOfRows) const {
        struct Gain {
            uint32_t y;
            int64_t bytes;
            double error;
        };
        std::vector<Gain> gains;
        for (uint32_t y = 0; y < l.height; ++y) {
            int64_t db = int64_t(over.rowBytes[y]) - fits.rowBytes[y];
            double de = fits.rowError[y] - over.rowError[y];
            if (de > 0) gains.push_back({y, db, de});
        }
        std::sort(gains.begin(), gains.end(), [](const Gain& a, const Gain& b) {
            // free gains first, then by error per byte
            if ((a.bytes <= 0) != (b.bytes <= 0)) return a.bytes <= 0;
            return a.error * double(std::max<int64_t>(b.bytes, 1)) > b.error * double(std::max<int64_t>(a.bytes, 1));
        });
        int64_t room = budgetOfRows - int64_t(fits.bytes);
        for (const Gain& g : gains) {
            if (g.bytes > room) continue;
            room -= g.bytes;
            std::copy_n(&over.pixels[size_t(g.y) * l.width], l.width, &fits.pixels[size_t(g.y) * l.width]);
            fits.rowBytes[g.y] = over.rowBytes[g.y];
            fits.rowError[g.y] = over.rowError[g.y];
        }
        fits.Total();
    }

    // The closest solution within the budget for one palette: lambda bisected
    // on a log scale between one that is over and one that fits.
    bool Best(const Shown& s, int steps, double& hint, Solution& out) const {
        Solution over = Solve(s, 0.0);
        if (over.bytes <= budget) {
            out = std::move(over);
            return true;
        }
        double lo = 0.0, hi = hint > 0 ? hint : 64.0;
        Solution fits = Solve(s, hi);
        while (fits.bytes > budget) {
            if (hi > 1e13) return false;
            lo = hi;
            over = std::move(fits);
            hi *= 8;
            fits = Solve(s, hi);
        }
        for (int k = 0; k < steps; ++k) {
            double mid = lo > 0 ? sqrt(lo * hi) : hi / 8;
            if (lo > 0 && hi / lo < 1.002) break;
            Solution m = Solve(s, mid);
            if (m.bytes <= budget) {
                hi = mid;
                fits = std::move(m);
            } else {
                lo = mid;
                over = std::move(m);
            }
        }
        hint = hi;
        FillIn(fits, over, budget);
        // The rows' sum counts codes that the whole picture joins across rows
        // (a run that goes on into the next row): spend what that leaves over
        // too, as long as the whole still fits.
        for (int k = 0; k < 4; ++k) {
            int64_t slack = int64_t(budget) - int64_t(Packed(kind, fits.pixels));
            if (slack < 8) break;
            Solution more = fits;
            FillIn(more, over, int64_t(fits.bytes) + slack);
            if (more.bytes == fits.bytes || Packed(kind, more.pixels) > budget) break;
            fits = std::move(more);
        }
        out = std::move(fits);
        return true;
    }
};

// Each used entry moved to the mean of the pixels that show it, in the DAC's
// 6 bits (the nearest value the DAC shows).
Bytes RefinedPalette(const RgbImage& image, const Bytes& pixels, const Bytes& palette) {
    size_t count = palette.size() / 3;
    std::vector<double> sum(4 * count, 0.0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        double* s = &sum[4 * pixels[i]];
        for (int k = 0; k < 3; ++k) s[k] += image.rgb[3 * i + k];
        s[3] += 1;
    }
    Bytes out = palette;
    for (size_t c = 0; c < count; ++c) {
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

// The colours the picture shows: the distinct 6-bit colours of the entries
// its pixels use (two entries of one colour are one colour on the screen).
uint32_t ColoursShown(const Bytes& pixels, const Bytes& palette) {
    std::vector<bool> used(256, false);
    for (uint8_t p : pixels) used[p] = true;
    std::vector<uint32_t> colours;
    for (uint32_t c = 0; c < 256 && 3 * c + 2 < palette.size(); ++c)
        if (used[c]) colours.push_back(uint32_t(palette[3 * c]) << 16 | palette[3 * c + 1] << 8 | palette[3 * c + 2]);
    std::sort(colours.begin(), colours.end());
    return static_cast<uint32_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The eye's error alone (no SSIM): enough to rank pictures of one drawing.
double EyeError(Kind kind, const RgbImage& image, const std::vector<float>& eyeDrawing, const Bytes& pixels,
                const Bytes& palette) {
    std::vector<float> shown = Blurred(ShownRgb(pixels, palette), image.width, image.height, EyeBlurOf(kind));
    double e = 0;
    for (double r : RowErrors(shown, eyeDrawing, image.width, image.height)) e += r;
    return e;
}

void Finish(Kind kind, const RgbImage& image, Fitted& f) {
    f.codes = PackRuns(KindContent(kind, f.pixels));
    f.colours = ColoursShown(f.pixels, f.palette);
    f.look = Compare(kind, image, f.pixels, f.palette);
    f.squaredError = f.look.squaredError;
    f.psnr = f.look.psnr;
    f.found = f.codes.size() <= PackedLimit(kind);
}

// The band's colours for the simple way: all of the office palette, or the
// `n` entries the drawing's pixels are nearest to most often.
Bytes MostUsed(const RgbImage& image, const Bytes& palette, uint32_t n, std::vector<uint8_t>& numbers) {
    Bytes nearest;
    RemapNearest(image, palette, 16, false, nearest);
    std::vector<std::pair<uint32_t, uint8_t>> uses(16);
    for (uint32_t k = 0; k < 16; ++k) uses[k] = {0, uint8_t(k)};
    for (uint8_t p : nearest) ++uses[p].first;
    std::stable_sort(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.first > b.first; });
    Bytes sub;
    numbers.clear();
    for (uint32_t k = 0; k < n; ++k) {
        numbers.push_back(uses[k].second);
        sub.insert(sub.end(), &palette[3 * uses[k].second], &palette[3 * uses[k].second] + 3);
    }
    return sub;
}

// ---- Pictures with wider pixels, and dithered ones ----------------------------

// The drawing with pixels `wide` times as wide: each the mean of those it covers.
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
                small.rgb[3 * (size_t(y) * sw + sx) + k] = uint8_t((s + (x1 - x0) / 2) / (x1 - x0));
            }
        }
    return small;
}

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

// Each pixel's nearest entry.
Bytes Nearest(const RgbImage& image, const std::vector<float>& entries) {
    Bytes out(size_t(image.width) * image.height);
    for (size_t i = 0; i < out.size(); ++i) {
        float c[3] = {float(image.rgb[3 * i]), float(image.rgb[3 * i + 1]), float(image.rgb[3 * i + 2])};
        out[i] = NearestEntry(c, entries);
    }
    return out;
}

// Error diffusion (Floyd and Steinberg's weights, rows in turn left to
// right and right to left), each pixel choosing among the three entries
// nearest to its own colour: the error spreads over neighbouring colours
// and never puts a speck of a far colour into a smooth area.
Bytes Diffused(const RgbImage& image, const std::vector<float>& entries) {
    const uint32_t count = uint32_t(entries.size() / 3), w = image.width, h = image.height;
    const uint32_t near = std::min(3u, count);
    Bytes out(size_t(w) * h);
    std::vector<float> err(2 * (size_t(w) + 2) * 3, 0.0f);
    auto at = [&](uint32_t row, int64_t x) { return &err[((row % 2) * (size_t(w) + 2) + size_t(x + 1)) * 3]; };
    for (uint32_t y = 0; y < h; ++y) {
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
                for (uint32_t j = 0; j < near; ++j)
                    if (d < pickD[j]) {
                        for (uint32_t m = near - 1; m > j; --m) pick[m] = pick[m - 1], pickD[m] = pickD[m - 1];
                        pick[j] = k, pickD[j] = d;
                        break;
                    }
            }
            float want[3];
            const float* e = at(y, x);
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
                if (x + dir >= 0 && x + dir < int64_t(w)) at(y, x + dir)[k] += q * 7 / 16;
                at(y + 1, x - dir)[k] += q * 3 / 16;
                at(y + 1, x)[k] += q * 5 / 16;
                at(y + 1, x + dir)[k] += q * 1 / 16;
            }
        }
    }
    return out;
}

// Ordered dithering (Bayer's 8 x 8 thresholds) between the pixel's nearest
// entry and the one that, mixed with it, comes closest to its colour.  On
// the planar screen the pattern repeats every byte, so an area of one
// colour still packs to runs.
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
            float bd = ad, bt = 0;
            for (uint32_t k = 0; k < count; ++k) {
                if (k == a) continue;
                const float* pb = &entries[3 * k];
                float v[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
                float len = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                if (len <= 0) continue;
                float t = std::clamp(((c[0] - pa[0]) * v[0] + (c[1] - pa[1]) * v[1] + (c[2] - pa[2]) * v[2]) / len, 0.0f, 1.0f);
                float m[3] = {pa[0] + t * v[0], pa[1] + t * v[1], pa[2] + t * v[2]};
                float d = Distance(c, m);
                if (d < bd) bd = d, b = k, bt = t;
            }
            out[i] = uint8_t(bt * 64 > bayer[y % 8][x % 8] + 0.5f ? b : a);
        }
    return out;
}

// ---- Choosing per strip of rows -------------------------------------------------

// A whole picture the fit may take strips of.
struct Candidate {
    std::string how;   // "the search", "nearest, pixels 2 wide", ...
    bool dithered = false;
    Bytes pixels;
    std::vector<uint32_t> rowBytes;
    std::vector<double> rowEye;  // the eye's error of each row
    std::vector<double> rowSsim; // the sum of each row's SSIM map
};

struct Fitter {
    Kind kind;
    Layout l;
    const RgbImage& image;
    unsigned threads;
    uint32_t budget;
    std::vector<float> eyeDrawing;
    SsimDrawing ssimDrawing;
    Search search;
    uint32_t stripRows;
    // Where the search's trade-off ended for the last colours: a start for the next.
    mutable double lambdaHint = 0;

    Fitter(Kind k, const RgbImage& im, unsigned t)
        : kind(k), l(LayoutOf(k)), image(im), threads(t), budget(PackedLimit(k)),
          eyeDrawing(Blurred(ToFloat(im.rgb), im.width, im.height, EyeBlurOf(k))),
          ssimDrawing(PrepareSsim(ToFloat(im.rgb), im.width, im.height)),
          search{k, LayoutOf(k), im, MakeRowSums(LayoutOf(k), im), t, PackedLimit(k)},
          stripRows(k == Kind::Logo ? 4 : 8) {}

    void Measure(Candidate& c, const Bytes& palette) const {
        c.rowBytes.resize(l.height);
        for (uint32_t y = 0; y < l.height; ++y) c.rowBytes[y] = RowBytes(l, &c.pixels[size_t(y) * l.width]);
        std::vector<float> rgb = ShownRgb(c.pixels, palette);
        c.rowEye = RowErrors(Blurred(rgb, l.width, l.height, EyeBlurOf(kind)), eyeDrawing, l.width, l.height);
        c.rowSsim = RowSsim(ssimDrawing, rgb);
    }

    // Per strip and candidate: bytes, the eye's error and the SSIM sum.
    struct Table {
        uint32_t S = 0, C = 0;
        std::vector<int64_t> B;
        std::vector<double> E, Q;
    };
    Table Tabulate(const std::vector<Candidate>& cs) const {
        Table t;
        t.S = (l.height + stripRows - 1) / stripRows, t.C = uint32_t(cs.size());
        t.B.assign(size_t(t.S) * t.C, 0);
        t.E.assign(size_t(t.S) * t.C, 0.0);
        t.Q.assign(size_t(t.S) * t.C, 0.0);
        for (uint32_t c = 0; c < t.C; ++c)
            for (uint32_t y = 0; y < l.height; ++y) {
                size_t at = size_t(y / stripRows) * t.C + c;
                t.B[at] += cs[c].rowBytes[y];
                t.E[at] += cs[c].rowEye[y];
                t.Q[at] += cs[c].rowSsim[y];
            }
        return t;
    }

    // A candidate each strip: the least of the eye's error less mu x SSIM
    // within `limit` bytes of rows, each strip at a trade-off of its own
    // against bytes.  False when even the smallest choice is over;
    // `smallest` is its bytes.
    bool Choose(const Table& t, double mu, int64_t limit, std::vector<uint32_t>& choice, uint64_t& smallest) const {
        const uint32_t S = t.S, C = t.C;
        const std::vector<int64_t>& B = t.B;
        std::vector<double> E(t.E.size());
        for (size_t i = 0; i < E.size(); ++i) E[i] = t.E[i] - mu * t.Q[i];
        auto pick = [&](double lambda, std::vector<uint32_t>& ch) {
            ch.assign(S, 0);
            int64_t total = 0;
            for (uint32_t s = 0; s < S; ++s) {
                double best = INFINITY;
                for (uint32_t c = 0; c < C; ++c) {
                    double v = E[size_t(s) * C + c] + lambda * double(B[size_t(s) * C + c]);
                    if (v < best || (v == best && B[size_t(s) * C + c] < B[size_t(s) * C + ch[s]])) best = v, ch[s] = c;
                }
                total += B[size_t(s) * C + ch[s]];
            }
            return total;
        };
        smallest = 0;
        for (uint32_t s = 0; s < S; ++s)
            smallest += uint64_t(*std::min_element(&B[size_t(s) * C], &B[size_t(s) * C] + C));
        if (int64_t(smallest) > limit) return false;
        std::vector<uint32_t> fits, m;
        if (pick(0, fits) > limit) {
            double lo = 0, hi = 1;
            while (pick(hi, fits) > limit) lo = hi, hi *= 4;
            for (int k = 0; k < 60 && (lo == 0 ? hi > 1e-9 : hi / lo > 1.0001); ++k) {
                double mid = lo > 0 ? sqrt(lo * hi) : hi / 4;
                if (pick(mid, m) <= limit)
                    hi = mid, fits = m;
                else
                    lo = mid;
            }
            pick(hi, fits);
        }
        // The bytes left over buy the strips' next best choices, the most
        // error for a byte first.
        int64_t room = limit;
        for (uint32_t s = 0; s < S; ++s) room -= B[size_t(s) * C + fits[s]];
        for (;;) {
            double bestRatio = -1;
            uint32_t bs = 0, bc = 0;
            for (uint32_t s = 0; s < S; ++s)
                for (uint32_t c = 0; c < C; ++c) {
                    int64_t db = B[size_t(s) * C + c] - B[size_t(s) * C + fits[s]];
                    double de = E[size_t(s) * C + fits[s]] - E[size_t(s) * C + c];
                    if (de <= 1e-9 || db > room) continue;
                    double ratio = db <= 0 ? INFINITY : de / double(db);
                    if (ratio > bestRatio) bestRatio = ratio, bs = s, bc = c;
                }
            if (bestRatio < 0) break;
            room -= B[size_t(bs) * C + bc] - B[size_t(bs) * C + fits[bs]];
            fits[bs] = bc;
        }
        choice = std::move(fits);
        return true;
    }

    double SsimOf(const Table& t, const std::vector<uint32_t>& choice) const {
        double q = 0;
        for (uint32_t s = 0; s < t.S; ++s) q += t.Q[size_t(s) * t.C + choice[s]];
        return q / (double(l.width) * l.height);
    }

    // The least error of the eye within `limit` whose SSIM stays at
    // `ssimFloor` or above where the candidates allow it (else the most
    // SSIM there is): mu, the weight of SSIM, is raised as far as needed.
    bool ChooseGuarded(const Table& t, double ssimFloor, int64_t limit, std::vector<uint32_t>& choice,
                       uint64_t& smallest) const {
        if (!Choose(t, 0, limit, choice, smallest)) return false;
        if (ssimFloor <= 0 || SsimOf(t, choice) >= ssimFloor) return true;
        std::vector<uint32_t> most, m;
        double hi = 1e12;
        Choose(t, hi, limit, most, smallest);
        if (SsimOf(t, most) < ssimFloor) {
            choice = std::move(most);
            return true;
        }
        double lo = 1e-3;
        for (int k = 0; k < 24 && hi / lo > 1.05; ++k) {
            double mid = sqrt(lo * hi);
            Choose(t, mid, limit, m, smallest);
            if (SsimOf(t, m) >= ssimFloor)
                hi = mid, most = m;
            else
                lo = mid;
        }
        choice = std::move(most);
        return true;
    }

    Bytes Assemble(const std::vector<Candidate>& cs, const std::vector<uint32_t>& choice) const {
        Bytes pixels(size_t(l.width) * l.height);
        for (uint32_t y = 0; y < l.height; ++y)
            std::copy_n(&cs[choice[y / stripRows]].pixels[size_t(y) * l.width], l.width, &pixels[size_t(y) * l.width]);
        return pixels;
    }

    // "16 colours: the search in 40 strips of 8 rows, dithered 2 wide in 20"
    std::string Describe(const std::vector<Candidate>& cs, const std::vector<uint32_t>& choice, uint32_t colours) const {
        std::vector<std::pair<std::string, uint32_t>> uses;
        for (uint32_t c : choice) {
            auto it = std::find_if(uses.begin(), uses.end(), [&](auto& u) { return u.first == cs[c].how; });
            if (it == uses.end())
                uses.push_back({cs[c].how, 1});
            else
                ++it->second;
        }
        std::stable_sort(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.second > b.second; });
        std::string s = std::to_string(colours) + " colours; strips of " + std::to_string(stripRows) + " rows: ";
        for (size_t i = 0; i < uses.size(); ++i)
            s += (i ? ", " : "") + uses[i].first + " " + std::to_string(uses[i].second);
        return s;
    }

    // The best-looking picture in these colours (`palette`: the entries the
    // pixels may use) within the limit; `full` pads the palette to the
    // kind's size.  found false (with `smallest`) when none fits.
    Fitted WithPalette(const Bytes& palette, bool ditherOnly, int steps, double ssimFloor, uint64_t& smallest) const {
        Shown s = MakeShown(image, palette, threads);
        std::vector<float> entries = EntryRgb(palette);
        std::vector<Candidate> cs;
        if (!ditherOnly) {
            cs.push_back({"nearest", false, s.nearest, {}, {}, {}});
            if (kind != Kind::Band) {
                // the search's trade-offs: the one that fits on its own, and around it
                double& hint = lambdaHint;
                Solution sol;
                if (search.Best(s, steps, hint, sol) && sol.lambda > 0) {
                    cs.push_back({"the search", false, std::move(sol.pixels), {}, {}, {}});
                    for (double m : {1.0 / 4, 4.0})
                        cs.push_back({"the search", false, search.Solve(s, hint * m).pixels, {}, {}, {}});
                }
            }
        }
        struct Way {
            int method;  // 0 nearest, 1 diffused among neighbours, 2 ordered, 3 the quantizer's dithering
            uint32_t wide;
        };
        static const char* const kMethod[] = {"nearest", "diffused", "ordered", "quantizer-dithered"};
        std::vector<Way> ways;
        bool logo = kind == Kind::Logo;
        if (!ditherOnly)
            for (uint32_t w : {2u, 4u, 8u, 16u})
                if (logo || w <= 8) ways.push_back({0, w});
        for (uint32_t w : {1u, 2u, 3u, 4u, 8u})
            if (logo || w <= 4) ways.push_back({1, w});
        for (uint32_t w : {1u, 2u, 4u}) ways.push_back({2, w});
        for (uint32_t w : {1u, 2u, 3u, 4u, 6u, 8u})
            if (logo || w <= 6) ways.push_back({3, w});
        size_t first = cs.size();
        cs.resize(first + ways.size());
        ParallelFor(ways.size(), threads, [&](size_t i) {
            const Way& w = ways[i];
            RgbImage small = w.wide == 1 ? RgbImage{} : Narrowed(image, w.wide);
            const RgbImage& from = w.wide == 1 ? image : small;
            Bytes px;
            if (w.method == 0) px = Nearest(from, entries);
            if (w.method == 1) px = Diffused(from, entries);
            if (w.method == 2) px = Ordered(from, entries);
            if (w.method == 3 && !DitherToPalette(from, palette, uint32_t(palette.size() / 3), px)) px = Diffused(from, entries);
            Candidate& c = cs[first + i];
            c.pixels = w.wide == 1 ? std::move(px) : Widened(px, image.width, image.height, w.wide);
            c.dithered = w.method != 0;
            c.how = kMethod[w.method];
            if (w.wide > 1) c.how.append(" ").append(std::to_string(w.wide)).append(" wide");
        });
        Bytes full = palette;
        full.resize(3 * Info(kind).colours, 0);
        ParallelFor(cs.size(), threads, [&](size_t i) { Measure(cs[i], full); });

        Fitted f;
        std::vector<uint32_t> choice;
        Table table = Tabulate(cs);
        if (!ChooseGuarded(table, ssimFloor, budget, choice, smallest)) return f;
        f.palette = full;
        f.pixels = Assemble(cs, choice);
        // Runs that go on into the next row pack smaller than the rows alone
        // count: what that leaves buys more.
        for (int k = 0; k < 4; ++k) {
            int64_t packed = int64_t(Packed(kind, f.pixels));
            int64_t rows = 0;
            for (uint32_t y = 0; y < l.height; ++y) rows += cs[choice[y / stripRows]].rowBytes[y];
            if (int64_t(budget) - packed < 8) break;
            std::vector<uint32_t> more;
            uint64_t unused;
            if (!ChooseGuarded(table, ssimFloor, rows + int64_t(budget) - packed, more, unused)) break;
            Bytes pixels = Assemble(cs, more);
            if (more == choice || Packed(kind, pixels) > budget) break;
            choice = std::move(more);
            f.pixels = std::move(pixels);
        }
        Finish(kind, image, f);
        f.how = Describe(cs, choice, uint32_t(palette.size() / 3));
        return f;
    }
};

// Colour numbers for the planar kinds: the entries by brightness, the k-th
// numbered as the k-th Gray code (k ^ k / 2) when their count is a power of
// two, so that colours next to each other differ in one bit and dithering
// between them changes one plane.  `pixels` are renumbered with them.
void NumberForPlanes(Bytes& palette, Bytes& pixels) {
    uint32_t n = uint32_t(palette.size() / 3);
    if (n < 2) return;
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    auto luma = [&](uint32_t i) { return 299 * palette[3 * i] + 587 * palette[3 * i + 1] + 114 * palette[3 * i + 2]; };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return luma(a) < luma(b); });
    bool gray = (n & (n - 1)) == 0;
    Bytes out(palette.size());
    std::vector<uint8_t> number(256, 0);
    for (uint32_t r = 0; r < n; ++r) {
        uint32_t to = gray ? r ^ (r >> 1) : r;
        number[order[r]] = uint8_t(to);
        std::copy_n(&palette[3 * order[r]], 3, &out[3 * to]);
    }
    palette = std::move(out);
    for (uint8_t& p : pixels) p = number[p];
}

// The entries that colours chosen by the quantizer really hold (it may
// give fewer than asked): trailing black entries it did not fill are cut.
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
    if (colours <= 16) {
        Bytes none;
        NumberForPlanes(palette, none);
    }
    return palette;
}

// How far below the simple way's SSIM the fit's picture may go: the eye's
// blurred error credits dithering, SSIM counts it as noise, and a picture
// that wins on the one by giving up much of the other is not taken.
constexpr double kSsimGive = 0.02;

// Pictures at `floor` or above first, then the least error of the eye.
bool Better(const Fitted& a, const Fitted& b, double floor) {
    if (!a.found) return false;
    if (!b.found) return true;
    bool aOk = a.look.ssim >= floor, bOk = b.look.ssim >= floor;
    if (aOk != bOk) return aOk;
    return a.look.eyeError < b.look.eyeError;
}

}  // namespace

uint32_t PackedLimit(Kind kind) { return kind == Kind::Logo ? kLogoMaxPacked : kMaxPacked; }

Bytes KindContent(Kind kind, const Bytes& pixels) {
    const KindInfo& k = Info(kind);
    return kind == Kind::Logo ? pixels : PlanarContent(pixels, k.width, k.height);
}

double SquaredError(const RgbImage& image, const Bytes& pixels, const Bytes& palette) {
    double e = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            double d = double(image.rgb[3 * i + k]) - Dac8(palette[3 * pixels[i] + k]);
            e += d * d;
        }
    return e;
}

double Psnr(const RgbImage& image, double squaredError) {
    return PsnrOf(squaredError, 3.0 * image.width * image.height);
}

uint32_t ShownColours(const Bytes& pixels, const Bytes& palette) { return ColoursShown(pixels, palette); }

Fitted SimpleFit(Kind kind, const RgbImage& image, const Bytes& bandPalette, unsigned threads, bool ditherOnly) {
    const KindInfo& info = Info(kind);
    struct Try {
        uint32_t colours, wide;
        bool dither;
        Fitted f;
        double eye = INFINITY;
    };
    std::vector<Try> tries;
    std::vector<uint32_t> counts = kind == Kind::Logo ? std::vector<uint32_t>{32, 16, 8} : std::vector<uint32_t>{16, 8, 4, 2};
    for (uint32_t c : counts) {
        if (!ditherOnly)
            for (uint32_t w : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) tries.push_back({c, w, false, {}});
        for (uint32_t w : {1u, 2u, 4u}) tries.push_back({c, w, true, {}});
    }
    std::vector<float> eyeDrawing = Blurred(ToFloat(image.rgb), image.width, image.height, EyeBlurOf(kind));
    ParallelFor(tries.size(), ThreadCount(threads), [&](size_t t) {
        Try& tr = tries[t];
        RgbImage small = Narrowed(image, tr.wide);
        Bytes smallPixels, palette;
        if (kind == Kind::Band) {
            std::vector<uint8_t> numbers;
            Bytes sub = MostUsed(image, bandPalette, tr.colours, numbers);
            RemapNearest(small, sub, tr.colours, tr.dither, smallPixels);
            for (uint8_t& p : smallPixels) p = numbers[p];
            palette = bandPalette;
        } else {
            std::string error;
            if (!Quantize(small, tr.colours, false, smallPixels, palette, error)) return;
            // dithered as the quantizer's own tool dithers: from the drawing's 8 bits
            if (tr.dither && !DitherToPalette(small, palette, tr.colours, smallPixels)) return;
            if (kind != Kind::Logo) {
                uint32_t used = 0;
                for (uint8_t p : smallPixels) used = std::max<uint32_t>(used, p + 1u);
                palette.resize(3 * std::max(1u, used));
                // numbered for the planes where that packs smaller
                Bytes p2 = palette, px2 = smallPixels;
                NumberForPlanes(p2, px2);
                p2.resize(3 * info.colours, 0);
                palette.resize(3 * info.colours, 0);
                if (Packed(kind, Widened(px2, image.width, image.height, tr.wide)) <
                    Packed(kind, Widened(smallPixels, image.width, image.height, tr.wide)))
                    palette = std::move(p2), smallPixels = std::move(px2);
            }
            palette.resize(3 * info.colours, 0);
        }
        Fitted& f = tr.f;
        f.pixels = Widened(smallPixels, image.width, image.height, tr.wide);
        f.palette = palette;
        f.found = Packed(kind, f.pixels) <= PackedLimit(kind);
        if (f.found) tr.eye = EyeError(kind, image, eyeDrawing, f.pixels, f.palette);
        f.how = std::to_string(tr.colours) + " colours" + (tr.dither ? ", dithered" : "") + ", pixels " +
                std::to_string(tr.wide) + " wide";
    });
    Try* best = nullptr;
    for (Try& t : tries)
        if (t.f.found && (!best || t.eye < best->eye)) best = &t;
    if (!best) return {};
    Fitted f = std::move(best->f);
    Finish(kind, image, f);
    return f;
}

bool FitDrawing(Kind kind, const RgbImage& image, const Bytes& bandPalette, const FitSettings& settings,
                FitOutcome& outcome, std::string& error) {
    const KindInfo& info = Info(kind);
    unsigned threads = ThreadCount(settings.threads);
    outcome = FitOutcome{};
    if (settings.simpleWay) outcome.simple = SimpleFit(kind, image, bandPalette, threads, settings.ditherOnly);

    std::vector<Bytes> palettes;
    if (kind == Kind::Band) {
        palettes.push_back(bandPalette);
    } else if (!settings.palettes.empty()) {
        palettes = settings.palettes;
    } else {
        std::vector<uint32_t> counts = kind == Kind::Logo ? std::vector<uint32_t>{256} : std::vector<uint32_t>{16, 8, 4, 2};
        for (uint32_t c : counts) {
            Bytes p = ChosenColours(image, c, settings.kmeans, threads, error);
            if (p.empty()) return false;
            palettes.push_back(p);
        }
    }
    double floor = settings.ssimFloor >= 0 ? settings.ssimFloor
                   : outcome.simple.found      ? outcome.simple.look.ssim - kSsimGive
                                               : 0.0;
    Fitter fitter(kind, image, threads);
    Fitted& best = outcome.search;
    uint64_t smallest = UINT64_MAX;
    for (size_t i = 0; i < palettes.size(); ++i) {
        Bytes palette = palettes[i];
        // The logo's colours are refined to the pixels that chose them,
        // round by round (the office tries four numbers of colours instead).
        int rounds = kind == Kind::Logo && settings.palettes.empty() ? std::max(0, settings.rounds) : 0;
        for (int round = 0; round <= rounds; ++round) {
            uint64_t least = 0;
            Fitted f = fitter.WithPalette(palette, settings.ditherOnly, std::max(1, settings.steps), floor, least);
            if (!f.found) {
                smallest = std::min(smallest, least);
                break;
            }
            if (Better(f, best, floor - 0.005)) best = f;
            Bytes refined = RefinedPalette(image, f.pixels, palette);
            if (refined == palette) break;
            palette = std::move(refined);
        }
    }
    outcome.smallest = smallest;
    if (!best.found && !outcome.simple.found) {
        error = "no " + std::string(settings.ditherOnly ? "dithered " : "") + "picture of it packs into the " +
                std::to_string(PackedLimit(kind)) + " bytes the intro reads" +
                (smallest != UINT64_MAX ? ": the smallest packs to " + std::to_string(smallest) + " bytes" : "") +
                (settings.ditherOnly ? " (without --dither, --fit may smooth instead)" : "");
        (void)info;
        return false;
    }
    // The simple way's picture is at the floor by its making.
    outcome.simpleWritten = Better(outcome.simple, best, floor - 0.005);
    return true;
}

Bytes WithBandColours(const Bytes& palette, const Bytes& officePixels, const RgbImage& band,
                      const FitSettings& settings) {
    Bytes out(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), 48));
    out.resize(48, 0);
    bool used[16] = {};
    for (uint8_t p : officePixels) used[p & 15] = true;
    // Only numbers that hold nothing: a palette chosen with the band in view
    // has the band's colours at numbers the office does not use.
    for (uint32_t c = 0; c < 16; ++c)
        if (out[3 * c] != 0 || out[3 * c + 1] != 0 || out[3 * c + 2] != 0) used[c] = true;
    uint32_t spare = 0;
    for (bool u : used) spare += u ? 0 : 1;
    if (spare == 0) return out;
    std::string error;
    // The quantizer is asked for 2 colours at least.
    Bytes own = ChosenColours(band, std::max(spare, 2u), settings.kmeans, ThreadCount(settings.threads), error);
    size_t next = 0;
    for (uint32_t c = 0; c < 16 && next + 3 <= own.size(); ++c) {
        if (used[c]) continue;
        std::copy(own.begin() + next, own.begin() + next + 3, out.begin() + 3 * c);
        next += 3;
    }
    return out;
}

bool FitOfficeAndBand(const RgbImage& office, const RgbImage& band, const FitSettings& settings,
                      FitOutcome& officeOutcome, FitOutcome& bandOutcome, std::string& error) {
    unsigned threads = ThreadCount(settings.threads);
    // The quantizer and the k-means steps see the office's pixels and the band's.
    RgbImage both;
    both.width = office.width;
    both.height = office.height + band.height;
    both.rgb = office.rgb;
    both.rgb.insert(both.rgb.end(), band.rgb.begin(), band.rgb.end());
    FitSettings one = settings;
    one.simpleWay = false;
    std::vector<Bytes> palettes;
    for (uint32_t c : {16u, 8u, 4u, 2u}) {
        Bytes p = ChosenColours(both, c, settings.kmeans, threads, error);
        if (p.empty()) return false;
        palettes.push_back(p);
    }
    Fitted simple = settings.simpleWay ? SimpleFit(Kind::Office, office, {}, threads, settings.ditherOnly) : Fitted{};
    one.ssimFloor = simple.found ? simple.look.ssim - kSsimGive : 0.0;
    FitSettings forBand = settings;
    forBand.palettes.clear();
    bool found = false;
    double bestError = INFINITY;
    uint64_t smallest = UINT64_MAX;
    // The band is fitted into the office's palette, the numbers that neither
    // the office's pixels nor the palette use given colours of the band's own
    // (WithBandColours): a palette of 8, 4 or 2 colours leaves 8 to 14.
    auto consider = [&](const Fitted& officeFit, bool isSimple) {
        Fitted offer = officeFit;
        offer.palette = WithBandColours(officeFit.palette, officeFit.pixels, band, settings);
        FitOutcome b;
        std::string e;
        if (!FitDrawing(Kind::Band, band, offer.palette, forBand, b, e)) return;
        double total = offer.look.eyeError + b.Written().look.eyeError;
        if (!found || total < bestError) {
            found = true;
            bestError = total;
            officeOutcome = FitOutcome{};
            officeOutcome.search = std::move(offer);
            officeOutcome.simpleWritten = isSimple;
            bandOutcome = std::move(b);
        }
    };
    for (const Bytes& p : palettes) {
        one.palettes = {p};
        FitOutcome o;
        std::string e;
        if (!FitDrawing(Kind::Office, office, {}, one, o, e)) {
            smallest = std::min(smallest, o.smallest);
            continue;
        }
        consider(o.search, false);
    }
    if (simple.found) consider(simple, true);
    if (!found) {
        error = std::string("no ") + (settings.ditherOnly ? "dithered " : "") +
                "picture of the office scene packs into the 64996 bytes the intro reads" +
                (smallest != UINT64_MAX ? ": the smallest packs to " + std::to_string(smallest) + " bytes" : "");
        return false;
    }
    // What is written is in `search`; the simple way, when it was taken, in both.
    officeOutcome.simple = simple;
    if (officeOutcome.simpleWritten) officeOutcome.simple = officeOutcome.search;
    return true;
}

bool BandInOwnColours(const RgbImage& band, const FitSettings& settings, Fitted& out, std::string& error) {
    Bytes palette = ChosenColours(band, 16, settings.kmeans, ThreadCount(settings.threads), error);
    if (palette.empty()) return false;
    palette.resize(48, 0);
    FitSettings one = settings;
    one.simpleWay = false;
    FitOutcome o;
    if (!FitDrawing(Kind::Band, band, palette, one, o, error)) return false;
    out = o.search;
    return true;
}
