// Pictures as makers bring them, through pack --fit for each kind: every
// format the tool reads, colour profiles, 16-bit, grey and transparent
// pictures, any size (cover, contain with a border, exact), pixel art
// enlarged by whole pixels, the logo's tall pixels, and files that are no
// picture.  The fixtures are made here with ImageMagick and libvips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <functional>

#include "run.h"

namespace {

const char* const kKinds[] = {"logo", "office", "band"};
const uint32_t kWidth[] = {320, 640, 640}, kHeight[] = {200, 480, 82};

int Sh(const std::string& command) { return system(command.c_str()); }

RgbImage Png(const std::string& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, image, error)) << path << ": " << error;
    return image;
}

const uint8_t* At(const RgbImage& im, uint32_t x, uint32_t y) { return &im.rgb[(size_t(y) * im.width + x) * 3]; }

bool Near(const uint8_t* p, int r, int g, int b, int by) {
    return std::abs(p[0] - r) <= by && std::abs(p[1] - g) <= by && std::abs(p[2] - b) <= by;
}

std::string Rgb(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// The height and width of what differs from the top left corner's colour.
void Extent(const RgbImage& im, uint32_t& width, uint32_t& height) {
    uint32_t x0 = im.width, x1 = 0, y0 = im.height, y1 = 0;
    const uint8_t* bg = At(im, 0, 0);
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x)
            if (!Near(At(im, x, y), bg[0], bg[1], bg[2], 60))
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    width = x1 >= x0 ? x1 - x0 + 1 : 0;
    height = y1 >= y0 ? y1 - y0 + 1 : 0;
}

// Pixel art drawn in four of the sample office's colours (so that the band
// keeps them too), with lone pixels that must become whole blocks.
RgbImage PixelArt(uint32_t w, uint32_t h, const Bytes& officePal) {
    const int colours[] = {15, 8, 10, 6};  // black, white, blue, yellow
    RgbImage im;
    im.width = w;
    im.height = h;
    im.rgb.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            int c = (x / 16 + y / 8) % 3;
            if ((x * 7 + y * 13) % 97 == 0) c = 3;
            for (int k = 0; k < 3; ++k) im.rgb[(size_t(y) * w + x) * 3 + k] = Dac8(officePal[3 * colours[c] + k]);
        }
    }
    return im;
}

// A flat colour given in sRGB, stored as a JPEG in the Display P3 colour
// space with that profile embedded: right only when the profile is applied.
void P3Jpeg(const std::string& path, double r, double g, double b) {
    ASSERT_EQ(vips_init("load_test"), 0);
    VipsImage *black = nullptr, *flat = nullptr, *p3 = nullptr;
    double one[3] = {1, 1, 1}, colour[3] = {r, g, b};
    ASSERT_EQ(vips_black(&black, 400, 300, "bands", 3, nullptr), 0);
    ASSERT_EQ(vips_linear(black, &flat, one, colour, 3, "uchar", TRUE, nullptr), 0);
    flat->Type = VIPS_INTERPRETATION_sRGB;
    ASSERT_EQ(vips_icc_transform(flat, &p3, "p3", "input_profile", "srgb", nullptr), 0) << vips_error_buffer();
    ASSERT_EQ(vips_jpegsave(p3, path.c_str(), "Q", 100, nullptr), 0) << vips_error_buffer();
    double* got = nullptr;
    int n = 0;
    ASSERT_EQ(vips_getpoint(p3, &got, &n, 10, 10, nullptr), 0);
    // The stored values are well away from the colour meant.
    EXPECT_GT(std::abs(got[0] - r), 20) << "P3 red " << got[0];
    g_free(got);
    for (VipsImage* i : {p3, flat, black}) g_object_unref(i);
}

// A JPEG stored on its side (300 x 200, its left half red) with the tag
// that says to turn it a quarter clockwise: upright it is 200 x 300, red on top.
void SidewaysJpeg(const std::string& path) {
    ASSERT_EQ(vips_init("load_test"), 0);
    VipsImage *white = nullptr, *drawn = nullptr, *tagged = nullptr;
    double ink[3] = {255, 0, 0};
    ASSERT_EQ(vips_black(&drawn, 300, 200, "bands", 3, nullptr), 0);
    ASSERT_EQ(vips_linear1(drawn, &white, 1.0, 255.0, "uchar", TRUE, nullptr), 0);
    g_object_unref(drawn);
    ASSERT_EQ(vips_draw_rect(white, ink, 3, 0, 0, 150, 200, "fill", TRUE, nullptr), 0);
    ASSERT_EQ(vips_copy(white, &tagged, nullptr), 0);
    vips_image_set_int(tagged, VIPS_META_ORIENTATION, 6);
    ASSERT_EQ(vips_jpegsave(tagged, path.c_str(), "Q", 95, nullptr), 0) << vips_error_buffer();
    g_object_unref(tagged);
    g_object_unref(white);
}

class Load : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir("load");
        const TempDir& d = *dir;
        officePal = SlurpBytes(std::string(SOURCE_DIR) + "/samples/DATA/OFFICE.PAL");
        officePal.resize(48);
        std::string c = "cd " + Quote(d.path.string()) + " && convert ";
        // A wallpaper: a gradient with a red disc (what the eye goes to) on its right.
        ASSERT_EQ(Sh(c + "-size 1920x1080 gradient:'#203040-#405060' -fill red -draw 'circle 1500,540 1500,700' wall.jpg"), 0);
        ASSERT_EQ(Sh(c + "-size 64x64 xc:white -fill '#C02020' -draw 'rectangle 12,12 51,51' icon.png"), 0);
        // Two frames: red, then blue.
        ASSERT_EQ(Sh(c + "-size 100x80 xc:red -size 100x80 xc:blue -loop 0 two.gif"), 0);
        ASSERT_EQ(Sh(c + "-size 300x200 xc:white -fill '#1040C0' -draw 'rectangle 0,0 149,199' drawing.webp"), 0);
        ASSERT_EQ(Sh(c + "-size 300x200 xc:white -fill '#1040C0' -draw 'rectangle 0,0 149,199' drawing.bmp"), 0);
        ASSERT_EQ(Sh(c + "-size 300x200 xc:white -fill '#1040C0' -draw 'rectangle 0,0 149,199' drawing.tif"), 0);
        // 16 bits a channel: left half 4000h, 8000h, C000h; right half white.
        ASSERT_EQ(Sh(c + "-size 480x300 xc:'rgb(25%,50%,75%)' -fill white -draw 'rectangle 240,0 479,299' -depth 16 deep.png"), 0);
        ASSERT_EQ(Sh(c + "-size 400x250 xc:'gray(96)' -fill 'gray(200)' -draw 'rectangle 200,0 399,249' -colorspace Gray -depth 8 grey.png"), 0);
        // Left half opaque white, right half white at alpha 50%.
        ASSERT_EQ(Sh(c + "-size 200x200 xc:white -alpha set -region 100x200+100+0 -channel A -evaluate set 50% +channel alpha.png"), 0);
        // A disc drawn in square pixels, for the logo's tall pixels.
        ASSERT_EQ(Sh(c + "-size 600x600 xc:white -fill black -draw 'circle 300,300 300,50' disc.png"), 0);
        ASSERT_EQ(Sh(c + "-size 800x600 xc:white -fill black -draw 'circle 400,300 400,150' disc-4x3.png"), 0);
        ASSERT_EQ(Sh("cp " + Quote(d / "icon.png") + " " + Quote(d / "named.jpg")), 0);
        // A name vips would read as "wall.jpg" with options, were it given as a file name.
        ASSERT_EQ(Sh("cp " + Quote(d / "wall.jpg") + " " + Quote(d / "wall.jpg[shrink=8]")), 0);
        ASSERT_EQ(Sh("head -c 4000 " + Quote(d / "wall.jpg") + " > " + Quote(d / "short.jpg")), 0);
        ASSERT_EQ(Sh("head -c 100 " + Quote(d / "drawing.tif") + " > " + Quote(d / "cut.tif")), 0);
        Spit(d / "drawing.svg", [] {
            std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'>"
                            "<rect width='120' height='60' fill='white'/><rect width='60' height='60' fill='#1040C0'/></svg>";
            return Bytes(s.begin(), s.end());
        }());
        Spit(d / "notes.txt", Bytes{'a', ' ', 'l', 'i', 's', 't', '\n'});
        ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);  // nobody writes to it
        P3Jpeg(d / "profile.jpg", 30, 120, 200);
        SidewaysJpeg(d / "sideways.jpg");
        std::string error;
        ASSERT_TRUE(WritePng(d / "art-logo.png", PixelArt(160, 100, officePal), error)) << error;
        ASSERT_TRUE(WritePng(d / "art-logo-square.png", PixelArt(160, 120, officePal), error)) << error;
        ASSERT_TRUE(WritePng(d / "art-office.png", PixelArt(320, 240, officePal), error)) << error;
        ASSERT_TRUE(WritePng(d / "art-band.png", PixelArt(320, 41, officePal), error)) << error;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
    static Bytes officePal;
};
TempDir* Load::dir = nullptr;
Bytes Load::officePal;

// What the intro shows of the picture pack wrote.
using Check = std::function<void(int kind, const RgbImage& shown)>;

struct Case {
    std::string name;  // the file (with {kind} replaced by the kind's name)
    std::vector<std::string> options;
    std::string says[3];  // in the report for the logo, office, band ("" for nothing)
    Check check;
    int code = 0;
};

// The colour in the middle of the given fraction across and down.
Check ColourAt(double fx, double fy, int r, int g, int b, int by, bool band = false) {
    return [=](int kind, const RgbImage& shown) {
        if (kind == 2 && !band) return;  // the band takes the office's colours
        const uint8_t* p = At(shown, uint32_t(fx * shown.width), uint32_t(fy * shown.height));
        EXPECT_TRUE(Near(p, r, g, b, by)) << Rgb(p) << " where " << r << "," << g << "," << b << " was meant";
    };
}

Check Both(Check a, Check b) {
    return [=](int kind, const RgbImage& shown) { a(kind, shown), b(kind, shown); };
}

TEST_P(Load, PicturesAsTheyComeThroughPackFit) {
    const int kind = GetParam();
    const std::string k = kKinds[kind];
    const TempDir& d = *dir;
    Check wholeBlocks = [](int, const RgbImage& shown) {
        size_t broken = 0;
        for (uint32_t y = 0; y < shown.height; y += 2)
            for (uint32_t x = 0; x < shown.width; x += 2)
                for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}})
                    broken += memcmp(At(shown, x, y), At(shown, x + dx, y + dy), 3) != 0;
        EXPECT_EQ(broken, 0u) << "2 x 2 blocks of more than one colour";
    };
    Check redSeen = [](int kind, const RgbImage& shown) {
        if (kind == 2) return;
        size_t red = 0;
        for (size_t i = 0; i < shown.rgb.size(); i += 3) red += shown.rgb[i] > 180 && shown.rgb[i + 1] < 80;
        EXPECT_GT(red, size_t(shown.width) * shown.height / 50) << "the red disc is cut away";
    };
    const Case cases[] = {
        {"profile.jpg", {}, {"a JPEG of 400 x 300, its colour profile converted to sRGB"}, ColourAt(0.5, 0.5, 30, 120, 200, 10)},
        {"two.gif", {}, {"a GIF of 100 x 80, the first of its 2 frames"}, ColourAt(0.5, 0.5, 255, 0, 0, 40)},
        {"drawing.webp", {}, {"a WebP of 300 x 200, scaled to"}, Both(ColourAt(0.2, 0.5, 0x10, 0x40, 0xC0, 12), ColourAt(0.8, 0.5, 255, 255, 255, 4))},
        {"drawing.bmp", {}, {"a BMP of 300 x 200"}, ColourAt(0.2, 0.5, 0x10, 0x40, 0xC0, 12)},
        {"drawing.tif", {}, {"a TIFF of 300 x 200"}, ColourAt(0.2, 0.5, 0x10, 0x40, 0xC0, 12)},
        {"drawing.svg", {}, {"an SVG of 120 x 60, scaled to 480 x 200, 80 columns cut", "an SVG of 120 x 60, scaled to 960 x 480", "an SVG of 120 x 60, scaled to 640 x 320"},
         Both(ColourAt(0.1, 0.5, 0x10, 0x40, 0xC0, 12), ColourAt(0.9, 0.5, 255, 255, 255, 4))},
        {"deep.png", {}, {"a PNG of 480 x 300, scaled to"}, ColourAt(0.2, 0.5, 64, 128, 192, 8)},
        {"grey.png", {}, {"a PNG of 400 x 250, scaled to"}, Both(ColourAt(0.2, 0.5, 96, 96, 96, 4), ColourAt(0.8, 0.5, 200, 200, 200, 4))},
        {"alpha.png", {}, {"transparency dropped"}, Both(ColourAt(0.25, 0.5, 255, 255, 255, 4), ColourAt(0.75, 0.5, 128, 128, 128, 8))},
        {"wall.jpg", {}, {"a JPEG of 1920 x 1080, scaled to 427 x 200, ", "a JPEG of 1920 x 1080, scaled to 853 x 480, ", "a JPEG of 1920 x 1080, scaled to 640 x 360, "}, redSeen},
        {"icon.png", {}, {"a PNG of 64 x 64, scaled to 320 x 267, ", "a PNG of 64 x 64, scaled to 640 x 640, ", "a PNG of 64 x 64, scaled to 640 x 640, "}, ColourAt(0.5, 0.5, 0xC0, 0x20, 0x20, 24)},
        {"named.jpg", {}, {"a PNG of 64 x 64"}, nullptr},
        {"wall.jpg[shrink=8]", {}, {"a JPEG of 1920 x 1080, scaled to 427 x 200, ", "a JPEG of 1920 x 1080, scaled to 853 x 480, ", "a JPEG of 1920 x 1080, scaled to 640 x 360, "}, nullptr},
        {"sideways.jpg", {"--resize", "contain"}, {"a JPEG of 300 x 200, turned upright to 200 x 300, scaled to"},
         Both(ColourAt(0.5, 0.2, 255, 0, 0, 24), ColourAt(0.5, 0.8, 255, 255, 255, 12))},
        {"art-{kind}.png", {}, {"a PNG of 160 x 100, enlarged by 2 (whole pixels)", "a PNG of 320 x 240, enlarged by 2 (whole pixels)", "a PNG of 320 x 41, enlarged by 2 (whole pixels)"}, wholeBlocks},
        {"icon.png", {"--resize", "contain", "--border", "#0000FF"},
         {"scaled to 240 x 200, 40 columns bordered on each side in #0000FF", "scaled to 480 x 480, 80 columns bordered on each side in #0000FF", "scaled to 82 x 82, 279 columns bordered on each side in #0000FF"},
         Both(ColourAt(0.01, 0.5, 0, 0, 255, 4), ColourAt(0.5, 0.5, 0xC0, 0x20, 0x20, 12))},
        {"wall.jpg", {"--resize", "exact"}, {"wall.jpg is 1920 x 1080 pixels; the logo is 320 x 200", "wall.jpg is 1920 x 1080 pixels; the office scene is 640 x 480", "wall.jpg is 1920 x 1080 pixels; the title band is 640 x 82"}, nullptr, 1},
        {"notes.txt", {}, {"notes.txt is not a picture file that can be read (PNG, JPEG, GIF, BMP, WebP, TIFF or SVG)"}, nullptr, 1},
        {"short.jpg", {}, {"short.jpg: a JPEG file that cannot be read ("}, nullptr, 1},
        {"fifo", {}, {"fifo is not a plain file"}, nullptr, 1},
        {"cut.tif", {}, {"cut.tif: a TIFF file that cannot be read (damaged or cut short)"}, nullptr, 1},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        if (size_t at = name.find("{kind}"); at != std::string::npos) name.replace(at, 6, k);
        SCOPED_TRACE(k + " " + name + " " + ::testing::PrintToString(c.options));
        std::string out = d / ("out-" + k);
        std::vector<std::string> options{"--fit"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        std::string pal = std::string(SOURCE_DIR) + "/samples/DATA/OFFICE.PAL";
        ProgramResult r = Picture(PackArgs(k, d / name, pal, out, options));
        EXPECT_EQ(r.code, c.code) << r.err;
        const std::string& says = c.says[kind].empty() ? c.says[0] : c.says[kind];
        EXPECT_NE(r.err.find(says), std::string::npos) << "wanted: " << says << "\n" << r.err;
        if (c.code != 0) {
            EXPECT_FALSE(fs::exists(out + ".APK") || fs::exists(out + ".PAL")) << "nothing is written";
            continue;
        }
        EXPECT_EQ(r.err.find("vips"), std::string::npos) << r.err;
        ProgramResult info = Picture({"info", out + ".APK", "--kind", k});
        EXPECT_EQ(info.code, 0) << info.out;
        std::string back = out + "-back.png";
        ProgramResult un = Picture({"unpack", k, out + ".APK", kind == 2 ? pal : out + ".PAL", back});
        ASSERT_EQ(un.code, 0) << un.err;
        RgbImage shown = Png(back);
        ASSERT_EQ(shown.width, kWidth[kind]);
        ASSERT_EQ(shown.height, kHeight[kind]);
        if (c.check) c.check(kind, shown);
        fs::remove(out + ".APK"), fs::remove(out + ".PAL"), fs::remove(back);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Load, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kKinds[i.param]); });

// The logo's pixels show 1.2 times taller than wide: a disc drawn in square
// pixels is squeezed to 200 / 240 of its width in rows, so that on the
// screen it is round again.  The office's pixels are square.
TEST_F(Load, TheLogoIsScaledForItsTallPixels) {
    const TempDir& d = *dir;
    struct Shape {
        std::string kind, file;
        std::vector<std::string> options;
        double rowsPerColumn;
    } shapes[] = {
        {"logo", "disc.png", {"--resize", "contain"}, 200.0 / 240},
        {"logo", "disc-4x3.png", {}, 200.0 / 240},
        {"office", "disc.png", {"--resize", "contain"}, 1.0},
        {"logo", "art-logo-square.png", {}, 200.0 / 240},  // square-pixel art: rows 1 or 2 high
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.kind + " " + s.file + " " + ::testing::PrintToString(s.options));
        std::string out = d / "aspect";
        std::vector<std::string> options{"--fit"};
        options.insert(options.end(), s.options.begin(), s.options.end());
        ProgramResult r = Picture(PackArgs(s.kind, d / s.file, "", out, options));
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(Picture({"unpack", s.kind, out + ".APK", out + ".PAL", out + ".png"}).code, 0);
        RgbImage shown = Png(out + ".png");
        if (s.file != "art-logo-square.png") {
            uint32_t w = 0, h = 0;
            Extent(shown, w, h);
            ASSERT_GT(w, 100u);
            EXPECT_NEAR(double(h), w * s.rowsPerColumn, 2.0) << w << " columns, " << h << " rows";
        } else {
            // Each drawn row is 1 or 2 rows of the logo, none left out: the
            // lone pixels (one in 97) all survive as runs of 2 columns.
            EXPECT_NE(r.err.find("enlarged by 2 across (whole pixels), each row 1 or 2 rows high"), std::string::npos) << r.err;
            uint32_t runs = 0;
            for (uint32_t y = 0; y < shown.height; ++y) {
                uint32_t first = y * 120 / 200;  // the drawn row shown here
                if (y > 0 && (y - 1) * 120 / 200 == first) continue;
                for (uint32_t x = 0; x < shown.width; x += 2) {
                    const uint8_t* p = At(shown, x, y);
                    runs += memcmp(p, At(shown, x + 1, y), 3) == 0 && Near(p, Dac8(officePal[18]), Dac8(officePal[19]), Dac8(officePal[20]), 0);
                }
            }
            uint32_t drawn = 0;
            for (uint32_t y = 0; y < 120; ++y)
                for (uint32_t x = 0; x < 160; ++x) drawn += (x * 7 + y * 13) % 97 == 0;
            EXPECT_EQ(runs, drawn);
        }
    }
}

// A drawing tagged with sRGB's own profile (as many editors save them) is
// taken as drawn: its 4 exact colours stay 4, and plain pack takes it.
TEST_F(Load, AnSrgbProfileLeavesTheColoursAsDrawn) {
    const TempDir& d = *dir;
    RgbImage art = PixelArt(640, 480, officePal);
    VipsImage* plain = vips_image_new_from_memory_copy(art.rgb.data(), art.rgb.size(), 640, 480, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(plain, nullptr);
    plain->Type = VIPS_INTERPRETATION_sRGB;
    VipsImage* tagged = nullptr;
    ASSERT_EQ(vips_icc_transform(plain, &tagged, "srgb", "input_profile", "srgb", nullptr), 0) << vips_error_buffer();
    ASSERT_TRUE(vips_image_get_typeof(tagged, VIPS_META_ICC_NAME));
    ASSERT_EQ(vips_pngsave(tagged, (d / "tagged.png").c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(tagged);
    g_object_unref(plain);
    std::string out = d / "tagged";
    ProgramResult r = Picture(PackArgs("office", d / "tagged.png", "", out, {}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(Picture({"unpack", "office", out + ".APK", out + ".PAL", out + ".png"}).code, 0);
    EXPECT_EQ(Png(out + ".png").rgb, art.rgb);
}

// Palette pixel art enlarged by whole pixels keeps its colour numbers and
// its palette's order (an editor's palette stays the intro's).
TEST_F(Load, PaletteArtKeepsItsColourNumbers) {
    const TempDir& d = *dir;
    Bytes pixels(160 * 100), palette(3 * 256, 0);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(200 + (i % 160 / 20 + i / 160 / 25) % 4);
    for (int c = 0; c < 4; ++c) palette[3 * (200 + c)] = uint8_t(20 + 10 * c), palette[3 * (200 + c) + 2] = 63;
    std::string error;
    ASSERT_TRUE(WriteIndexedPng(d / "indexed.png", 160, 100, pixels, palette, 256, error)) << error;
    std::string out = d / "indexed";
    ProgramResult r = Picture(PackArgs("logo", d / "indexed.png", "", out, {}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("enlarged by 2 (whole pixels)"), std::string::npos) << r.err;
    EXPECT_EQ(SlurpBytes(out + ".PAL"), palette);
}

// --border and --resize as a person might mistype them.
TEST_F(Load, ResizeOptionsRefusedWhenTheyCannotWork) {
    const TempDir& d = *dir;
    struct Bad {
        std::vector<std::string> options;
        std::string says;
    } bad[] = {
        {{"--resize", "stretch"}, "stretch not in {cover,contain,exact}"},
        {{"--border", "#0000FF"}, "--border goes with --resize contain"},
        {{"--resize", "contain", "--border", "blue"}, "--border blue: a colour is given as #RRGGBB"},
        {{"--resize", "contain", "--border", "#12345"}, "a colour is given as #RRGGBB"},
    };
    for (const Bad& b : bad) {
        std::string out = d / "bad";
        ProgramResult r = Picture(PackArgs("office", d / "icon.png", "", out, b.options));
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out + ".APK") || fs::exists(out + ".PAL"));
    }
}

}  // namespace
