// What the parts of the fit share: its threads, a palette as the DAC shows
// it (with the nearest entry to every colour and pixel), packed sizes, the
// colours chosen by the quantizer and refined, and the finished picture's
// figures and ranking.  Used by the search, the dithering, the strip choice,
// the fit of one drawing and the fit of the office scene with the band.
#pragma once

#include <math.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/picture/eye.h"
#include "tools/picture/fit.h"

namespace fitting {

// One thread per processor this process may run on (taskset and the like
// narrow them), unless asked for a number.
unsigned ThreadCount(unsigned asked);

// f(0) ... f(n - 1) on up to `threads` threads.  The quantizer (OpenMP
// inside) runs on one thread within each: a team of its own under every one
// of ours would ask for threads times processors.
template <typename F>
void ParallelFor(size_t n, unsigned threads, const F& f) {
    std::atomic<size_t> next{0};
    auto work = [&] {
#ifdef _OPENMP
        int before = omp_get_max_threads();
        omp_set_num_threads(1);
#endif
        for (size_t i; (i = next.fetch_add(1)) < n;) f(i);
#ifdef _OPENMP
        omp_set_num_threads(before);
#endif
    };
    size_t t = std::min<size_t>(threads, n);
    std::vector<std::thread> pool;
    for (size_t k = 1; k < t; ++k) pool.emplace_back(work);
    work();
    for (std::thread& th : pool) th.join();
}

// The palette as the DAC shows it, with a table of the nearest entry to every
// 6-bit cell of colour space and the nearest entry to every pixel.
struct Shown {
    uint32_t count = 0;
    std::vector<float> rgb;       // 3 per entry, 8-bit scale
    std::vector<uint8_t> cube;    // 64 x 64 x 64 cells of 4 intensities
    Bytes nearest;                // per pixel
    std::vector<float> nearestError;  // per pixel
};

inline float Distance(const float* a, const float* b) {
    float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// The entry of `entries` (3 floats each) nearest to `c`, and its distance.
inline uint8_t NearestEntry(const float* c, const std::vector<float>& entries, float* distance = nullptr) {
    uint32_t best = 0;
    float bestD = INFINITY;
    for (uint32_t k = 0; k < entries.size() / 3; ++k) {
        float d = Distance(c, &entries[3 * k]);
        if (d < bestD) bestD = d, best = k;
    }
    if (distance) *distance = bestD;
    return static_cast<uint8_t>(best);
}

inline uint8_t NearestOf(const Shown& s, const float* c) { return NearestEntry(c, s.rgb); }

// `cube`: the table too (the search needs it, a k-means step does not).
Shown MakeShown(const RgbImage& image, const Bytes& palette, unsigned threads, bool cube = true);

// The packed bytes of a whole picture of the kind.
size_t Packed(Kind kind, const Bytes& pixels);

// Each used entry moved to the mean of the pixels that show it, in the DAC's
// 6 bits (the nearest value the DAC shows).
Bytes RefinedPalette(const RgbImage& image, const Bytes& pixels, const Bytes& palette);

// The colours the picture shows: the distinct 6-bit colours of the entries
// its pixels use (two entries of one colour are one colour on the screen).
uint32_t ColoursShown(const Bytes& pixels, const Bytes& palette);

// The eye's error alone (no SSIM): enough to rank pictures of one drawing.
double EyeError(Kind kind, const RgbImage& image, const std::vector<float>& eyeDrawing, const Bytes& pixels,
                const Bytes& palette);

// The codes, the colours shown and the likeness of a picture whose pixels and
// palette are set; found when the codes fit the kind's limit.
void Finish(Kind kind, const RgbImage& image, Fitted& f);

// The band's colours for the simple way: all of the office palette, or the
// `n` entries the drawing's pixels are nearest to most often.
Bytes MostUsed(const RgbImage& image, const Bytes& palette, uint32_t n, std::vector<uint8_t>& numbers);

// Colour numbers for the planar kinds: the entries by brightness, the k-th
// numbered as the k-th Gray code (k ^ k / 2) when their count is a power of
// two, so that colours next to each other differ in one bit and dithering
// between them changes one plane.  `pixels` are renumbered with them.
void NumberForPlanes(Bytes& palette, Bytes& pixels);

// The entries that colours chosen by the quantizer really hold (it may
// give fewer than asked): trailing black entries it did not fill are cut.
Bytes ChosenColours(const RgbImage& image, uint32_t colours, int kmeans, unsigned threads, std::string& error);

// How far below the simple way's SSIM the fit's picture may go: the eye's
// blurred error credits dithering, SSIM counts it as noise, and a picture
// that wins on the one by giving up much of the other is not taken.
constexpr double kSsimGive = 0.02;

// Pictures at `floor` or above first, then the least error of the eye.
bool Better(const Fitted& a, const Fitted& b, double floor);

}  // namespace fitting
