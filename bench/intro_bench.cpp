// How fast the show's decoders run on the host model, each beside a baseline
// measured in the same run: a host memcpy or memset of the bytes the decoder
// produces, a plain copy or fill of the same bytes through the same memory
// path (FarCopy into model memory, FarFill of video memory), or the linear
// decoder on the same codes into plain model memory.  dev/perf-report
// pairs them up.
//
//   build/host/bench/intro_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string.h>

#include "intro/intro.h"
#include "machine/host/pc_model.h"
#include "machine/host/vga_adapter.h"
#include "tools/picture/pack.h"

namespace {

// A picture buffer in the model's conventional memory, as the show loads it.
PackedPicture Load(const Bytes& file, uint32_t linear) {
    FarPtr p{PcMemory() + linear};
    memcpy(p.host, file.data(), file.size());
    return PackedPicture{p, static_cast<uint16_t>(file.size())};
}

const Bytes& LogoFile() {
    static Bytes file = [] {
        Bytes pixels, palette;
        SampleLogo(pixels, palette);
        return PictureFile(PackRuns(pixels));
    }();
    return file;
}

const Bytes& OfficeFile() {
    static Bytes file = [] {
        Bytes pixels, palette;
        SampleOffice(pixels, palette);
        return PictureFile(PackRuns(PlanarContent(pixels, 640, 480)));
    }();
    return file;
}

const Bytes& BandFile() {
    static Bytes file = [] {
        Bytes pixels;
        SampleBand(pixels);
        return PictureFile(PackRuns(PlanarContent(pixels, 640, 82)));
    }();
    return file;
}

// Run-heavy content: 64000 bytes in rows of one colour each, so nearly every
// code is a run of 128.
const Bytes& RunsFile() {
    static Bytes file = [] {
        Bytes pixels(kScreen13Bytes);
        for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 320 * 7);
        return PictureFile(PackRuns(pixels));
    }();
    return file;
}

// Codes in a picture file: the benchmarks report them, so that a time can be
// read per code.
double CodeCount(const Bytes& file) {
    uint32_t n = file[0] | file[1] << 8, codes = 0;
    for (uint32_t i = 4; i < 4 + n && i < file.size(); ++codes) {
        int8_t c = static_cast<int8_t>(file[i]);
        i += c < 0 ? 2 : 1 + c;
    }
    return codes;
}

// A fresh adapter in the given mode, as the BIOS leaves it.
void FreshAdapter(uint16_t mode) {
    VgaReset();
    BiosRegs r{mode, 0, 0, 0};
    VideoBios(r);
}

constexpr uint32_t kWork = 0x10000;     // the working buffer
constexpr uint32_t kScratch = 0x20000;  // the scratch buffer / linear target
constexpr ScreenWindow kBand{0, 372, kPlanarWidth, 82};  // where the show draws the band

void BM_UnpackLinear_Logo(benchmark::State& state) {
    PackedPicture pic = Load(LogoFile(), kWork);
    FarPtr out{PcMemory() + kScratch};
    for (auto _ : state) benchmark::DoNotOptimize(UnpackToScreen(pic, out, kScreen13Bytes));
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
    state.counters["codes"] = CodeCount(LogoFile());
}

void BM_UnpackLinear_Runs(benchmark::State& state) {
    PackedPicture pic = Load(RunsFile(), kWork);
    FarPtr out{PcMemory() + kScratch};
    for (auto _ : state) benchmark::DoNotOptimize(UnpackToScreen(pic, out, kScreen13Bytes));
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
    state.counters["codes"] = CodeCount(RunsFile());
}

// The band's codes unpacked into plain model memory: the bytes DrawPlanarBand
// puts into the planes.
void BM_UnpackLinear_Band(benchmark::State& state) {
    PackedPicture pic = Load(BandFile(), kWork);
    FarPtr out{PcMemory() + kScratch};
    for (auto _ : state) benchmark::DoNotOptimize(UnpackToScreen(pic, out, 26240));
    state.SetBytesProcessed(state.iterations() * 26240);
}

// The floor under the linear decoder: the same codes decoded by a bare loop
// over host pointers, with no bounds and no memory model, its blocks written
// as the model writes them.  Not a decoder the show could use (a bad picture
// would take it anywhere); it shows what the codes cost alone.
uint32_t DecodeUnchecked(const uint8_t* p, uint32_t length, uint8_t* out) {
    uint8_t* o = out;
    for (uint32_t i = 0; i < length;) {
        int8_t c = static_cast<int8_t>(p[i]);
        if (c < 0) {
            uint32_t n = static_cast<uint32_t>(-c);
            far_detail::Fill(o, p[i + 1], n);
            o += n;
            i += 2;
        } else {
            far_detail::Move(o, p + i + 1, static_cast<uint32_t>(c));
            o += c;
            i += 1u + c;
        }
    }
    return static_cast<uint32_t>(o - out);
}

void BM_Floor_UncheckedLoop_Logo(benchmark::State& state) {
    PackedPicture pic = Load(LogoFile(), kWork);
    uint8_t* out = PcMemory() + kScratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeUnchecked(pic.bytes.host + kHeaderBytes, PackedLength(pic), out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
}

void BM_Baseline_Memcpy64000(benchmark::State& state) {
    uint8_t* src = PcMemory() + kWork;
    uint8_t* dst = PcMemory() + kScratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        benchmark::DoNotOptimize(dst);
        memcpy(dst, src, kScreen13Bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
}

void BM_Baseline_Memset64000(benchmark::State& state) {
    uint8_t* dst = PcMemory() + kScratch;
    uint8_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dst);
        memset(dst, value++, kScreen13Bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
}

void BM_Baseline_FarCopy64000(benchmark::State& state) {
    FarPtr src{PcMemory() + kWork}, dst{PcMemory() + kScratch};
    for (auto _ : state) {
        FarCopy(dst, src, kScreen13Bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
}

void BM_UnpackToScreen_Logo(benchmark::State& state) {
    FreshAdapter(0x0013);
    PackedPicture pic = Load(LogoFile(), kWork);
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnpackToScreen(pic, MakeFar(kVideoSegment, 0), kScreen13Bytes));
    }
    state.SetBytesProcessed(state.iterations() * kScreen13Bytes);
}

void BM_DrawPlanarFull_Office(benchmark::State& state) {
    FreshAdapter(0x0012);
    PackedPicture pic = Load(OfficeFile(), kWork);
    for (auto _ : state) DrawPlanarFull(pic, kPlanarWidth, kPlanarRows);
    state.SetBytesProcessed(state.iterations() * 4 * kPlaneBytes);
}

void BM_Baseline_FarFillPlanes(benchmark::State& state) {
    FreshAdapter(0x0012);
    for (auto _ : state) {
        for (int p = 0; p < 4; ++p) FarFill(MakeFar(kVideoSegment, 0), 0, kPlaneBytes);
    }
    state.SetBytesProcessed(state.iterations() * 4 * kPlaneBytes);
}

void BM_Band_DrawPlanarBand(benchmark::State& state) {
    FreshAdapter(0x0012);
    PackedPicture pic = Load(BandFile(), kWork);
    for (auto _ : state) DrawPlanarBand(kBand, pic);
    state.SetBytesProcessed(state.iterations() * 26240);
}

void BM_Band_BlitPlanes(benchmark::State& state) {
    FreshAdapter(0x0012);
    PackedPicture pic = Load(BandFile(), kWork);
    for (auto _ : state) {
        BlitPlanes(kBand, FarPtr{PcMemory() + kScratch}, kScratchBytes, pic);
    }
    state.SetBytesProcessed(state.iterations() * 26240);
}

}  // namespace

BENCHMARK(BM_UnpackLinear_Logo);
BENCHMARK(BM_UnpackLinear_Runs);
BENCHMARK(BM_UnpackLinear_Band);
BENCHMARK(BM_Floor_UncheckedLoop_Logo);
BENCHMARK(BM_Baseline_Memcpy64000);
BENCHMARK(BM_Baseline_Memset64000);
BENCHMARK(BM_Baseline_FarCopy64000);
BENCHMARK(BM_UnpackToScreen_Logo);
BENCHMARK(BM_DrawPlanarFull_Office);
BENCHMARK(BM_Baseline_FarFillPlanes);
BENCHMARK(BM_Band_DrawPlanarBand);
BENCHMARK(BM_Band_BlitPlanes);
BENCHMARK_MAIN();
