// The fit of one drawing: the simple way's grid (fewer colours, wider
// pixels, dithered or not) and the search's pictures in the colours the
// quantizer chooses, the better-looking of the two written; and the small
// measures the tool reports with them.
#include "tools/picture/fit.h"

#include "tools/picture/fit_common.h"
#include "tools/picture/fit_dither.h"
#include "tools/picture/fit_strips.h"

using namespace fitting;

uint32_t PackedLimit(Kind kind) { return kind == Kind::Logo ? kLogoMaxPacked : kMaxPacked; }

// The bytes that get packed: the logo's colour numbers as they are, the other kinds rearranged by
// PlanarContent, so sizes must be measured on this and not on the raw pixels.
Bytes KindContent(Kind kind, const Bytes& pixels) {
    const KindInfo& k = Info(kind);
    return kind == Kind::Logo ? pixels : PlanarContent(pixels, k.width, k.height);
}

// Sums over red, green and blue in 8-bit units, with Dac8 bringing the palette's values to the
// drawing's scale. The palette must hold three bytes for every number in pixels: a highest number
// of 15 needs 48.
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
    // The leading 3.0 makes the whole product floating point, so width times height can't wrap as
    // an integer.
    return PsnrOf(squaredError, 3.0 * image.width * image.height);
}

uint32_t ShownColours(const Bytes& pixels, const Bytes& palette) { return ColoursShown(pixels, palette); }

// Tries each pairing of colour count and pixel width, drops those that pack over the limit, and
// finishes the one with the least eye error. With nothing that fits it returns an empty Fitted,
// whose found the caller tests.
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
    // Each count gives eight plain tries and three dithered ones: 33 for the logo, 44 for the
    // other kinds, or 9 and 12 when only dithering is allowed.
    for (uint32_t c : counts) {
        if (!ditherOnly)
            for (uint32_t w : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) tries.push_back({c, w, false, {}});
        for (uint32_t w : {1u, 2u, 4u}) tries.push_back({c, w, true, {}});
    }
    std::vector<float> eyeDrawing = Blurred(ToFloat(image.rgb), image.width, image.height, EyeBlurOf(kind));
    // The tries run in parallel without a lock: the list no longer grows, and each call writes to
    // its own entry. Leaving a call early just leaves that try out of the choice.
    ParallelFor(tries.size(), ThreadCount(threads), [&](size_t t) {
        Try& tr = tries[t];
        RgbImage small = Narrowed(image, tr.wide);
        Bytes smallPixels, palette;
        if (kind == Kind::Band) {
            std::vector<uint8_t> numbers;
            Bytes sub = MostUsed(image, bandPalette, tr.colours, numbers);
            RemapNearest(small, sub, tr.colours, tr.dither, smallPixels);
            // RemapNearest numbers pixels within the reduced palette; this turns them back into
            // the band palette's own numbers, so that palette can be kept whole.
            for (uint8_t& p : smallPixels) p = numbers[p];
            palette = bandPalette;
        } else {
            std::string error;
            if (!Quantize(small, tr.colours, false, smallPixels, palette, error)) return;
            // dithered as the quantizer's own tool dithers: from the drawing's 8 bits
            if (tr.dither && !DitherToPalette(small, palette, tr.colours, smallPixels)) return;
            if (kind != Kind::Logo) {
                uint32_t used = 0;
                // The highest number in use plus one, not a count of distinct colours: pixels of 0
                // and 5 give 6, hence 18 palette bytes.
                for (uint8_t p : smallPixels) used = std::max<uint32_t>(used, p + 1u);
                palette.resize(3 * std::max(1u, used));
                // numbered for the planes where that packs smaller
                Bytes p2 = palette, px2 = smallPixels;
                NumberForPlanes(p2, px2);
                // Both palettes are padded with zeros back to the kind's full size after the
                // renumbering, which sees just the entries up to the highest used.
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
    // The strict comparison keeps the earlier try on a tie, so more colours win over fewer, and
    // plain over dithered at the same count.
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
    // A setting of zero or more is taken as the floor itself; a negative one asks for a floor just
    // under the simple way's SSIM, or 0 when that way found nothing.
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
        // The bound is inclusive, so 0 rounds still fits once and 3 rounds fit up to four times.
        for (int round = 0; round <= rounds; ++round) {
            uint64_t least = 0;
            Fitted f = fitter.WithPalette(palette, settings.ditherOnly, std::max(1, settings.steps), floor, least);
            if (!f.found) {
                // Just the palettes that fail report here, so UINT64_MAX afterwards means no
                // failure gave a size, and the error text then leaves the size out.
                smallest = std::min(smallest, least);
                break;
            }
            // The comparison allows 0.005 below the floor: a floor of 0.900 is passed as 0.895.
            // The picture is copied, not moved, because its pixels are read next to refine the
            // palette.
            if (Better(f, best, floor - 0.005)) best = f;
            Bytes refined = RefinedPalette(image, f.pixels, palette);
            // An unchanged palette has settled, and another round would start from the same
            // colours.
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
