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

#include <math.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

unsigned ThreadCount(unsigned asked) {
    unsigned n = asked ? asked : std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 64u);
}

// f(0) ... f(n - 1) on up to `threads` threads.
template <typename F>
void ParallelFor(size_t n, unsigned threads, const F& f) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) f(i);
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
    uint32_t units = k.width / 8;
    return {k.width, k.height, 8, units, 4, std::min(128u, units), std::min(127u, units)};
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

uint8_t NearestOf(const Shown& s, const float* c) {
    uint32_t best = 0;
    float bestD = INFINITY;
    for (uint32_t k = 0; k < s.count; ++k) {
        float d = Distance(c, &s.rgb[3 * k]);
        if (d < bestD) bestD = d, best = k;
    }
    return static_cast<uint8_t>(best);
}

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
    if (l.planes == 1) return static_cast<uint32_t>(PackRuns(r).size());
    Bytes content = PlanarContent(r, l.width, 1);
    uint32_t total = 0;
    for (uint32_t p = 0; p < 4; ++p) {
        Bytes plane(content.begin() + p * l.units, content.begin() + (p + 1) * l.units);
        total += static_cast<uint32_t>(PackRuns(plane).size());
    }
    return total;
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
            int64_t slack = int64_t(budget) - int64_t(PackRuns(KindContent(kind, fits.pixels)).size());
            if (slack < 8) break;
            Solution more = fits;
            FillIn(more, over, int64_t(fits.bytes) + slack);
            if (more.bytes == fits.bytes || PackRuns(KindContent(kind, more.pixels)).size() > budget) break;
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

uint32_t ColoursUsed(const Bytes& pixels) {
    std::vector<bool> used(256, false);
    for (uint8_t p : pixels) used[p] = true;
    return static_cast<uint32_t>(std::count(used.begin(), used.end(), true));
}

void Finish(Kind kind, const RgbImage& image, Fitted& f) {
    f.codes = PackRuns(KindContent(kind, f.pixels));
    f.colours = ColoursUsed(f.pixels);
    f.squaredError = SquaredError(image, f.pixels, f.palette);
    f.psnr = Psnr(image, f.squaredError);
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
    if (squaredError <= 0) return INFINITY;
    double mse = squaredError / (3.0 * image.width * image.height);
    return 10.0 * log10(255.0 * 255.0 / mse);
}

Fitted SimpleFit(Kind kind, const RgbImage& image, const Bytes& bandPalette, unsigned threads) {
    const KindInfo& info = Info(kind);
    struct Try {
        uint32_t colours, wide;
        Fitted f;
    };
    std::vector<Try> tries;
    for (uint32_t c : {32u, 16u, 8u})
        if (c <= info.colours)
            for (uint32_t w = 1; w <= 16; ++w) tries.push_back({c, w, {}});
    ParallelFor(tries.size(), ThreadCount(threads), [&](size_t t) {
        Try& tr = tries[t];
        // The drawing with pixels `wide` times as wide: each the mean of those it covers.
        uint32_t sw = (image.width + tr.wide - 1) / tr.wide;
        RgbImage small;
        small.width = sw;
        small.height = image.height;
        small.rgb.assign(size_t(sw) * image.height * 3, 0);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t sx = 0; sx < sw; ++sx) {
                uint32_t x0 = sx * tr.wide, x1 = std::min(image.width, x0 + tr.wide);
                for (int k = 0; k < 3; ++k) {
                    uint32_t s = 0;
                    for (uint32_t x = x0; x < x1; ++x) s += image.rgb[3 * (size_t(y) * image.width + x) + k];
                    small.rgb[3 * (size_t(y) * sw + sx) + k] = uint8_t((s + (x1 - x0) / 2) / (x1 - x0));
                }
            }
        Bytes smallPixels, palette;
        if (kind == Kind::Band) {
            std::vector<uint8_t> numbers;
            Bytes sub = MostUsed(image, bandPalette, tr.colours, numbers);
            RemapNearest(small, sub, tr.colours, false, smallPixels);
            for (uint8_t& p : smallPixels) p = numbers[p];
            palette = bandPalette;
        } else {
            std::string error;
            if (!Quantize(small, tr.colours, false, smallPixels, palette, error)) return;
            palette.resize(3 * info.colours, 0);
        }
        Fitted& f = tr.f;
        f.pixels.resize(size_t(image.width) * image.height);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                f.pixels[size_t(y) * image.width + x] = smallPixels[size_t(y) * sw + x / tr.wide];
        f.palette = palette;
        Finish(kind, image, f);
        f.how = std::to_string(tr.colours) + " colours, pixels " + std::to_string(tr.wide) + " wide";
    });
    Fitted best;
    for (Try& t : tries)
        if (t.f.found && (!best.found || t.f.squaredError < best.squaredError)) best = std::move(t.f);
    return best;
}

bool FitDrawing(Kind kind, const RgbImage& image, const Bytes& bandPalette, const FitSettings& settings,
                FitOutcome& outcome, std::string& error) {
    const KindInfo& info = Info(kind);
    unsigned threads = ThreadCount(settings.threads);
    outcome = FitOutcome{};
    outcome.simple = SimpleFit(kind, image, bandPalette, threads);

    Bytes palette;
    if (kind == Kind::Band) {
        palette = bandPalette;
    } else {
        Bytes unused;
        if (!Quantize(image, info.colours, false, unused, palette, error)) return false;
        // The quantizer weighs colours as the eye does; a few k-means steps
        // move its palette to where the squared error is least.
        for (int k = 0; k < settings.kmeans; ++k)
            palette = RefinedPalette(image, MakeShown(image, palette, threads, false).nearest, palette);
    }
    Search search{kind, LayoutOf(kind), image, MakeRowSums(LayoutOf(kind), image), threads, PackedLimit(kind)};
    Fitted& best = outcome.search;
    double hint = 0;
    int rounds = kind == Kind::Band ? 0 : std::max(0, settings.rounds);
    for (int round = 0; round <= rounds; ++round) {
        Shown shown = MakeShown(image, palette, threads);
        Solution sol;
        if (!search.Best(shown, std::max(1, settings.steps), hint, sol)) break;
        Fitted f;
        f.pixels = std::move(sol.pixels);
        f.palette = palette;
        Finish(kind, image, f);
        f.how = "the search";
        if (f.found && (!best.found || f.squaredError < best.squaredError)) best = f;
        if (sol.lambda == 0) break;  // every pixel at its nearest: nothing to refine for
        palette = RefinedPalette(image, f.pixels, palette);
    }
    if (!best.found && !outcome.simple.found) {
        error = "no picture of it packs into the " + std::to_string(PackedLimit(kind)) +
                " bytes the intro reads, not even one of two colours";
        return false;
    }
    outcome.simpleWritten = outcome.simple.found && (!best.found || outcome.simple.squaredError < best.squaredError);
    return true;
}
