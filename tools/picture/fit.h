// Fitting a drawing into the bytes the intro reads: the picture closest to
// the drawing whose packed codes stay within the kind's limit, and the simple
// way to compare it with (fewer colours, wider pixels).
#pragma once

#include <stdint.h>

#include <string>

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

// One picture the search or the simple way made.
struct Fitted {
    bool found = false;
    Bytes pixels;    // colour numbers, one per pixel
    Bytes palette;   // 6-bit, 768 bytes for the logo, 48 for the others
    Bytes codes;     // the packed codes of the kind's content
    uint32_t colours = 0;  // colour numbers the pixels use
    double squaredError = 0, psnr = 0;
    std::string how;  // "16 colours, pixels 4 wide", ...
};

struct FitSettings {
    int rounds = 3;    // palette refinements after the first search
    int kmeans = 8;    // palette refinements before it, to each pixel's nearest
    int steps = 22;    // bisection steps on the trade-off per round
    unsigned threads = 0;  // 0: one per processor
};

struct FitOutcome {
    Fitted search;  // the rate-distortion search
    Fitted simple;  // the best of the simple grid that fits (found false when none does)
    bool simpleWritten = false;  // the simple way came closer and is the one to write
    const Fitted& Written() const { return simpleWritten ? simple : search; }
};

// The closest picture within the kind's limit for `image`.  The logo and the
// office scene choose their colours (libimagequant, then refined); the band
// takes `bandPalette` (the office's 48 bytes).  False with `error` set when
// the quantizer fails or no picture fits.
bool FitDrawing(Kind kind, const RgbImage& image, const Bytes& bandPalette, const FitSettings& settings,
                FitOutcome& outcome, std::string& error);

// The simple way alone: every width from 2 to 16 pixels and 32, 16 and 8
// colours (at most the kind's; the band: the office palette, and its 8 most
// used colours), quantized without dithering; the closest that fits.
Fitted SimpleFit(Kind kind, const RgbImage& image, const Bytes& bandPalette, unsigned threads = 0);

// Drawings like painted or scanned art, to try the fit on: gradients, soft
// shapes and grain, different for each seed.
RgbImage PaintedImage(Kind kind, uint32_t seed);
