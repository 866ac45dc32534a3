// The search: colours chosen for the drawing, then, row by row, the cuts into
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
#include "tools/picture/fit_search.h"

namespace fitting {

namespace {

uint32_t Cell(double v) { return v <= 0 ? 0 : v >= 255 ? 63 : static_cast<uint32_t>(v) >> 2; }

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

}  // namespace

Layout LayoutOf(Kind kind) {
    const KindInfo& k = Info(kind);
    if (kind == Kind::Logo) return {k.width, k.height, 1, k.width, 1, 128, 127};
    // Codes of up to 48 byte columns: longer ones save a byte or two a plane
    // (the packer joins them again), and the search takes a third less time.
    uint32_t units = k.width / 8;
    return {k.width, k.height, 8, units, 4, std::min(48u, units), std::min(48u, units)};
}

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

Solution Search::Solve(const Shown& s, double lambda) const {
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
void Search::FillIn(Solution& fits, const Solution& over, int64_t budgetOfRows) const {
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
bool Search::Best(const Shown& s, int steps, double& hint, Solution& out) const {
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

}  // namespace fitting
