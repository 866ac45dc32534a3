// What the picture tool reports of a packed picture, and the picture taken
// with the colour numbers it already has.
#pragma once

#include <string>

#include "tools/picture/fit.h"

// A PSNR as the reports write it: "exact" for an identical picture, else
// decibels to two places.
std::string Decibels(double psnr);

// "N packed bytes of the LIMIT the intro reads, C colours, ... SSIM s".
std::string Figures(Kind kind, const Fitted& f);

// The picture with these colour numbers and palette, packed; found when it
// fits the kind's limit.
Fitted AsItIs(Kind kind, const RgbImage& image, const Bytes& pixels, const Bytes& palette);
