// How alike a picture looks to its drawing: beside the plain PSNR, the PSNR
// of both after the blur of the eye at a normal distance (a Gaussian of one
// pixel of the 640-wide screen), which credits dithering and punishes
// smearing, and SSIM over luma.
#pragma once

#include <stdint.h>

#include <vector>

#include "tools/picture/pack.h"

// The eye's blur for a kind, in the kind's own pixels (the logo's pixels
// are 2 screen pixels wide and 2.4 high).
struct EyeBlur {
    double sigmaX = 1.0, sigmaY = 1.0;
};
EyeBlur EyeBlurOf(Kind kind);

// An RGB picture in float, blurred as the eye sees it.
std::vector<float> Blurred(const std::vector<float>& rgb, uint32_t width, uint32_t height, const EyeBlur& blur);
std::vector<float> ToFloat(const Bytes& rgb);
// Colour numbers into 6-bit `palette`, as the DAC shows them.
std::vector<float> ShownRgb(const Bytes& pixels, const Bytes& palette);

// The squared error of each row between two blurred pictures.
std::vector<double> RowErrors(const std::vector<float>& a, const std::vector<float>& b, uint32_t width,
                              uint32_t height);

// SSIM row by row against one drawing, prepared once for many pictures of
// it: the sums of each row's SSIM map.
struct SsimDrawing {
    uint32_t width = 0, height = 0;
    std::vector<float> x, mx, sxx;  // luma, its local means and mean squares
};
SsimDrawing PrepareSsim(const std::vector<float>& rgb, uint32_t width, uint32_t height);
std::vector<double> RowSsim(const SsimDrawing& drawing, const std::vector<float>& rgb);

struct Likeness {
    double squaredError = 0;  // over red, green and blue, 8-bit units
    double psnr = 0;          // dB, +infinity when exact
    double eyeError = 0;      // the same after the eye's blur
    double eyePsnr = 0;
    double ssim = 1;          // mean SSIM over luma, 1 when alike
};
// The picture `pixels` (colour numbers into `palette`) against `image`.
Likeness Compare(Kind kind, const RgbImage& image, const Bytes& pixels, const Bytes& palette);
// Two RGB pictures of the same size.
Likeness CompareRgb(Kind kind, const RgbImage& image, const RgbImage& shown);

// PSNR in dB of a sum of squared errors over `values` samples of 8 bits.
double PsnrOf(double squaredError, double values);
