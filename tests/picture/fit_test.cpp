// pack --fit: photo-like drawings of every kind packed within the intro's
// limits, the written files against what the tool reported, the search
// against the simple way of fewer colours and wider pixels in the same run,
// and drawings that fit as they are left as plain pack makes them.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <regex>
#include <set>

#include "run.h"
#include "tools/picture/fit.h"
#include "tools/picture/judge.h"

namespace {

void PutPng(const std::string& path, const RgbImage& image) {
    std::string error;
    ASSERT_TRUE(WritePng(path, image, error)) << error;
}

RgbImage Noise(Kind kind, uint32_t seed) {
    const KindInfo& k = Info(kind);
    RgbImage image;
    image.width = k.width;
    image.height = k.height;
    image.rgb.resize(size_t(k.width) * k.height * 3);
    std::mt19937 rng(seed);
    for (uint8_t& v : image.rgb) v = uint8_t(rng());
    return image;
}

// The office palette the band is fitted into: the office scene's colours as
// the quantizer chose them for a painted office.
Bytes OfficePalette() {
    Bytes pixels, palette;
    std::string error;
    EXPECT_TRUE(Quantize(PaintedImage(Kind::Office, 5), 16, false, pixels, palette, error)) << error;
    return palette;
}

// What the codes give, as the intro reads them.
Bytes Decode(const Bytes& codes, Kind kind) {
    Decoded d = DecodeCodes(codes.data(), codes.size(), Info(kind).decoded);
    EXPECT_EQ(d.firstPastEnd, -1);
    EXPECT_EQ(d.produced, Info(kind).decoded);
    return d.bytes;
}

void ExpectFitted(Kind kind, const RgbImage& image, const Fitted& f, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(f.found);
    EXPECT_LE(f.codes.size(), PackedLimit(kind));
    EXPECT_EQ(Decode(f.codes, kind), KindContent(kind, f.pixels));
    EXPECT_EQ(f.palette.size(), 3u * Info(kind).colours);
    EXPECT_NEAR(f.psnr, Psnr(image, SquaredError(image, f.pixels, f.palette)), 1e-9);
}

// The eye's measure credits a dither finer than its blur and punishes a
// smear of detail wider than it, where plain PSNR tells them apart less or
// not at all; SSIM is 1 for the drawing itself.
TEST(Eye, CreditsDitheringAndPunishesSmearing) {
    const uint32_t w = 64, h = 48;
    auto picture = [&](auto colour) {
        RgbImage image;
        image.width = w, image.height = h;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) image.rgb.push_back(uint8_t(colour(x, y)));
        return image;
    };
    RgbImage grey = picture([](uint32_t, uint32_t) { return 128; });
    RgbImage checker = picture([](uint32_t x, uint32_t y) { return (x + y) % 2 ? 255 : 0; });
    RgbImage white = picture([](uint32_t, uint32_t) { return 255; });
    Likeness dithered = CompareRgb(Kind::Office, grey, checker), flat = CompareRgb(Kind::Office, grey, white);
    EXPECT_NEAR(dithered.psnr, flat.psnr, 0.1);
    EXPECT_GT(dithered.eyePsnr, flat.eyePsnr + 20);

    RgbImage stripes = picture([](uint32_t x, uint32_t) { return x / 4 % 2 ? 255 : 0; });
    RgbImage smeared = picture([](uint32_t, uint32_t) { return 128; });
    Likeness smear = CompareRgb(Kind::Office, stripes, smeared);
    EXPECT_LT(smear.eyePsnr, 12);
    EXPECT_LT(smear.ssim, 0.1);
    Likeness same = CompareRgb(Kind::Office, stripes, stripes);
    EXPECT_TRUE(std::isinf(same.psnr) && std::isinf(same.eyePsnr));
    EXPECT_NEAR(same.ssim, 1.0, 1e-6);
    // The logo's pixels are larger on the screen: the same dither is blurred less.
    EXPECT_LT(CompareRgb(Kind::Logo, grey, checker).eyePsnr, dithered.eyePsnr);
}

// Few bisection steps and one refinement: the real sizes, quickly.
TEST(Fit, EveryKindFitsAndBeatsTheSimpleWay) {
    Bytes office = OfficePalette();
    struct Case {
        Kind kind;
        const char* what;
        RgbImage image;
    } cases[] = {
        {Kind::Logo, "painted logo", PaintedImage(Kind::Logo, 3)},
        {Kind::Logo, "noise logo", Noise(Kind::Logo, 1)},
        {Kind::Office, "painted office", PaintedImage(Kind::Office, 3)},
        {Kind::Band, "painted band", PaintedImage(Kind::Band, 3)},
    };
    for (const Case& c : cases) {
        FitOutcome o;
        std::string error;
        FitSettings quick;
        quick.rounds = 0;
        quick.kmeans = 4;
        quick.steps = 6;
        ASSERT_TRUE(FitDrawing(c.kind, c.image, office, quick, o, error)) << c.what << ": " << error;
        ExpectFitted(c.kind, c.image, o.search, c.what);
        if (c.kind == Kind::Band) {
            EXPECT_EQ(o.search.palette, office);
            // A band always fits in bytes: it looks at least as good as its nearest colours.
            Bytes nearest;
            RemapNearest(c.image, office, 16, false, nearest);
            EXPECT_LE(o.Written().look.eyeError, Compare(Kind::Band, c.image, nearest, office).eyeError) << c.what;
        }
        if (o.simple.found) {
            ExpectFitted(c.kind, c.image, o.simple, c.what + std::string(", the simple way"));
            EXPECT_GE(o.Written().look.eyePsnr, o.simple.look.eyePsnr) << c.what;
        }
        // The painted drawings: the search itself looks better than the grid.
        if (std::string(c.what).find("painted") == 0 && c.kind != Kind::Band) {
            EXPECT_GT(o.search.look.eyePsnr, o.simple.look.eyePsnr + 0.3) << c.what;
        }
        EXPECT_FALSE(o.simpleWritten && o.simple.look.eyeError > o.search.look.eyeError &&
                     o.search.look.ssim >= o.simple.look.ssim)
            << c.what;
    }
}

// The figures of one line of the tool's report.
struct Figures {
    long bytes = -1, colours = -1;
    double db = NAN, eye = NAN, ssim = NAN;
};

Figures Parse(const std::string& text, const std::string& after) {
    Figures f;
    size_t at = text.find(after);
    if (at == std::string::npos) return f;
    std::smatch m;
    std::string rest = text.substr(at);
    rest = rest.substr(0, rest.find('\n'));
    if (std::regex_search(rest, m, std::regex(R"((\d+) packed bytes of the \d+ the intro reads, (\d+) colours, ([\d.]+) dB PSNR, ([\d.]+) dB to the eye, SSIM ([\d.]+))"))) {
        f.bytes = std::stol(m[1]);
        f.colours = std::stol(m[2]);
        f.db = std::stod(m[3]);
        f.eye = std::stod(m[4]);
        f.ssim = std::stod(m[5]);
    }
    return f;
}

class FitTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Picture({"art", dir.path.string()}).code, 0);
        fs::create_directories(dir.path / "painted");
        ASSERT_EQ(Picture({"art", (dir.path / "painted").string(), "--painted"}).code, 0);
        ASSERT_EQ(Picture({"pack", "office", dir / "office.png", dir / "OFFICE.APK", dir / "OFFICE.PAL"}).code, 0);
    }
    // pack KIND IN OUT... [options] into `out`, as a person runs it.
    ProgramResult Pack(const std::string& kind, const std::string& png, const std::string& out,
             const std::vector<std::string>& options) {
        return Picture(PackArgs(kind, png, dir / "OFFICE.PAL", out, options));
    }
    TempDir dir{"fit"};
};

// The painted drawings do not fit as they are; with --fit they do, the files
// unpack to the pixels whose bytes, colours and closeness were reported, and
// the report's simple way is no closer.
TEST_F(FitTool, PaintedDrawingsFitAsReported) {
    for (std::string kind : {"logo", "office", "band"}) {
        SCOPED_TRACE(kind);
        Kind k;
        ASSERT_TRUE(KindByName(kind, k));
        std::string png = (dir.path / "painted" / (kind + ".png")).string();
        std::string out = dir / ("fit-" + kind);
        ProgramResult plain = Pack(kind, png, dir / "plain", {"--remap"});
        ProgramResult r = Pack(kind, png, out, {"--fit"});
        ASSERT_EQ(r.code, 0) << r.err;
        Bytes file = SlurpBytes(out + ".APK");
        EXPECT_TRUE(JudgePacked(kind == "logo" ? "TALVIREN.APK" : "", file, kind).Fits());
        // The band always fits in bytes, yet loses colours: it is fitted too.
        EXPECT_EQ(plain.code, k == Kind::Band ? 0 : 1) << plain.err;
        EXPECT_NE(r.err.find("bytes without --fit; fitted: "), std::string::npos) << r.err;
        Figures written = Parse(r.err, "fitted: ");
        if (r.err.find("the simple way's picture") == std::string::npos) {
            Figures simple = Parse(r.err, "the simple way (");
            ASSERT_GT(simple.bytes, 0) << r.err;
            EXPECT_LE(simple.bytes, long(PackedLimit(k)));
            EXPECT_GT(written.eye, simple.eye) << r.err;
        }
        ASSERT_GT(written.bytes, 0) << r.err;
        EXPECT_EQ(written.bytes, long(file[0] | file[1] << 8 | file[2] << 16));
        EXPECT_LE(written.bytes, long(PackedLimit(k)));
        // Unpacked by the tool: the closeness and colours it reported.
        std::string back = dir / ("back-" + kind + ".png");
        std::string pal = k == Kind::Band ? dir / "OFFICE.PAL" : out + ".PAL";
        ProgramResult u = Picture({"unpack", kind, out + ".APK", pal, back});
        ASSERT_EQ(u.code, 0) << u.err;
        EXPECT_EQ(u.err, "");
        RgbImage drawing, shown;
        std::string error;
        ASSERT_TRUE(ReadPng(png, drawing, error)) << error;
        ASSERT_TRUE(ReadPng(back, shown, error)) << error;
        double se = 0;
        for (size_t i = 0; i < drawing.rgb.size(); ++i) {
            double d = double(drawing.rgb[i]) - shown.rgb[i];
            se += d * d;
        }
        EXPECT_NEAR(Psnr(drawing, se), written.db, 0.006);
        Likeness look = CompareRgb(k, drawing, shown);
        EXPECT_NEAR(look.eyePsnr, written.eye, 0.006);
        EXPECT_NEAR(look.ssim, written.ssim, 0.00006);
        // The colours reported are the colours shown.
        std::set<uint32_t> colours;
        for (size_t i = 0; i < shown.rgb.size(); i += 3)
            colours.insert(uint32_t(shown.rgb[i]) << 16 | shown.rgb[i + 1] << 8 | shown.rgb[i + 2]);
        EXPECT_EQ(long(colours.size()), written.colours);
    }
}

// A drawing that fits as it is: --fit writes what pack writes without it
// (with --remap where it has too many colours), byte for byte.
TEST_F(FitTool, DrawingsThatFitAreLeftAsPackMakesThem) {
    // Many colours, but one per row: --remap's picture fits.
    RgbImage rows;
    rows.width = 320, rows.height = 200;
    rows.rgb.resize(320 * 200 * 3);
    for (size_t i = 0; i < rows.rgb.size(); ++i) rows.rgb[i] = uint8_t((i / 3 / 320) * (1 + i % 3) + i % 3 * 40);
    PutPng(dir / "rows.png", rows);
    struct Case {
        std::string kind, png;
        std::vector<std::string> plain;
    } cases[] = {
        {"logo", dir / "logo.png", {}},
        {"office", dir / "office.png", {}},
        {"band", dir / "band.png", {}},
        {"logo", dir / "rows.png", {"--remap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        ASSERT_EQ(Pack(c.kind, c.png, dir / "plain", c.plain).code, 0);
        ProgramResult r = Pack(c.kind, c.png, dir / "fit", {"--fit"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("fits as it is: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("fitted"), std::string::npos) << r.err;
        EXPECT_EQ(SlurpBytes(dir / "fit.APK"), SlurpBytes(dir / "plain.APK"));
        if (c.kind != "band") {
            EXPECT_EQ(SlurpBytes(dir / "fit.PAL"), SlurpBytes(dir / "plain.PAL"));
        }
    }
    EXPECT_EQ(SlurpBytes(dir / "fit.APK").size(), kLogoFileBytes);
}

// pack office --fit --band: both pictures fit the intro and its final
// screen is the office scene with the band at rows 372 to 453, as unpack
// shows them.
TEST_F(FitTool, OfficeAndBandTogetherAreTheIntroFinalScreen) {
    std::string painted = (dir.path / "painted").string();
    fs::path show = dir.path / "show";
    fs::create_directories(show);
    fs::copy(SOURCE_DIR "/samples/DATA", show / "DATA");
    ProgramResult r = Picture({"pack", "office", painted + "/office.png", (show / "DATA/OFFICE.APK").string(),
                     (show / "DATA/OFFICE.PAL").string(), "--fit", "--band", painted + "/band.png",
                     (show / "DATA/KESTRANO.APK").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("band.png: in the office's colours: "), std::string::npos) << r.err;
    ASSERT_EQ(Picture({"unpack", "office", (show / "DATA/OFFICE.APK").string(), (show / "DATA/OFFICE.PAL").string(),
                       dir / "office-back.png"})
                  .code,
              0);
    ASSERT_EQ(Picture({"unpack", "band", (show / "DATA/KESTRANO.APK").string(), (show / "DATA/OFFICE.PAL").string(),
                       dir / "band-back.png"})
                  .code,
              0);
    ProgramResult intro = RunProgram({INTRO_PROGRAM}, {{"PCM_CLOCK", "virtual"}, {"PCM_SCREENS", dir / "screens"}}, show);
    ASSERT_EQ(intro.code, 0) << intro.err;
    RgbImage office, band, final;
    std::string error;
    ASSERT_TRUE(ReadPng(dir / "office-back.png", office, error)) << error;
    ASSERT_TRUE(ReadPng(dir / "band-back.png", band, error)) << error;
    ASSERT_TRUE(ReadPng(dir / "screens/final.png", final, error)) << error;
    ASSERT_EQ(final.rgb.size(), office.rgb.size());
    Bytes want = office.rgb;
    std::copy(band.rgb.begin(), band.rgb.end(), want.begin() + 372 * 640 * 3);
    EXPECT_TRUE(final.rgb == want);
}

// The usual refusals hold with --fit, and nothing is written.
TEST_F(FitTool, BadInputIsRefusedAsWithoutFit) {
    std::string painted = (dir.path / "painted" / "logo.png").string();
    Spit(dir / "short.PAL", Bytes(47, 0));
    Spit(dir / "hot.PAL", Bytes(48, 64));
    Spit(dir / "not.png", Bytes{1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"pack", "office", painted, dir / "X.APK", dir / "X.PAL", "--fit", "--resize", "exact"}, 1, "is 320 x 200 pixels; the office scene is 640 x 480"},
        {{"pack", "logo", dir / "not.png", dir / "X.APK", dir / "X.PAL", "--fit"}, 1, "not.png"},
        {{"pack", "band", dir / "band.png", dir / "short.PAL", dir / "X.APK", "--fit"}, 1, "needs 48"},
        {{"pack", "band", dir / "band.png", dir / "hot.PAL", dir / "X.APK", "--fit"}, 1, "more than the DAC's 63"},
        {{"pack", "logo", painted, painted, dir / "X.PAL", "--fit"}, 2, "is also an input"},
        {{"pack", "logo", painted, dir / "X.APK", dir / "X.PAL", "--dither"}, 2, "--dither requires --remap or --fit"},
        {{"pack", "logo", painted, dir / "X.APK", dir / "X.PAL", "--fit", "--band", dir / "band.png", dir / "X.APK"}, 2, "--band goes with pack office --fit"},
        {{"pack", "office", dir / "office.png", dir / "X.APK", dir / "X.PAL", "--band", dir / "band.png", dir / "Y.APK"}, 2, "--band goes with pack office --fit"},
        {{"pack", "office", dir / "office.png", dir / "X.APK", dir / "X.PAL", "--fit", "--band", dir / "band.png", dir / "X.PAL"}, 2, "given twice as an output"},
        // the band's file cannot be written: the office's files are not left behind
        {{"pack", "office", dir / "office.png", dir / "X.APK", dir / "X.PAL", "--fit", "--band", dir / "band.png", dir / "no/Y.APK"}, 1, "cannot write"},
        {{"pack", "office", (dir.path / "painted" / "office.png").string(), dir / "X.APK", dir / "X.PAL", "--fit", "--band", dir / "band.png", dir / "no/Y.APK"}, 1, "cannot write"},
    };
    for (const Case& c : cases) {
        ProgramResult r = Picture(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "X.APK"));
        EXPECT_FALSE(fs::exists(dir / "X.PAL"));
    }
    ProgramResult help = Picture({"pack", "--help"});
    EXPECT_NE(help.out.find("--fit"), std::string::npos);
    EXPECT_NE(help.out.find("--band"), std::string::npos);
    EXPECT_NE(help.out.find("best-looking"), std::string::npos);
}

}  // namespace
