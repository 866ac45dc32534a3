// The office scene and the title band fitted together: the colours chosen
// over both, the band fitted into the office's palette (with the colour
// numbers the office leaves unused given colours of the band's own), and the
// band in 16 colours of its own as a measure of what that costs it.
#include "tools/picture/fit.h"

#include "tools/picture/fit_common.h"

using namespace fitting;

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
