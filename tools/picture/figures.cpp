/*
 * Packs a picture in the colour numbers it already has and words its measurements for a report.
 * AsItIs fills a Fitted with codes, colours and likeness; Figures turns such a record into one
 * line, using Decibels for both PSNR values.
 */
#include "tools/picture/figures.h"

#include <stdio.h>

#include <cmath>

#include "tools/picture/eye.h"
#include "tools/picture/pack.h"

std::string Decibels(double psnr) {
    if (std::isinf(psnr)) return "exact";
    char s[32];
    snprintf(s, sizeof s, "%.2f dB", psnr);
    return s;
}

std::string Figures(Kind kind, const Fitted& f) {
    char ssim[32];
    snprintf(ssim, sizeof ssim, "%.4f", f.look.ssim);
    return std::to_string(f.codes.size()) + " packed bytes of the " + std::to_string(PackedLimit(kind)) +
           " the intro reads, " + std::to_string(f.colours) + " colours, " + Decibels(f.psnr) + " PSNR, " +
           Decibels(f.look.eyePsnr) + " to the eye, SSIM " + ssim;
}

Fitted AsItIs(Kind kind, const RgbImage& image, const Bytes& pixels, const Bytes& palette) {
    Fitted f;
    f.pixels = pixels;
    f.palette = palette;
    f.codes = PackRuns(KindContent(kind, pixels));
    f.colours = ShownColours(pixels, palette);
    f.look = Compare(kind, image, pixels, palette);
    f.squaredError = f.look.squaredError;
    f.psnr = f.look.psnr;
    // A picture of exactly the limit still fits; one over it keeps its codes and figures, with
    // found false.
    f.found = f.codes.size() <= PackedLimit(kind);
    return f;
}
