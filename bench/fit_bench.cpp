// How long pack --fit takes on painted drawings of the real sizes, beside a
// baseline measured in the same run: what pack --remap does for the same
// drawing (the quantizer's colours and the packer), and the simple way alone.
//
//   build/host/bench/fit_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "tools/picture/fit.h"

namespace {

const RgbImage& Drawing(Kind kind) {
    static const RgbImage logo = PaintedImage(Kind::Logo, 1), office = PaintedImage(Kind::Office, 1);
    return kind == Kind::Logo ? logo : office;
}

void BM_Fit(benchmark::State& state, Kind kind) {
    const RgbImage& image = Drawing(kind);
    FitSettings settings;
    settings.threads = static_cast<unsigned>(state.range(0));
    FitOutcome outcome;
    for (auto _ : state) {
        std::string error;
        if (!FitDrawing(kind, image, {}, settings, outcome, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(outcome.search.codes.data());
    }
    state.counters["bytes"] = double(outcome.Written().codes.size());
    state.counters["dB"] = outcome.Written().psnr;
    state.counters["simple_dB"] = outcome.simple.psnr;
}

void BM_SimpleWay(benchmark::State& state, Kind kind) {
    const RgbImage& image = Drawing(kind);
    for (auto _ : state) {
        Fitted f = SimpleFit(kind, image, {}, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(f.codes.data());
    }
}

void BM_Baseline_Remap(benchmark::State& state, Kind kind) {
    const RgbImage& image = Drawing(kind);
    for (auto _ : state) {
        Bytes pixels, palette;
        std::string error;
        Quantize(image, Info(kind).colours, false, pixels, palette, error);
        Bytes codes = PackRuns(KindContent(kind, pixels));
        benchmark::DoNotOptimize(codes.data());
    }
}

// The argument is the number of threads: 0 for one per processor, 2 as on a
// small CI machine.
BENCHMARK_CAPTURE(BM_Fit, Logo, Kind::Logo)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fit, Office, Kind::Office)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SimpleWay, Logo, Kind::Logo)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SimpleWay, Office, Kind::Office)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Baseline_Remap, Logo, Kind::Logo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Baseline_Remap, Office, Kind::Office)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
