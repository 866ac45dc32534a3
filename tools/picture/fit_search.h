// The rate-distortion search: row by row, the cuts into runs and literals
// that trade packed bytes against colour error at one trade-off for the whole
// picture, bisected until the rows together fit the kind's limit.
#pragma once

#include <stdint.h>

#include <vector>

#include "tools/picture/fit_common.h"

namespace fitting {

// How a kind's rows divide into the units that codes cover.
struct Layout {
    uint32_t width, height;
    uint32_t phases;  // pixels of a unit
    uint32_t units;   // units of a row
    uint32_t planes;  // packed rows a unit row makes: 1, or one per plane
    uint32_t maxRun, maxLiteral;  // units one code may cover
};

Layout LayoutOf(Kind kind);

// Sums over each row's units, phase by phase, from the row's start: red,
// green, blue and the sum of their squares, for the error of a run in O(1).
struct RowSums {
    Layout l;
    std::vector<double> sums;  // [row][phase][unit 0..units][4]
    const double* At(uint32_t y, uint32_t phase) const {
        return &sums[((size_t(y) * l.phases + phase) * (l.units + 1)) * 4];
    }
};

RowSums MakeRowSums(const Layout& l, const RgbImage& image);

// The packed bytes of one row of colour numbers: its own codes (for the
// planar kinds, those of its four plane rows).  The whole picture packs to at
// most the sum over its rows.
uint32_t RowBytes(const Layout& l, const uint8_t* row);

// One picture the search made: its pixels and, per row, its bytes and error.
struct Solution {
    double lambda = 0;
    Bytes pixels;
    std::vector<uint32_t> rowBytes;
    std::vector<double> rowError;
    uint64_t bytes = 0;
    double error = 0;
    void Total() {
        bytes = 0, error = 0;
        for (uint32_t b : rowBytes) bytes += b;
        for (double e : rowError) error += e;
    }
};

// The search over one drawing: its rows' sums, made once for every palette.
struct Search {
    Kind kind;
    Layout l;
    const RgbImage& image;
    RowSums sums;
    unsigned threads;
    uint32_t budget;

    Solution Solve(const Shown& s, double lambda) const;

    // The rows of `over` (a smaller lambda, too many bytes) that buy the most
    // error per byte, taken into `fits` while the bytes allow.
    void FillIn(Solution& fits, const Solution& over, int64_t budgetOfRows) const;

    // The closest solution within the budget for one palette: lambda bisected
    // on a log scale between one that is over and one that fits.
    bool Best(const Shown& s, int steps, double& hint, Solution& out) const;
};

}  // namespace fitting
