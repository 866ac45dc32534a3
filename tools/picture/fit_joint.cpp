// The office scene and the title band for the show: the pair fitted
// together (the colours chosen over both) and the pair of the office fitted
// alone with the band in its colours, judged on the screens the viewer sees,
// the band fitted into the office's palette (with the colour numbers the
// office leaves unused given colours of the band's own), and the band in 16
// colours of its own as a measure of what that costs it.
#include <stdio.h>

#include "tools/picture/fit.h"

#include "tools/picture/fit_common.h"

using namespace fitting;

Bytes WithBandColours(const Bytes& palette, const Bytes& officePixels, const RgbImage& band,
                      const FitSettings& settings) {
    Bytes out(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), 48));
    out.resize(48, 0);
    // A band drawn in these colours keeps them all: a black number the office
    // leaves may be one the band shows.
    Bytes exact;
    std::string notExact;
    if (MapToPalette(band, out, 16, "", exact, notExact)) return out;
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

namespace {

// The colours chosen over both pictures, the office fitted in each number of
// them (and the simple way's office, `simple`, when found), the band fitted
// into each office's palette; the pair with the least of the eye's error over
// the two pictures kept.
bool FitTogether(const RgbImage& office, const RgbImage& band, const FitSettings& settings, const Fitted& simple,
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

// The office fitted as pack office --fit fits it, the band into its colours
// (the numbers its pixels leave unused given colours of the band's own).
// `simple`: the simple way's office as it was made, found or not.
bool FitAlone(const RgbImage& office, const RgbImage& band, const FitSettings& settings, FitOutcome& officeOutcome,
              FitOutcome& bandOutcome, Fitted& simple, std::string& error) {
    bool fitted = FitDrawing(Kind::Office, office, {}, settings, officeOutcome, error);
    simple = officeOutcome.simple;
    if (!fitted) return false;
    Fitted& written = officeOutcome.simpleWritten ? officeOutcome.simple : officeOutcome.search;
    // the unused numbers hold nothing the office shows: its codes and figures stay
    written.palette = WithBandColours(written.palette, written.pixels, band, settings);
    FitSettings forBand = settings;
    forBand.palettes.clear();
    return FitDrawing(Kind::Band, band, written.palette, forBand, bandOutcome, error);
}

std::string EyeFigure(const Likeness& l) {
    if (std::isinf(l.eyePsnr)) return "exact";
    char s[32];
    snprintf(s, sizeof s, "%.2f dB", l.eyePsnr);
    return s;
}

std::string ScreensFigures(const ShowScreens& s) {
    return "office screen " + EyeFigure(s.office) + ", final screen " + EyeFigure(s.final) + " to the eye";
}

}  // namespace

ShowScreens JudgeScreens(const RgbImage& office, const RgbImage& band, const Fitted& officeFit,
                         const Fitted& bandFit) {
    ShowScreens s;
    s.office = Compare(Kind::Office, office, officeFit.pixels, officeFit.palette);
    // The final screen: the band's rows drawn over the office's, the band's
    // colour numbers shown in the office's palette as the show shows them.
    const size_t at = size_t(kBandTop) * office.width;
    const size_t bandPixels = size_t(band.width) * band.height;
    RgbImage drawing = office;
    Bytes pixels = officeFit.pixels;
    if (band.width == office.width && at + bandPixels <= pixels.size() && bandFit.pixels.size() == bandPixels &&
        band.rgb.size() == 3 * bandPixels) {
        std::copy(band.rgb.begin(), band.rgb.end(), drawing.rgb.begin() + 3 * at);
        std::copy(bandFit.pixels.begin(), bandFit.pixels.end(), pixels.begin() + at);
    }
    s.final = Compare(Kind::Office, drawing, pixels, officeFit.palette);
    return s;
}

bool TakeTogether(const ShowScreens& together, const ShowScreens& alone) {
    // The errors of one screen are over the same pixels for both pairs: the
    // dB the office loses is 10 log(office / office'), the dB the final
    // screen gains 10 log(final' / final).
    return together.final.eyeError < alone.final.eyeError &&
           together.office.eyeError * together.final.eyeError <= alone.office.eyeError * alone.final.eyeError;
}

std::string DescribeChoice(const PairChoice& c) {
    if (!c.aloneFound) return "the office and band fitted together (" + ScreensFigures(c.joint) + ")";
    if (!c.togetherFound)
        return "the office fitted alone, the band in its colours (" + ScreensFigures(c.alone) + ")";
    if (c.together)
        return "the office and band fitted together (" + ScreensFigures(c.joint) + "); the office fitted alone with " +
               "the band in its colours gives " + ScreensFigures(c.alone);
    return "the office fitted alone, the band in its colours (" + ScreensFigures(c.alone) + "); fitted together " +
           "they give " + ScreensFigures(c.joint) +
           (c.joint.final.eyeError >= c.alone.final.eyeError ? ", no better on the final screen"
                                                             : ", the office screen losing more than the final screen gains");
}

bool FitOfficeAndBand(const RgbImage& office, const RgbImage& band, const FitSettings& settings,
                      FitOutcome& officeOutcome, FitOutcome& bandOutcome, std::string& error, PairChoice* choice) {
    PairChoice c;
    FitOutcome officeAlone, bandAlone, officeTogether, bandTogether;
    std::string aloneError, togetherError;
    // The simple way's office is the same for both pairs: made once.
    Fitted simple;
    c.aloneFound = FitAlone(office, band, settings, officeAlone, bandAlone, simple, aloneError);
    c.togetherFound = FitTogether(office, band, settings, simple, officeTogether, bandTogether, togetherError);
    if (!c.aloneFound && !c.togetherFound) {
        error = togetherError.empty() ? aloneError : togetherError;
        return false;
    }
    if (c.aloneFound) c.alone = JudgeScreens(office, band, officeAlone.Written(), bandAlone.Written());
    if (c.togetherFound) c.joint = JudgeScreens(office, band, officeTogether.Written(), bandTogether.Written());
    c.together = c.togetherFound && (!c.aloneFound || TakeTogether(c.joint, c.alone));
    officeOutcome = std::move(c.together ? officeTogether : officeAlone);
    bandOutcome = std::move(c.together ? bandTogether : bandAlone);
    if (choice) *choice = c;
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
