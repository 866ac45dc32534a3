// Choosing per strip of rows: whole candidate pictures in one palette (the
// search's trade-offs, nearest colours, wider pixels, error diffusion and
// ordered dithering), measured row by row, and for each strip of rows the
// candidate that buys the most of the eye's likeness for its bytes, with the
// SSIM kept at a floor.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/picture/fit_search.h"

namespace fitting {

// A whole picture the fit may take strips of.
struct Candidate {
    std::string how;   // "the search", "nearest, pixels 2 wide", ...
    bool dithered = false;
    Bytes pixels;
    std::vector<uint32_t> rowBytes;
    std::vector<double> rowEye;  // the eye's error of each row
    std::vector<double> rowSsim; // the sum of each row's SSIM map
};

// The fit of one drawing in given colours, prepared once for every palette
// tried: the drawing as the eye and SSIM see it, and its search.
struct Fitter {
    Kind kind;
    Layout l;
    const RgbImage& image;
    unsigned threads;
    uint32_t budget;
    std::vector<float> eyeDrawing;
    SsimDrawing ssimDrawing;
    Search search;
    uint32_t stripRows;
    // Where the search's trade-off ended for the last colours: a start for the next.
    mutable double lambdaHint = 0;

    Fitter(Kind k, const RgbImage& im, unsigned t)
        : kind(k), l(LayoutOf(k)), image(im), threads(t), budget(PackedLimit(k)),
          eyeDrawing(Blurred(ToFloat(im.rgb), im.width, im.height, EyeBlurOf(k))),
          ssimDrawing(PrepareSsim(ToFloat(im.rgb), im.width, im.height)),
          search{k, LayoutOf(k), im, MakeRowSums(LayoutOf(k), im), t, PackedLimit(k)},
          stripRows(k == Kind::Logo ? 4 : 8) {}

    void Measure(Candidate& c, const Bytes& palette) const;

    // Per strip and candidate: bytes, the eye's error and the SSIM sum.
    struct Table {
        uint32_t S = 0, C = 0;
        std::vector<int64_t> B;
        std::vector<double> E, Q;
    };
    Table Tabulate(const std::vector<Candidate>& cs) const;

    // A candidate each strip: the least of the eye's error less mu x SSIM
    // within `limit` bytes of rows, each strip at a trade-off of its own
    // against bytes.  False when even the smallest choice is over;
    // `smallest` is its bytes.
    bool Choose(const Table& t, double mu, int64_t limit, std::vector<uint32_t>& choice, uint64_t& smallest) const;

    double SsimOf(const Table& t, const std::vector<uint32_t>& choice) const;

    // The least error of the eye within `limit` whose SSIM stays at
    // `ssimFloor` or above where the candidates allow it (else the most
    // SSIM there is): mu, the weight of SSIM, is raised as far as needed.
    bool ChooseGuarded(const Table& t, double ssimFloor, int64_t limit, std::vector<uint32_t>& choice,
                       uint64_t& smallest) const;

    Bytes Assemble(const std::vector<Candidate>& cs, const std::vector<uint32_t>& choice) const;

    // "16 colours: the search in 40 strips of 8 rows, dithered 2 wide in 20"
    std::string Describe(const std::vector<Candidate>& cs, const std::vector<uint32_t>& choice, uint32_t colours) const;

    // The best-looking picture in these colours (`palette`: the entries the
    // pixels may use) within the limit; `full` pads the palette to the
    // kind's size.  found false (with `smallest`) when none fits.
    Fitted WithPalette(const Bytes& palette, bool ditherOnly, int steps, double ssimFloor, uint64_t& smallest) const;
};

}  // namespace fitting
