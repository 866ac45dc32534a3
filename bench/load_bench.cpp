// How long pack takes to read a picture file and fit it to a kind's size
// (LoadPicture: decoding, colour, scaling, the smart crop), beside a baseline
// measured in the same run on the same files: libvips' own thumbnailer
// (vips_thumbnail with its attention crop), its quickest way from a file to
// a picture of a given size.  The work is on vips' threads, so the times are
// wall-clock.  The files are made in a temporary directory at the start: a
// 1920 x 1080 wallpaper and a 6000 x 4000 photograph as JPEG, and a
// 16000 x 16000 PNG of one colour (small on disc, large decoded).
//
//   build/host/bench/load_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>

#include "tools/picture/load.h"

namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path dir;
    std::string wall, photo, flat;
    Files() {
        dir = fs::temp_directory_path() / ("load-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        wall = (dir / "wall.jpg").string();
        photo = (dir / "photo.jpg").string();
        flat = (dir / "flat.png").string();
        if (VIPS_INIT("load_bench") != 0) abort();
        // Gaussian noise over a gradient, something for the JPEG coder and
        // the crop to work on.
        auto make = [](int w, int h, const std::string& path) {
            VipsImage *noise = nullptr, *ramp = nullptr, *sum = nullptr, *rgb = nullptr, *out = nullptr;
            vips_gaussnoise(&noise, w, h, "sigma", 40.0, "mean", 0.0, nullptr);
            vips_xyz(&ramp, w, h, nullptr);
            VipsImage* x = nullptr;
            vips_extract_band(ramp, &x, 0, nullptr);
            VipsImage* scaled = nullptr;
            vips_linear1(x, &scaled, 200.0 / w, 20.0, nullptr);
            vips_add(scaled, noise, &sum, nullptr);
            VipsImage* bands[3] = {sum, scaled, sum};
            vips_bandjoin(bands, &rgb, 3, nullptr);
            vips_cast(rgb, &out, VIPS_FORMAT_UCHAR, nullptr);
            out->Type = VIPS_INTERPRETATION_sRGB;
            if (vips_jpegsave(out, path.c_str(), "Q", 90, nullptr) != 0) abort();
            for (VipsImage* i : {noise, ramp, x, scaled, sum, rgb, out}) g_object_unref(i);
        };
        make(1920, 1080, wall);
        make(6000, 4000, photo);
        VipsImage *black = nullptr, *grey = nullptr;
        vips_black(&black, 16000, 16000, "bands", 3, nullptr);
        vips_linear1(black, &grey, 1.0, 90.0, "uchar", TRUE, nullptr);
        if (vips_pngsave(grey, flat.c_str(), nullptr) != 0) abort();
        g_object_unref(grey);
        g_object_unref(black);
    }
    ~Files() { fs::remove_all(dir); }
};

const Files& TheFiles() {
    static Files files;
    return files;
}

const std::string& FileFor(int which) {
    const Files& f = TheFiles();
    return which == 0 ? f.wall : which == 1 ? f.photo : f.flat;
}

void BM_LoadPicture(benchmark::State& state) {
    const std::string& path = FileFor(int(state.range(0)));
    LoadSettings settings;
    for (auto _ : state) {
        LoadedPicture loaded;
        std::string error;
        if (!LoadPicture(path, Kind::Office, settings, loaded, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.image.rgb.data());
    }
}

void BM_VipsThumbnail(benchmark::State& state) {
    const std::string& path = FileFor(int(state.range(0)));
    vips_cache_set_max(0);
    for (auto _ : state) {
        VipsImage* out = nullptr;
        if (vips_thumbnail(path.c_str(), &out, 640, "height", 480, "crop", VIPS_INTERESTING_ATTENTION, nullptr) != 0) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* data = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(data);
        g_free(data);
        g_object_unref(out);
    }
}

// 0: the 1920 x 1080 JPEG, 1: the 6000 x 4000 JPEG, 2: the 16000 x 16000 PNG.
BENCHMARK(BM_LoadPicture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsThumbnail)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
