// picture show and the fit of the office scene with the band: the rule that
// chooses between the pair fitted together and the office fitted alone (with
// the band in its colours), held on pixel-art offices whose band is made of
// the same tiles; the five files the command writes, which run the intro;
// and its refusals, which leave DATA-DIR as it was.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <set>

#include "run.h"
#include "tools/picture/fit.h"
#include "tools/picture/judge.h"

namespace {

// A pixel-art office scene and a title band laid from one set of 16 x 16
// tiles: `hues` ramps of three shades, each tile one ramp drawn as a block
// with an edge, a checked floor or planks, with a few specks.  Too many
// packed bytes for the intro as it is, in 15 colours or fewer.
struct TiledArt {
    RgbImage office, band;
};

TiledArt Tiles(uint32_t seed, uint32_t hues = 5, uint32_t tileCount = 20) {
    uint32_t state = seed;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<uint8_t> colours(9 * hues);
    for (uint32_t h = 0; h < hues; ++h) {
        uint8_t rgb[3] = {uint8_t(next()), uint8_t(next()), uint8_t(next())};
        for (uint32_t shade = 0; shade < 3; ++shade)
            for (int k = 0; k < 3; ++k)
                colours[3 * (3 * h + shade) + k] = uint8_t(std::min(255.0, rgb[k] * (0.45 + 0.3 * shade)));
    }
    std::vector<uint8_t> tiles(size_t(tileCount) * 256);
    for (uint32_t t = 0; t < tileCount; ++t) {
        uint32_t hue = next() % hues, style = next() % 3;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                uint32_t shade = 1;
                if (style == 0) shade = x == 0 || y == 0 ? 0 : x == 15 || y == 15 ? 2 : 1;
                if (style == 1) shade = (x / 4 + y / 4) % 2 ? 0 : 2;
                if (style == 2) shade = y % 8 == 0 ? 0 : 1;
                if (next() % 10 == 0) shade = next() % 3;
                tiles[t * 256 + y * 16 + x] = uint8_t(3 * hue + shade);
            }
    }
    auto lay = [&](uint32_t height) {
        RgbImage image;
        image.width = 640, image.height = height;
        image.rgb.resize(size_t(640) * height * 3);
        std::vector<uint32_t> map(40 * ((height + 15) / 16));
        for (uint32_t& m : map) m = next() % tileCount;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < 640; ++x) {
                uint8_t c = tiles[map[(y / 16) * 40 + x / 16] * 256 + (y % 16) * 16 + x % 16];
                std::copy_n(&colours[3 * c], 3, &image.rgb[3 * (size_t(y) * 640 + x)]);
            }
        return image;
    };
    TiledArt art;
    art.office = lay(480);
    art.band = lay(82);
    return art;
}

FitSettings Quick() {
    FitSettings s;
    s.rounds = 0;
    s.kmeans = 4;
    s.steps = 6;
    return s;
}

Likeness Eye(double eyePsnr) {
    Likeness l;
    l.eyePsnr = eyePsnr;
    l.eyeError = std::isinf(eyePsnr) ? 0.0 : pow(10.0, -eyePsnr / 10);  // falls as the PSNR rises
    return l;
}

ShowScreens Screens(double office, double final) { return {Eye(office), Eye(final)}; }

// The pair fitted together is taken only when its final screen looks better
// and its office screen loses no more dB than the final screen gains.
TEST(PairRule, TogetherOnlyWhenTheFinalScreenIsBetter) {
    struct Case {
        const char* what;
        ShowScreens together, alone;
        bool taken;
    } cases[] = {
        {"both better", Screens(30, 30), Screens(29, 29), true},
        {"final much better, office a little worse", Screens(29.5, 40), Screens(30, 21), true},
        {"office loses what the final screen gains", Screens(28, 32), Screens(30, 30), true},
        {"office loses more than the final screen gains", Screens(27.9, 32), Screens(30, 30), false},
        {"the same on both: the office alone", Screens(30, 30), Screens(30, 30), false},
        {"office better, final worse", Screens(35, 29.9), Screens(30, 30), false},
        {"worse on both", Screens(29, 29), Screens(30, 30), false},
        {"the final screen exact", Screens(29, INFINITY), Screens(30, 30), true},
        {"the office exact alone, not together", Screens(40, 40), Screens(INFINITY, 30), false},
    };
    for (const Case& c : cases) EXPECT_EQ(TakeTogether(c.together, c.alone), c.taken) << c.what;
}

// Pixel-art offices with a band of the same tiles: the pair written is never
// worse on both screens than the office fitted alone with the band in its
// colours (made here as pack makes it: pack office --fit, then pack band
// --fit into its palette), and the figures reported are the pictures'.
TEST(PairRule, PixelArtOfficeAndBandNeverWorseOnBothScreens) {
    std::set<bool> taken;
    // 3: fitted together, both screens come out worse (the office alone is
    // taken); 8: fitted together, both look better.
    for (uint32_t seed : {3u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TiledArt art = Tiles(seed);
        FitSettings quick = Quick();
        std::string error;

        FitOutcome officeAlone, bandAlone;
        ASSERT_TRUE(FitDrawing(Kind::Office, art.office, {}, quick, officeAlone, error)) << error;
        Fitted office = officeAlone.Written();
        office.palette = WithBandColours(office.palette, office.pixels, art.band, quick);
        ASSERT_TRUE(FitDrawing(Kind::Band, art.band, office.palette, quick, bandAlone, error)) << error;
        ShowScreens alone = JudgeScreens(art.office, art.band, office, bandAlone.Written());

        FitOutcome officeFit, bandFit;
        PairChoice choice;
        ASSERT_TRUE(FitOfficeAndBand(art.office, art.band, quick, officeFit, bandFit, error, &choice)) << error;
        ASSERT_TRUE(choice.aloneFound && choice.togetherFound);
        EXPECT_NEAR(choice.alone.final.eyePsnr, alone.final.eyePsnr, 1e-9);
        EXPECT_NEAR(choice.alone.office.eyePsnr, alone.office.eyePsnr, 1e-9);

        const Fitted& o = officeFit.Written();
        const Fitted& b = bandFit.Written();
        EXPECT_EQ(b.palette, o.palette);
        EXPECT_LE(o.codes.size(), PackedLimit(Kind::Office));
        EXPECT_LE(b.codes.size(), PackedLimit(Kind::Band));
        ShowScreens written = JudgeScreens(art.office, art.band, o, b);
        const ShowScreens& reported = choice.together ? choice.joint : choice.alone;
        EXPECT_NEAR(written.final.eyePsnr, reported.final.eyePsnr, 1e-9);
        EXPECT_NEAR(written.office.eyePsnr, reported.office.eyePsnr, 1e-9);

        EXPECT_LE(written.final.eyeError, alone.final.eyeError);
        EXPECT_GE(written.office.eyePsnr + written.final.eyePsnr, alone.office.eyePsnr + alone.final.eyePsnr - 1e-9);
        EXPECT_EQ(choice.together, TakeTogether(choice.joint, choice.alone));
        std::string line = DescribeChoice(choice);
        EXPECT_EQ(line.rfind("the office and band fitted together (", 0) == 0, choice.together) << line;
        taken.insert(choice.together);
    }
    // The offices above are chosen so that each pair is taken at least once.
    EXPECT_EQ(taken.size(), 2u) << "the fixtures no longer exercise both pairs: choose other seeds";
}

class ShowTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Picture({"art", dir.path.string()}).code, 0);
        fs::create_directories(dir.path / "painted");
        ASSERT_EQ(Picture({"art", (dir.path / "painted").string(), "--painted"}).code, 0);
        fs::create_directories(product / "DATA");
    }
    ProgramResult Show(const std::string& logo, const std::string& office, const std::string& band,
             const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"show", (product / "DATA").string(), "--logo", logo, "--office", office, "--band", band};
        args.insert(args.end(), options.begin(), options.end());
        return Picture(args);
    }
    // The intro run on the product folder: its exit code, its final screen.
    ProgramResult Intro() {
        return RunProgram({INTRO_PROGRAM}, {{"PCM_CLOCK", "virtual"}, {"PCM_SCREENS", dir / "screens"}}, product);
    }
    TempDir dir{"show"};
    fs::path product = dir.path / "product";
};

// The sample's files unpacked to PNG give the same files again, byte for
// byte (each fits as it is, the band in the office's colours, one of which
// only the band shows); painted drawings are fitted, the pair's choice is
// reported, and the intro shows the five files with exit code 0, its final
// screen the office with the band over rows 372 to 453.
TEST_F(ShowTool, WritesTheFiveFilesTheIntroShows) {
    const std::string samples = SOURCE_DIR "/samples/DATA/";
    ASSERT_EQ(Picture({"unpack", "logo", samples + "TALVIREN.APK", samples + "TALVIREN.PAL", dir / "s-logo.png"}).code, 0);
    ASSERT_EQ(Picture({"unpack", "office", samples + "OFFICE.APK", samples + "OFFICE.PAL", dir / "s-office.png"}).code, 0);
    ASSERT_EQ(Picture({"unpack", "band", samples + "KESTRANO.APK", samples + "OFFICE.PAL", dir / "s-band.png"}).code, 0);
    ProgramResult r = Show(dir / "s-logo.png", dir / "s-office.png", dir / "s-band.png");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("s-band.png: in the office's colours as it is: "), std::string::npos) << r.err;
    for (int i = 0; i < kIntroFiles; ++i)
        EXPECT_EQ(SlurpBytes(product / "DATA" / kIntroFile[i].name),
                  SlurpBytes(fs::path(SOURCE_DIR) / "samples/DATA" / kIntroFile[i].name))
            << kIntroFile[i].name;
    ProgramResult intro = Intro();
    EXPECT_EQ(intro.code, 0) << intro.err;

    std::string painted = (dir.path / "painted").string();
    r = Show(painted + "/logo.png", painted + "/office.png", painted + "/band.png");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("logo.png: fitted: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("office.png: fitted: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the office scene and the band: the office "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("office screen "), std::string::npos) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(product / "DATA")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"TALVIREN.APK", "TALVIREN.PAL", "OFFICE.APK", "OFFICE.PAL", "KESTRANO.APK"}));
    for (int i = 0; i < kIntroFiles; ++i)
        EXPECT_EQ(JudgeIntroFile(i, SlurpBytes(product / "DATA" / kIntroFile[i].name)), std::vector<std::string>{})
            << kIntroFile[i].name;

    ASSERT_EQ(Picture({"unpack", "office", (product / "DATA/OFFICE.APK").string(), (product / "DATA/OFFICE.PAL").string(),
                       dir / "office-back.png"}).code, 0);
    ASSERT_EQ(Picture({"unpack", "band", (product / "DATA/KESTRANO.APK").string(), (product / "DATA/OFFICE.PAL").string(),
                       dir / "band-back.png"}).code, 0);
    intro = Intro();
    ASSERT_EQ(intro.code, 0) << intro.err;
    RgbImage office, band, final;
    std::string error;
    ASSERT_TRUE(ReadPng(dir / "office-back.png", office, error)) << error;
    ASSERT_TRUE(ReadPng(dir / "band-back.png", band, error)) << error;
    ASSERT_TRUE(ReadPng(dir / "screens/final.png", final, error)) << error;
    ASSERT_EQ(final.rgb.size(), office.rgb.size());
    Bytes want = office.rgb;
    std::copy(band.rgb.begin(), band.rgb.end(), want.begin() + kBandTop * 640 * 3);
    EXPECT_TRUE(final.rgb == want);
}

// Each refusal names what is wrong and leaves DATA-DIR as it was: the files
// there unchanged, nothing added.
TEST_F(ShowTool, RefusalsLeaveTheDataAsItWas) {
    fs::path data = product / "DATA";
    for (int i = 0; i < kIntroFiles; ++i)
        fs::copy_file(fs::path(SOURCE_DIR) / "samples/DATA" / kIntroFile[i].name, data / kIntroFile[i].name);
    Spit(dir / "not-a-picture.png", Bytes{'n', 'o', 't'});
    Spit(dir / "plain-file", Bytes{1});
    std::string logo = dir / "logo.png", office = dir / "office.png", band = dir / "band.png";
    std::string paintedBand = (dir.path / "painted" / "band.png").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
        std::string clash = "";  // a file put beside the five for this case
    } cases[] = {
        {{"--logo", logo, "--office", dir / "missing.png", "--band", band}, 1, "missing.png"},
        {{"--logo", logo, "--office", office, "--band", dir / "not-a-picture.png"}, 1, "not-a-picture.png"},
        {{"--logo", logo, "--office", office, "--band", paintedBand, "--border", "#000080"}, 2,
         "--border goes with --resize contain"},
        {{"--logo", logo, "--office", office, "--band", band, "--resize", "stretch"}, 2, "--resize stretch"},
        {{"--logo", (data / "OFFICE.PAL").string(), "--office", office, "--band", band}, 2, "is one of the files show writes"},
        {{"--logo", logo, "--office", office, "--band", band}, 1, "in other letters", "kestrano.apk"},
        {{"--logo", logo, "--office", office}, 2, "--band"},
    };
    std::map<std::string, Bytes> before;
    for (const auto& e : fs::directory_iterator(data)) before[e.path().filename().string()] = SlurpBytes(e.path());
    for (const Case& c : cases) {
        if (!c.clash.empty()) Spit(data / c.clash, Bytes{0});
        std::vector<std::string> args{"show", data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = Picture(args);
        if (!c.clash.empty()) fs::remove(data / c.clash);
        EXPECT_EQ(r.code, c.code) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        std::map<std::string, Bytes> after;
        for (const auto& e : fs::directory_iterator(data)) after[e.path().filename().string()] = SlurpBytes(e.path());
        EXPECT_TRUE(after == before) << c.says;
    }
    // A file of the five that is read-only stays as it is, and so do the others.
    fs::permissions(data / "OFFICE.PAL", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ProgramResult readOnly = Picture({"show", data.string() + "/", "--logo", logo, "--office", office, "--band", band});
    EXPECT_EQ(readOnly.code, 1) << readOnly.err;
    EXPECT_NE(readOnly.err.find((data / "OFFICE.PAL").string() + " is read-only"), std::string::npos) << readOnly.err;
    fs::permissions(data / "OFFICE.PAL", fs::perms::owner_write, fs::perm_options::add);
    // DATA-DIR itself missing or not a directory.
    for (const std::string& where : {dir / "nowhere", dir / "plain-file"}) {
        ProgramResult r = Picture({"show", where, "--logo", logo, "--office", office, "--band", band});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    }
    // One of the five cannot be replaced (a directory of its name): the
    // others are not written either, and no temporary file is left.
    fs::remove(data / "KESTRANO.APK");
    fs::create_directory(data / "KESTRANO.APK");
    before.erase("KESTRANO.APK");
    ProgramResult r = Picture({"show", data.string(), "--logo", logo, "--office", office, "--band", band});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("KESTRANO.APK"), std::string::npos) << r.err;
    std::map<std::string, Bytes> after;
    for (const auto& e : fs::directory_iterator(data))
        if (e.is_regular_file()) after[e.path().filename().string()] = SlurpBytes(e.path());
    EXPECT_TRUE(after == before);
}

}  // namespace
