// How long pack --fit takes on drawings of every kind at the real sizes,
// beside a baseline measured in the same run: what pack --remap does for the
// same drawing (the quantizer's colours and the packer), and the simple way
// alone.  The drawings: the painted ones of `picture art --painted`, and
// noise (no two neighbours alike, the most candidates that do not fit).
//
//   build/host/bench/fit_bench [--benchmark_filter=...]
//   taskset -c 0,1 build/host/bench/fit_bench     # on 2 processors
//   build/host/bench/fit_bench --benchmark_filter=OfficeAndBand   # pack office --fit --band
//   build/host/bench/fit_bench --benchmark_filter=Office.*Band    # and the office alone, then the band
#include <benchmark/benchmark.h>

#include <random>

#include "tools/picture/fit.h"

namespace {

RgbImage Noise(Kind kind) {
    RgbImage image;
    image.width = Info(kind).width;
    image.height = Info(kind).height;
    image.rgb.resize(size_t(image.width) * image.height * 3);
    std::mt19937 rng(7);
    for (uint8_t& v : image.rgb) v = uint8_t(rng());
    return image;
}

const RgbImage& Drawing(Kind kind, bool noise) {
    static const RgbImage painted[3] = {PaintedImage(Kind::Logo, 1), PaintedImage(Kind::Office, 1),
                                        PaintedImage(Kind::Band, 1)};
    static const RgbImage noisy[3] = {Noise(Kind::Logo), Noise(Kind::Office), Noise(Kind::Band)};
    return (noise ? noisy : painted)[int(kind)];
}

// The band's colours: those the quantizer gives the painted office.
const Bytes& OfficePalette() {
    static const Bytes palette = [] {
        Bytes pixels, p;
        std::string error;
        Quantize(PaintedImage(Kind::Office, 1), 16, false, pixels, p, error);
        return p;
    }();
    return palette;
}

void BM_Fit(benchmark::State& state, Kind kind, bool noise) {
    const RgbImage& image = Drawing(kind, noise);
    FitSettings settings;
    FitOutcome outcome;
    for (auto _ : state) {
        std::string error;
        if (!FitDrawing(kind, image, OfficePalette(), settings, outcome, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(outcome.search.codes.data());
    }
    state.counters["bytes"] = double(outcome.Written().codes.size());
    state.counters["eye_dB"] = outcome.Written().look.eyePsnr;
    state.counters["simple_eye_dB"] = outcome.simple.look.eyePsnr;
}

// pack office --fit --band: the office scene and the band fitted together.
void BM_FitOfficeAndBand(benchmark::State& state, bool noise) {
    FitSettings settings;
    FitOutcome office, band;
    PairChoice choice;
    for (auto _ : state) {
        std::string error;
        if (!FitOfficeAndBand(Drawing(Kind::Office, noise), Drawing(Kind::Band, noise), settings, office, band, error,
                              &choice))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(band.search.codes.data());
    }
    state.counters["office_eye_dB"] = office.Written().look.eyePsnr;
    state.counters["band_eye_dB"] = band.Written().look.eyePsnr;
    state.counters["together"] = choice.together ? 1 : 0;
    state.counters["final_eye_dB"] = (choice.together ? choice.joint : choice.alone).final.eyePsnr;
}

// The part of it that the pair is held to: the office fitted alone, the band
// fitted into its colours (pack office --fit, then pack band --fit).
void BM_OfficeAloneThenBand(benchmark::State& state, bool noise) {
    FitSettings settings;
    FitOutcome office, band;
    for (auto _ : state) {
        std::string error;
        if (!FitDrawing(Kind::Office, Drawing(Kind::Office, noise), {}, settings, office, error))
            state.SkipWithError(error.c_str());
        const Fitted& o = office.Written();
        Bytes palette = WithBandColours(o.palette, o.pixels, Drawing(Kind::Band, noise), settings);
        if (!FitDrawing(Kind::Band, Drawing(Kind::Band, noise), palette, settings, band, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(band.search.codes.data());
    }
}

void BM_SimpleWay(benchmark::State& state, Kind kind) {
    const RgbImage& image = Drawing(kind, false);
    for (auto _ : state) {
        Fitted f = SimpleFit(kind, image, OfficePalette());
        benchmark::DoNotOptimize(f.codes.data());
    }
}

void BM_Baseline_Remap(benchmark::State& state, Kind kind) {
    const RgbImage& image = Drawing(kind, false);
    for (auto _ : state) {
        Bytes pixels, palette;
        std::string error;
        Quantize(image, Info(kind).colours, false, pixels, palette, error);
        Bytes codes = PackRuns(KindContent(kind, pixels));
        benchmark::DoNotOptimize(codes.data());
    }
}

// One thread per processor the process may use: run under taskset for fewer.
BENCHMARK_CAPTURE(BM_Fit, Logo, Kind::Logo, false)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fit, Office, Kind::Office, false)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fit, Band, Kind::Band, false)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fit, NoiseLogo, Kind::Logo, true)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fit, NoiseOffice, Kind::Office, true)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fit, NoiseBand, Kind::Band, true)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FitOfficeAndBand, Painted, false)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FitOfficeAndBand, Noise, true)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OfficeAloneThenBand, Painted, false)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OfficeAloneThenBand, Noise, true)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SimpleWay, Logo, Kind::Logo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SimpleWay, Office, Kind::Office)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Baseline_Remap, Logo, Kind::Logo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Baseline_Remap, Office, Kind::Office)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
