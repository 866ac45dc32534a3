// Fitting a drawing into the bytes the intro reads: the picture closest to
// the drawing whose packed codes stay within the kind's limit, and the simple
// way to compare it with (fewer colours, wider pixels).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/picture/eye.h"
#include "tools/picture/pack.h"

// The packed-byte limit of a kind: 8751 for the logo, 64996 for the others.
uint32_t PackedLimit(Kind kind);

// The drawing's bytes for the intro: the colour numbers as they are for the
// logo, plane by plane for the office scene and the band.
Bytes KindContent(Kind kind, const Bytes& pixels);

// How close a picture (colour numbers into 6-bit `palette`) is to the
// drawing, as the DAC shows it: PSNR over red, green and blue in dB.  The
// sum of squared errors as well; an exact picture gives +infinity dB.
double SquaredError(const RgbImage& image, const Bytes& pixels, const Bytes& palette);
double Psnr(const RgbImage& image, double squaredError);

// The colours a picture shows: the distinct 6-bit colours of the palette
// entries its pixels use.
uint32_t ShownColours(const Bytes& pixels, const Bytes& palette);

// One picture the search or the simple way made.
struct Fitted {
    bool found = false;
    Bytes pixels;    // colour numbers, one per pixel
    Bytes palette;   // 6-bit, 768 bytes for the logo, 48 for the others
    Bytes codes;     // the packed codes of the kind's content
    uint32_t colours = 0;  // colours the picture shows (ShownColours)
    double squaredError = 0, psnr = 0;
    Likeness look;    // against the drawing, the eye's figures too
    std::string how;  // "16 colours, pixels 4 wide", ...
};

struct FitSettings {
    int rounds = 1;    // the logo's palette refinements after the first search
    int kmeans = 8;    // palette refinements before it, to each pixel's nearest
    int steps = 6;     // bisection steps on the search's own trade-off
    unsigned threads = 0;  // 0: one per processor
    bool ditherOnly = false;  // only dithered pictures (error diffusion, ordered), for --dither
    bool simpleWay = true;    // try the simple way too
    // The SSIM the fit's picture should keep (where the candidates allow
    // it); below 0: the simple way's less a little.
    double ssimFloor = -1;
    // The colours to try (6-bit triples, each at most the kind's); empty:
    // chosen by the quantizer for the drawing (the office: 16, 8, 4 and 2).
    std::vector<Bytes> palettes;
};

struct FitOutcome {
    Fitted search;  // the rate-distortion search
    Fitted simple;  // the best of the simple grid that fits (found false when none does)
    bool simpleWritten = false;  // the simple way looks better and is the one to write
    uint64_t smallest = 0;       // when nothing fits: the fewest bytes a search's picture took
    const Fitted& Written() const { return simpleWritten ? simple : search; }
};

// The best-looking picture within the kind's limit for `image`, by the eye's
// error (eye.h).  The logo and the office scene choose their colours
// (libimagequant, then refined; the office 16, 8, 4 and 2 of them); the band
// takes `bandPalette` (the office's 48 bytes).  Each strip of rows takes the
// best of several whole pictures (the search's trade-offs, wider pixels,
// error diffusion and ordered dithering at full and reduced horizontal
// resolution) at a trade-off of its own.  False with `error` set when the
// quantizer fails or no picture fits.
bool FitDrawing(Kind kind, const RgbImage& image, const Bytes& bandPalette, const FitSettings& settings,
                FitOutcome& outcome, std::string& error);

// The simple way alone: pixels 1 to 16 wide in 32, 16 and 8 colours for the
// logo, 16, 8, 4 and 2 for the others (the band: the office palette's most
// used colours), quantized without dithering, and dithered at pixels 1, 2
// and 4 wide; the best-looking that fits.
Fitted SimpleFit(Kind kind, const RgbImage& image, const Bytes& bandPalette, unsigned threads = 0,
                 bool ditherOnly = false);

// The first row of the final screen that the title band covers (it covers
// rows 372 to 453, the full width).
constexpr uint32_t kBandTop = 372;

// What the viewer sees of an office scene and a band: the office screen (the
// office alone) and the final screen (the band drawn over rows 372 to 453),
// each against the drawings shown the same way.
struct ShowScreens {
    Likeness office, final;
};
ShowScreens JudgeScreens(const RgbImage& office, const RgbImage& band, const Fitted& officeFit,
                         const Fitted& bandFit);

// Which pair of pictures FitOfficeAndBand gave, and how both pairs look.
//   alone:    the office fitted on its own (as pack office --fit fits it) and
//             the band fitted into its colours;
//   together: the colours chosen over both, each picture fitted in them.
// The pair fitted together is taken only when its final screen shows less of
// the eye's error than the other's, and its office screen loses no more dB
// (PSNR to the eye) than its final screen gains: the product of the two
// screens' errors is no larger.  Else the office fitted alone.  So the pair
// taken is never worse on both screens than the office fitted alone with the
// band in its colours, and never worse on the two together.
struct PairChoice {
    bool together = false;
    bool aloneFound = false, togetherFound = false;
    ShowScreens alone, joint;
};
bool TakeTogether(const ShowScreens& together, const ShowScreens& alone);
// One line for the report: which pair was taken, with both pairs' figures.
std::string DescribeChoice(const PairChoice& choice);

// The office scene and the title band for the show: both pairs above, the
// one the rule takes in `officeOutcome` and `bandOutcome` (the band's colour
// numbers into the office's palette), and the choice in `choice` when given.
// False with `error` set when neither pair fits.
bool FitOfficeAndBand(const RgbImage& office, const RgbImage& band, const FitSettings& settings,
                      FitOutcome& officeOutcome, FitOutcome& bandOutcome, std::string& error,
                      PairChoice* choice = nullptr);

// The office's 48-byte palette with the colour numbers that its pixels leave
// unused and that hold black (nothing chosen) given colours of the band's
// own, chosen for the band alone: the office looks the same, and the band has
// those colours too.  The palette as it is when every colour of the band is
// in it already, when there are none (or the quantizer fails).
Bytes WithBandColours(const Bytes& palette, const Bytes& officePixels, const RgbImage& band,
                      const FitSettings& settings);

// The band in 16 colours of its own, as a measure of what the office's
// colours cost it.
bool BandInOwnColours(const RgbImage& band, const FitSettings& settings, Fitted& out, std::string& error);

// Drawings like painted or scanned art, to try the fit on: gradients, soft
// shapes and grain, different for each seed.
RgbImage PaintedImage(Kind kind, uint32_t seed);
