// The strip choice (fit_strips.h).
#include "tools/picture/fit_strips.h"

#include "tools/picture/fit_dither.h"

namespace fitting {

void Fitter::Measure(Candidate& c, const Bytes& palette) const {
    c.rowBytes.resize(l.height);
    for (uint32_t y = 0; y < l.height; ++y) c.rowBytes[y] = RowBytes(l, &c.pixels[size_t(y) * l.width]);
    std::vector<float> rgb = ShownRgb(c.pixels, palette);
    c.rowEye = RowErrors(Blurred(rgb, l.width, l.height, EyeBlurOf(kind)), eyeDrawing, l.width, l.height);
    c.rowSsim = RowSsim(ssimDrawing, rgb);
}

Fitter::Table Fitter::Tabulate(const std::vector<Candidate>& cs) const {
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
bool Fitter::Choose(const Table& t, double mu, int64_t limit, std::vector<uint32_t>& choice, uint64_t& smallest) const {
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

double Fitter::SsimOf(const Table& t, const std::vector<uint32_t>& choice) const {
    double q = 0;
    for (uint32_t s = 0; s < t.S; ++s) q += t.Q[size_t(s) * t.C + choice[s]];
    return q / (double(l.width) * l.height);
}

// The least error of the eye within `limit` whose SSIM stays at
// `ssimFloor` or above where the candidates allow it (else the most
// SSIM there is): mu, the weight of SSIM, is raised as far as needed.
bool Fitter::ChooseGuarded(const Table& t, double ssimFloor, int64_t limit, std::vector<uint32_t>& choice,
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

Bytes Fitter::Assemble(const std::vector<Candidate>& cs, const std::vector<uint32_t>& choice) const {
    Bytes pixels(size_t(l.width) * l.height);
    for (uint32_t y = 0; y < l.height; ++y)
        std::copy_n(&cs[choice[y / stripRows]].pixels[size_t(y) * l.width], l.width, &pixels[size_t(y) * l.width]);
    return pixels;
}

// "16 colours: the search in 40 strips of 8 rows, dithered 2 wide in 20"
std::string Fitter::Describe(const std::vector<Candidate>& cs, const std::vector<uint32_t>& choice, uint32_t colours) const {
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
Fitted Fitter::WithPalette(const Bytes& palette, bool ditherOnly, int steps, double ssimFloor, uint64_t& smallest) const {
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

}  // namespace fitting
