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

#include <atomic>
#include <regex>
#include <set>
#include <thread>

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

ProgramResult Shell(const std::string& command, const fs::path& cwd) { return RunProgram({"sh", "-c", command}, {}, cwd); }

RgbImage LoadRgb(const std::string& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, image, error)) << error;
    return image;
}

// A fixture as a 24-bit PNG drawing.
std::string Drawing(const TempDir& dir, const std::string& art) {
    std::string png = dir / "drawing.png";
    ProgramResult r = Shell("convert " + Quote(Art(art)) + " -strip PNG24:" + Quote(png), dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    return png;
}

struct Look {
    bool fits = false;
    Likeness l;
    double worstRegion = 0;  // the eye's PSNR in the worst of eight bands of rows
    std::string how;
};

// The eye's PSNR of the worst of eight bands of rows: where a picture
// smeared one part to pay for another.
double WorstRegion(Kind kind, const RgbImage& drawing, const RgbImage& shown) {
    EyeBlur blur = EyeBlurOf(kind);
    std::vector<double> rows = RowErrors(Blurred(ToFloat(drawing.rgb), drawing.width, drawing.height, blur),
                                         Blurred(ToFloat(shown.rgb), shown.width, shown.height, blur), drawing.width,
                                         drawing.height);
    double worst = INFINITY;
    for (uint32_t r = 0; r < 8; ++r) {
        uint32_t y0 = drawing.height * r / 8, y1 = drawing.height * (r + 1) / 8;
        double e = 0;
        for (uint32_t y = y0; y < y1; ++y) e += rows[y];
        worst = std::min(worst, PsnrOf(e, 3.0 * drawing.width * (y1 - y0)));
    }
    return worst;
}

// The written files as the intro shows them, against the drawing.
Look Shown(const TempDir&, const std::string& kind, const std::string& apk, const std::string& pal,
           const RgbImage& drawing) {
    Look look;
    std::string back = apk + ".png";
    ProgramResult u = Picture({"unpack", kind, apk, pal, back});
    EXPECT_EQ(u.code, 0) << u.err;
    if (u.code != 0) return look;
    Kind k;
    KindByName(kind, k);
    look.fits = true;
    RgbImage shown = LoadRgb(back);
    look.l = CompareRgb(k, drawing, shown);
    look.worstRegion = WorstRegion(k, drawing, shown);
    return look;
}

// pack KIND DRAWING OUT.APK OUT.PAL (the band: DRAWING OFFICE.PAL OUT.APK).
ProgramResult Pack(const TempDir& dir, const std::string& kind, const std::string& png, const std::string& out,
         const std::vector<std::string>& options = {}) {
    return Picture(PackArgs(kind, png, dir / "OFFICE.PAL", out, options));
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

    ProgramResult fit = Pack(dir, c.kind, drawingPng, dir / "fit", {"--fit"});
    ASSERT_EQ(fit.code, 0) << fit.err;
    Look fitted = Shown(dir, c.kind, dir / "fit.APK", PalOf(dir, c.kind, dir / "fit"), drawing);
    ASSERT_TRUE(fitted.fits);

    // The pipelines, four at a time, each in a folder of its own.
    std::vector<Pipeline> pipelines = Pipelines(c.kind);
    std::vector<Look> looks(pipelines.size());
    std::vector<std::string> failures(pipelines.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < pipelines.size();) {
            std::string name = "p";
            name += std::to_string(i);
            fs::path sub = dir.path / name;
            fs::create_directories(sub);
            fs::create_symlink(dir.path / "drawing.png", sub / "drawing.png");
            fs::create_symlink(dir.path / "swatch.png", sub / "swatch.png");
            ProgramResult made = Shell(pipelines[i].command, sub);
            if (made.code != 0) {
                failures[i] = pipelines[i].command + ": " + made.err;
                continue;
            }
            std::string out = (sub / "alt").string();
            if (Pack(dir, c.kind, (sub / "alt.png").string(), out).code == 0)
                looks[i] = Shown(dir, c.kind, out + ".APK", PalOf(dir, c.kind, out), drawing);
            looks[i].how = pipelines[i].how;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    Look bestEye, bestSsim;
    std::string report;
    for (size_t i = 0; i < pipelines.size(); ++i) {
        ASSERT_EQ(failures[i], "");
        const Look& look = looks[i];
        report += "  " + look.how + ": " +
                  (look.fits ? Db(look.l.eyePsnr) + " dB to the eye, SSIM " + Db(look.l.ssim) : "does not fit") + "\n";
        if (look.fits && (!bestEye.fits || look.l.eyePsnr > bestEye.l.eyePsnr)) bestEye = look;
        if (look.fits && (!bestSsim.fits || look.l.ssim > bestSsim.l.ssim)) bestSsim = look;
    }
    printf("%s (%s): --fit %s dB to the eye (PSNR %s), SSIM %s, worst eighth %s dB; best pipeline by the eye: %s, "
           "%s dB (PSNR %s), SSIM %s, worst eighth %s dB; best by SSIM: %s, %s\n%s",
           c.art, c.kind, Db(fitted.l.eyePsnr).c_str(), Db(fitted.l.psnr).c_str(), Db(fitted.l.ssim).c_str(),
           Db(fitted.worstRegion).c_str(), bestEye.how.c_str(), Db(bestEye.l.eyePsnr).c_str(),
           Db(bestEye.l.psnr).c_str(), Db(bestEye.l.ssim).c_str(), Db(bestEye.worstRegion).c_str(),
           bestSsim.how.c_str(), Db(bestSsim.l.ssim).c_str(), report.c_str());
    ASSERT_TRUE(bestEye.fits) << report;
    EXPECT_GE(fitted.l.eyePsnr, bestEye.l.eyePsnr - 0.005) << fit.err << report;
    EXPECT_GE(fitted.l.ssim, bestEye.l.ssim - kSsimMargin) << fit.err << report;
    // No part smeared to pay for another: the worst eighth of the rows looks
    // no worse than the pipeline's worst.
    EXPECT_GE(fitted.worstRegion, bestEye.worstRegion - 0.5) << fit.err << report;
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

// The figures of the tool's report line that follows `after`.
struct Reported {
    long bytes = -1, colours = -1;
    double eye = NAN, ssim = NAN;
};
Reported Parse(const std::string& text, const std::string& after) {
    Reported f;
    size_t at = text.find(after);
    if (at == std::string::npos) return f;
    std::string rest = text.substr(at);
    rest = rest.substr(0, rest.find('\n'));
    std::smatch m;
    if (std::regex_search(rest, m, std::regex(R"((\d+) packed bytes of the \d+ the intro reads, (\d+) colours, [\d.]+ dB PSNR, ([\d.]+) dB to the eye, SSIM ([\d.]+))"))) {
        f.bytes = std::stol(m[1]);
        f.colours = std::stol(m[2]);
        f.eye = std::stod(m[3]);
        f.ssim = std::stod(m[4]);
    }
    return f;
}

// A gradient whose quantized colours fit as they are: --fit spends the
// bytes left over on a picture that looks better, and --dither is honoured.
TEST(RealArtCases, GradientThatFitsAsItIsUsesTheSpareBytes) {
    TempDir dir{"gradient"};
    std::string png = Drawing(dir, "wallpaper-adwaita.jpg");
    RgbImage drawing = LoadRgb(png);
    ProgramResult remap = Pack(dir, "office", png, dir / "remap", {"--remap"});
    ASSERT_EQ(remap.code, 0) << remap.err;
    Look plain = Shown(dir, "office", dir / "remap.APK", dir / "remap.PAL", drawing);
    for (std::string option : {"--fit", "--dither"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> options{"--fit"};
        if (option == "--dither") options.push_back("--dither");
        ProgramResult fit = Pack(dir, "office", png, dir / "fit", options);
        ASSERT_EQ(fit.code, 0) << fit.err;
        EXPECT_EQ(fit.err.find("fits as it is"), std::string::npos) << fit.err;
        Look fitted = Shown(dir, "office", dir / "fit.APK", dir / "fit.PAL", drawing);
        EXPECT_GT(fitted.l.eyePsnr, plain.l.eyePsnr + 1.0) << fit.err;
        EXPECT_GT(SlurpBytes(dir / "fit.APK").size(), SlurpBytes(dir / "remap.APK").size() + 5000) << fit.err;
        if (option == "--dither") {
            // every strip of the written picture is a dithered one
            std::smatch m;
            std::string how = fit.err.substr(fit.err.find("the fit's picture: "));
            how = how.substr(0, how.find('\n'));
            bool simple = fit.err.find("the simple way's picture") != std::string::npos;
            EXPECT_TRUE(simple ? how.find("dithered") != std::string::npos
                               : how.find("nearest") == std::string::npos && how.find("search") == std::string::npos)
                << fit.err;
        }
    }
}

// --dither that cannot be honoured is an error that says why; nothing is written.
TEST(RealArtCases, DitherThatCannotBeHonouredIsRefused) {
    TempDir dir{"dither"};
    RgbImage noise;
    noise.width = 320, noise.height = 200;
    noise.rgb.resize(320 * 200 * 3);
    uint32_t x = 1;
    for (uint8_t& v : noise.rgb) v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    std::string error;
    ASSERT_TRUE(WritePng(dir / "noise.png", noise, error)) << error;
    ProgramResult r = Pack(dir, "logo", dir / "noise.png", dir / "X", {"--fit", "--dither"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("no dithered picture of it packs into the 8751 bytes the intro reads"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("without --dither"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "X.APK"));
    EXPECT_FALSE(fs::exists(dir / "X.PAL"));
    // without --dither it fits
    EXPECT_EQ(Pack(dir, "logo", dir / "noise.png", dir / "X", {"--fit"}).code, 0);
}

// A pixel-art logo of 16 colours that packs too large: the colours reported
// are the colours the written picture shows.
TEST(RealArtCases, PixelArtLogoColoursAreTheColoursShown) {
    TempDir dir{"colours"};
    ProgramResult made = Shell("convert " + Quote(Art("pixel-pingus.png")) + " +dither -colors 16 PNG24:logo.png", dir.path);
    ASSERT_EQ(made.code, 0) << made.err;
    RgbImage drawing = LoadRgb(dir / "logo.png");
    ProgramResult r = Pack(dir, "logo", dir / "logo.png", dir / "fit", {"--fit"});
    ASSERT_EQ(r.code, 0) << r.err;
    Reported written = Parse(r.err, "fitted: ");
    ASSERT_GT(written.colours, 0) << r.err;
    ProgramResult u = Picture({"unpack", "logo", dir / "fit.APK", dir / "fit.PAL", dir / "back.png"});
    ASSERT_EQ(u.code, 0) << u.err;
    RgbImage shown = LoadRgb(dir / "back.png");
    std::set<uint32_t> colours;
    for (size_t i = 0; i < shown.rgb.size(); i += 3)
        colours.insert(uint32_t(shown.rgb[i]) << 16 | shown.rgb[i + 1] << 8 | shown.rgb[i + 2]);
    EXPECT_EQ(long(colours.size()), written.colours) << r.err;
    EXPECT_LE(written.colours, 16) << r.err;
}

// A band whose colours the office scene lacks: alone it is warned about,
// with the figure; packed with the office, the colours are chosen for both
// and the band looks far better while the office keeps most of its looks.
TEST(RealArtCases, BandWithColoursTheOfficeLacks) {
    TempDir dir{"band"};
    std::string office = Drawing(dir, "texture-wood.jpg");
    fs::rename(office, dir / "office.png");
    std::string band = Drawing(dir, "band-aqua.jpg");
    fs::rename(band, dir / "band.png");
    RgbImage officeDrawing = LoadRgb(dir / "office.png"), bandDrawing = LoadRgb(dir / "band.png");

    ProgramResult alone = Picture({"pack", "office", dir / "office.png", dir / "OFFICE.APK", dir / "OFFICE.PAL", "--fit"});
    ASSERT_EQ(alone.code, 0) << alone.err;
    ProgramResult bandAlone = Pack(dir, "band", dir / "band.png", dir / "alone", {"--fit"});
    ASSERT_EQ(bandAlone.code, 0) << bandAlone.err;
    EXPECT_NE(bandAlone.err.find("16 colours of its own would give"), std::string::npos) << bandAlone.err;
    Look officeAlone = Shown(dir, "office", dir / "OFFICE.APK", dir / "OFFICE.PAL", officeDrawing);
    Look bandInOffice = Shown(dir, "band", dir / "alone.APK", dir / "OFFICE.PAL", bandDrawing);

    ProgramResult both = Picture({"pack", "office", dir / "office.png", dir / "BOTH.APK", dir / "BOTH.PAL", "--fit", "--band",
                        dir / "band.png", dir / "BAND.APK"});
    ASSERT_EQ(both.code, 0) << both.err;
    Look officeBoth = Shown(dir, "office", dir / "BOTH.APK", dir / "BOTH.PAL", officeDrawing);
    Look bandBoth = Shown(dir, "band", dir / "BAND.APK", dir / "BOTH.PAL", bandDrawing);
    printf("office alone %.2f dB, band in its colours %.2f dB; together: office %.2f dB, band %.2f dB\n",
           officeAlone.l.eyePsnr, bandInOffice.l.eyePsnr, officeBoth.l.eyePsnr, bandBoth.l.eyePsnr);
    EXPECT_GT(bandBoth.l.eyePsnr, bandInOffice.l.eyePsnr + 3.0) << both.err;
    EXPECT_GT(officeBoth.l.eyePsnr + bandBoth.l.eyePsnr, officeAlone.l.eyePsnr + bandInOffice.l.eyePsnr) << both.err;
    // what is written fits the intro, and the report names both
    EXPECT_NE(both.err.find("band.png: in the office's colours: "), std::string::npos) << both.err;
    for (const char* apk : {"BOTH.APK", "BAND.APK"}) {
        ProgramResult info = Picture({"info", dir / apk, "--kind", std::string(apk) == "BAND.APK" ? "band" : "office"});
        EXPECT_EQ(info.code, 0) << info.out;
    }
}

// An office drawing of four flat colours leaves twelve colour numbers unused:
// packed with a band of colours it lacks, those numbers carry the band's own
// colours.  The office is plain pack's, to the byte, and the band comes near
// what sixteen colours of its own give.
TEST(RealArtCases, SpareOfficeColoursGoToTheBand) {
    TempDir dir{"spare"};
    RgbImage flat;
    flat.width = 640;
    flat.height = 480;
    flat.rgb.resize(640 * 480 * 3);
    static const uint8_t kColours[4][3] = {{200, 40, 40}, {240, 220, 60}, {30, 30, 30}, {250, 250, 250}};
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            std::copy(kColours[(x / 160 + y / 120) % 4], kColours[(x / 160 + y / 120) % 4] + 3,
                      flat.rgb.begin() + (size_t(y) * 640 + x) * 3);
    std::string error;
    ASSERT_TRUE(WritePng(dir / "office.png", flat, error)) << error;
    std::string band = Drawing(dir, "band-aqua.jpg");
    fs::rename(band, dir / "band.png");
    RgbImage bandDrawing = LoadRgb(dir / "band.png");

    ASSERT_EQ(Picture({"pack", "office", dir / "office.png", dir / "PLAIN.APK", dir / "PLAIN.PAL"}).code, 0);
    ProgramResult both = Picture({"pack", "office", dir / "office.png", dir / "BOTH.APK", dir / "BOTH.PAL", "--fit", "--band",
                        dir / "band.png", dir / "BAND.APK"});
    ASSERT_EQ(both.code, 0) << both.err;
    EXPECT_TRUE(Slurp(dir / "BOTH.APK") == Slurp(dir / "PLAIN.APK")) << "the office is not plain pack's";
    EXPECT_NE(both.err.find("12 colour numbers the office leaves unused take the band's colours"),
              std::string::npos) << both.err;
    EXPECT_EQ(Shown(dir, "office", dir / "BOTH.APK", dir / "BOTH.PAL", flat).l.psnr,
              Shown(dir, "office", dir / "PLAIN.APK", dir / "PLAIN.PAL", flat).l.psnr);
    // The band alone in the office's four colours, as before: far below.
    ASSERT_EQ(Picture(PackArgs("band", dir / "band.png", dir / "PLAIN.PAL", dir / "FOUR", {"--fit"})).code, 0);
    Look four = Shown(dir, "band", dir / "FOUR.APK", dir / "PLAIN.PAL", bandDrawing);
    Look bandBoth = Shown(dir, "band", dir / "BAND.APK", dir / "BOTH.PAL", bandDrawing);
    printf("band in the office's four colours %.2f dB, with the spare numbers %.2f dB\n", four.l.eyePsnr,
           bandBoth.l.eyePsnr);
    EXPECT_GT(bandBoth.l.eyePsnr, four.l.eyePsnr + 10.0) << both.err;
    EXPECT_EQ(both.err.find("warning"), std::string::npos) << both.err;
}

}  // namespace
