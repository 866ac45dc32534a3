// pack --fit on real pictures that nobody here drew (tests/picture/art),
// each in the same run against the usual pipelines a person would use
// instead (pngquant and ImageMagick, with and without dithering, pixels 1,
// 2 and 4 wide, then plain pack); and the cases where the fit once fell
// short: the striped texture, the gradient that fits as it is, the band
// whose colours the office lacks, the dither that cannot be honoured and
// the colours of a pixel-art logo.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <regex>
#include <set>

#include "run.h"
#include "tools/picture/eye.h"
#include "tools/picture/fit.h"

namespace {

// The fit's SSIM may fall this far below that of the pipeline that looks
// best to the eye: the fit chooses by the eye's blurred error, which credits
// dithering that SSIM counts as noise, and keeps within 0.02 of its own
// simple way's SSIM.
constexpr double kSsimMargin = 0.05;

std::string Art(const std::string& name) { return std::string(SOURCE_DIR) + "/tests/picture/art/" + name; }

Ran Shell(const std::string& command, const fs::path& cwd) { return RunProgram({"sh", "-c", command}, {}, cwd); }

RgbImage LoadRgb(const std::string& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, image, error)) << error;
    return image;
}

// A fixture as a 24-bit PNG drawing.
std::string Drawing(const TempDir& dir, const std::string& art) {
    std::string png = dir / "drawing.png";
    Ran r = Shell("convert " + Quote(Art(art)) + " -strip PNG24:" + Quote(png), dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    return png;
}

struct Look {
    bool fits = false;
    Likeness l;
    std::string how;
};

// The written files as the intro shows them, against the drawing.
Look Shown(const TempDir& dir, const std::string& kind, const std::string& apk, const std::string& pal,
           const RgbImage& drawing) {
    Look look;
    std::string back = dir / "back.png";
    Ran u = Picture({"unpack", kind, apk, pal, back});
    EXPECT_EQ(u.code, 0) << u.err;
    if (u.code != 0) return look;
    Kind k;
    KindByName(kind, k);
    look.fits = true;
    look.l = CompareRgb(k, drawing, LoadRgb(back));
    return look;
}

// pack KIND DRAWING OUT.APK OUT.PAL (the band: DRAWING OFFICE.PAL OUT.APK).
Ran Pack(const TempDir& dir, const std::string& kind, const std::string& png, const std::string& out,
         const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"pack", kind, png};
    if (kind == "band")
        args.insert(args.end(), {dir / "OFFICE.PAL", out + ".APK"});
    else
        args.insert(args.end(), {out + ".APK", out + ".PAL"});
    args.insert(args.end(), options.begin(), options.end());
    return Picture(args);
}

std::string PalOf(const TempDir& dir, const std::string& kind, const std::string& out) {
    return kind == "band" ? dir / "OFFICE.PAL" : out + ".PAL";
}

// The usual pipelines: narrower by `wide`, quantized (pngquant or
// ImageMagick, dithered or not; the band remapped to the office palette),
// widened again without smoothing, then plain pack.
struct Pipeline {
    std::string how, command;
};

std::vector<Pipeline> Pipelines(const std::string& kind) {
    std::vector<Pipeline> all;
    // The logo's 8751 bytes take few colours or wide pixels: 8 wide as well.
    std::vector<int> colours = kind == "logo" ? std::vector<int>{256, 16, 4} : std::vector<int>{16, 4};
    std::vector<int> widths = kind == "logo" ? std::vector<int>{1, 2, 4, 8} : std::vector<int>{1, 2, 4};
    for (int wide : widths) {
        std::string narrow = wide == 1 ? "cp drawing.png small.png"
                                       : "convert drawing.png -filter box -resize " + std::to_string(100 / wide) +
                                             "%x100%! PNG24:small.png";
        std::string widen = wide == 1 ? "cp q.png alt.png"
                                      : "convert q.png -filter point -resize " + std::to_string(100 * wide) +
                                            "%x100%! PNG8:alt.png";
        auto add = [&](const std::string& how, const std::string& quantize) {
            all.push_back({how + ", pixels " + std::to_string(wide) + " wide",
                           narrow + " && " + quantize + " && " + widen});
        };
        for (bool dither : {false, true}) {
            std::string d = dither ? "dithered" : "not dithered";
            if (kind == "band") {
                add("convert -remap, " + d, std::string("convert small.png ") + (dither ? "-dither FloydSteinberg" : "+dither") +
                                                " -remap swatch.png PNG8:q.png");
                continue;
            }
            for (int c : colours) {
                add("pngquant " + std::to_string(c) + ", " + d,
                    std::string("pngquant --force ") + (dither ? "" : "--nofs ") + "--output q.png " + std::to_string(c) +
                        " small.png");
                add("convert -colors " + std::to_string(c) + ", " + d,
                    std::string("convert small.png ") + (dither ? "-dither FloydSteinberg" : "+dither") + " -colors " +
                        std::to_string(c) + " PNG8:q.png");
            }
        }
    }
    return all;
}

std::string Db(double v) {
    char s[32];
    snprintf(s, sizeof s, "%.2f", v);
    return s;
}

struct Case {
    const char* art;
    const char* kind;
};

class RealArt : public ::testing::TestWithParam<Case> {};

TEST_P(RealArt, FitLooksAtLeastAsGoodAsTheUsualPipelines) {
    const Case& c = GetParam();
    TempDir dir{"art"};
    std::string drawingPng = Drawing(dir, c.art);
    RgbImage drawing = LoadRgb(drawingPng);
    fs::copy_file(std::string(SOURCE_DIR) + "/samples/DATA/OFFICE.PAL", dir / "OFFICE.PAL");
    ASSERT_EQ(Picture({"palette", dir / "OFFICE.PAL", dir / "swatch.png"}).code, 0);

    Ran fit = Pack(dir, c.kind, drawingPng, dir / "fit", {"--fit"});
    ASSERT_EQ(fit.code, 0) << fit.err;
    Look fitted = Shown(dir, c.kind, dir / "fit.APK", PalOf(dir, c.kind, dir / "fit"), drawing);
    ASSERT_TRUE(fitted.fits);

    Look bestEye, bestSsim;
    std::string report;
    for (const Pipeline& p : Pipelines(c.kind)) {
        Ran made = Shell(p.command, dir.path);
        ASSERT_EQ(made.code, 0) << p.command << ": " << made.err;
        Ran packed = Pack(dir, c.kind, dir / "alt.png", dir / "alt");
        Look look;
        if (packed.code == 0) look = Shown(dir, c.kind, dir / "alt.APK", PalOf(dir, c.kind, dir / "alt"), drawing);
        report += "  " + p.how + ": " +
                  (look.fits ? Db(look.l.eyePsnr) + " dB to the eye, SSIM " + Db(look.l.ssim) : "does not fit") + "\n";
        look.how = p.how;
        if (look.fits && (!bestEye.fits || look.l.eyePsnr > bestEye.l.eyePsnr)) bestEye = look;
        if (look.fits && (!bestSsim.fits || look.l.ssim > bestSsim.l.ssim)) bestSsim = look;
    }
    printf("%s (%s): --fit %s dB to the eye (PSNR %s), SSIM %s; best pipeline by the eye: %s, %s dB (PSNR %s), "
           "SSIM %s; best by SSIM: %s, %s\n%s",
           c.art, c.kind, Db(fitted.l.eyePsnr).c_str(), Db(fitted.l.psnr).c_str(), Db(fitted.l.ssim).c_str(),
           bestEye.how.c_str(), Db(bestEye.l.eyePsnr).c_str(), Db(bestEye.l.psnr).c_str(), Db(bestEye.l.ssim).c_str(),
           bestSsim.how.c_str(), Db(bestSsim.l.ssim).c_str(), report.c_str());
    ASSERT_TRUE(bestEye.fits) << report;
    EXPECT_GE(fitted.l.eyePsnr, bestEye.l.eyePsnr - 0.005) << fit.err << report;
    EXPECT_GE(fitted.l.ssim, bestEye.l.ssim - kSsimMargin) << fit.err << report;
}

INSTANTIATE_TEST_SUITE_P(Pictures, RealArt,
                         ::testing::Values(Case{"photo-astronaut.jpg", "office"}, Case{"photo-ladybird.jpg", "office"},
                                           Case{"photo-coffee.jpg", "logo"}, Case{"wallpaper-adwaita.jpg", "office"},
                                           Case{"band-warm.jpg", "band"}, Case{"texture-wood.jpg", "office"},
                                           Case{"painted-frozen.jpg", "office"}, Case{"painted-frozen-logo.jpg", "logo"},
                                           Case{"pixel-pingus.png", "logo"}, Case{"pixel-defendguin.png", "logo"},
                                           Case{"screenshot-gtkatlantic.png", "office"}, Case{"band-aqua.jpg", "band"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = std::string(info.param.art) + "_" + info.param.kind;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
