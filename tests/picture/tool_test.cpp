// The picture tool as a person runs it: its commands, exit codes and
// messages, round trips through PNG, and pictures reduced with --remap that
// the intro then shows.
#include <gtest/gtest.h>
#include <zlib.h>

#include "run.h"

namespace {

// Returns a value, so it has to use EXPECT: gtest's ASSERT macros work in void functions alone. A
// failed read is recorded, but the caller still gets an image and runs on with it.
RgbImage Png(const std::string& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, image, error)) << error;
    return image;
}

// An ASSERT that fails here leaves this helper, not the test that called it. The test is marked as
// failed and carries on.
void PutPng(const std::string& path, const RgbImage& image) {
    std::string error;
    ASSERT_TRUE(WritePng(path, image, error)) << error;
}

// A black picture, three bytes a pixel. The width is widened to size_t before the multiplication,
// so the product is not cut to 32 bits.
RgbImage Image(uint32_t w, uint32_t h) {
    RgbImage image;
    image.width = w;
    image.height = h;
    image.rgb.assign(size_t(w) * h * 3, 0);
    return image;
}

// The 8-bit picture as the DAC shows it: each intensity cut to 6 bits.
Bytes AsShown(const Bytes& rgb) {
    Bytes out(rgb.size());
    // The low two bits of each byte are lost on the way: 0x11 (17) becomes DAC intensity 4, just
    // as 16, 18 and 19 do.
    for (size_t i = 0; i < rgb.size(); ++i) out[i] = Dac8(Dac6(rgb[i]));
    return out;
}

// The sample drawings and their packed files.
class Tool : public ::testing::Test {
protected:
    // Runs before each test, on a new fixture with a folder of its own, so tests may overwrite
    // these files freely. DATA must exist before the first pack, as the tool does not make missing
    // folders. The office has to be packed before the band, because packing the band reads the
    // OFFICE.PAL that the office pack writes.
    void SetUp() override {
        fs::create_directories(dir.path / "DATA");
        ASSERT_EQ(Picture({"art", dir.path.string()}).code, 0);
        Pack("logo", dir / "logo.png");
        Pack("office", dir / "office.png");
        Pack("band", dir / "band.png");
    }
    // The order of the files depends on the kind. The logo and the office write a picture and then
    // a palette; the band takes the office's palette as an input, so the palette comes first and
    // the picture is the one output. The options go last. Packing again replaces the files in DATA
    // that later steps read.
    void Pack(const std::string& kind, const std::string& png, std::vector<std::string> options = {}) {
        std::vector<std::string> args{"pack", kind, png};
        if (kind == "logo") args.insert(args.end(), {Data("TALVIREN.APK"), Data("TALVIREN.PAL")});
        if (kind == "office") args.insert(args.end(), {Data("OFFICE.APK"), Data("OFFICE.PAL")});
        if (kind == "band") args.insert(args.end(), {Data("OFFICE.PAL"), Data("KESTRANO.APK")});
        args.insert(args.end(), options.begin(), options.end());
        ProgramResult r = Picture(args);
        ASSERT_EQ(r.code, 0) << kind << ": " << r.err;
    }
    std::string Data(const std::string& name) const { return (dir.path / "DATA" / name).string(); }
    TempDir dir{"tool"};
};

TEST_F(Tool, UnpackGivesBackThePackedPixels) {
    // A drawing whose colours differ below the DAC's 6 bits comes back as the
    // DAC shows it.
    RgbImage office = Png(dir / "office.png");
    // Sets the two lowest bits of red in each pixel. The DAC value stays the same, but the 8-bit
    // value now differs from what an unpacked picture can hold, so the comparison below has to go
    // through AsShown.
    for (size_t i = 0; i < office.rgb.size(); i += 3) office.rgb[i] |= 3;
    PutPng(dir / "office.png", office);
    // DATA must be made again from the altered drawing, since the cases below compare its files
    // with that PNG.
    Pack("office", dir / "office.png");
    struct Case {
        const char* kind;
        std::string apk, pal;
    } cases[] = {{"logo", Data("TALVIREN.APK"), Data("TALVIREN.PAL")},
                 {"office", Data("OFFICE.APK"), Data("OFFICE.PAL")},
                 {"band", Data("KESTRANO.APK"), Data("OFFICE.PAL")}};
    for (const Case& c : cases) {
        std::string out = dir / (std::string("back-") + c.kind + ".png");
        ProgramResult r = Picture({"unpack", c.kind, c.apk, c.pal, out});
        ASSERT_EQ(r.code, 0) << c.kind << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.kind;
        // The drawing is read from the fixture folder, so for the office this is the altered one.
        RgbImage drawn = Png(dir / (std::string(c.kind) + ".png")), back = Png(out);
        EXPECT_EQ(back.width, drawn.width);
        EXPECT_EQ(back.height, drawn.height);
        EXPECT_TRUE(back.rgb == AsShown(drawn.rgb)) << c.kind;
        // Packing what came back gives the same files again.
        TempDir again("again");
        // The band is packed against a palette it is given, so there is one file to compare. The
        // other kinds build their palette from the PNG, and equal PAL files show that the order of
        // the colours survived too.
        if (std::string(c.kind) == "band") {
            EXPECT_EQ(Picture({"pack", "band", out, c.pal, again / "B.APK"}).code, 0);
            EXPECT_EQ(SlurpBytes(again / "B.APK"), SlurpBytes(c.apk));
        } else {
            EXPECT_EQ(Picture({"pack", c.kind, out, again / "X.APK", again / "X.PAL"}).code, 0);
            EXPECT_EQ(SlurpBytes(again / "X.APK"), SlurpBytes(c.apk)) << c.kind;
            EXPECT_EQ(SlurpBytes(again / "X.PAL"), SlurpBytes(c.pal)) << c.kind;
        }
    }
}

// Unpacked pictures are palette PNG files in the palette's order: packing
// them keeps every colour number, also for a palette in another order than
// the colours first occur and one that holds a colour twice.
TEST_F(Tool, UnpackedPicturesKeepTheirColourNumbers) {
    Bytes pixels, palette, band;
    SampleOffice(pixels, palette);
    SampleBand(band);
    // Colour numbers are mirrored here and the palette is mirrored below, so the picture looks the
    // same under other numbers: a pixel of colour 3 becomes 12, and entry 12 of the reversed
    // palette is old entry 3.
    for (uint8_t& p : pixels) p = uint8_t(15 - p);
    for (uint8_t& p : band) p = uint8_t(15 - p);
    Bytes reversed(48);
    for (int k = 0; k < 16; ++k) std::copy_n(&palette[3 * (15 - k)], 3, &reversed[3 * k]);
    // With two equal entries, a search by colour could not tell number 0 from number 1. The files
    // compare equal at the end if the number itself is carried through the PNG.
    std::copy_n(&reversed[0], 3, &reversed[3]);  // colours 0 and 1 alike
    // These files are built with the support functions rather than the tool's pack command, and
    // replace the ones SetUp made.
    Spit(Data("OFFICE.APK"), PictureFile(PackRuns(PlanarContent(pixels, 640, 480))));
    Spit(Data("OFFICE.PAL"), reversed);
    Spit(Data("KESTRANO.APK"), PictureFile(PackRuns(PlanarContent(band, 640, 82))));
    ASSERT_EQ(Picture({"unpack", "office", Data("OFFICE.APK"), Data("OFFICE.PAL"), dir / "o.png"}).code, 0);
    ASSERT_EQ(Picture({"unpack", "band", Data("KESTRANO.APK"), Data("OFFICE.PAL"), dir / "b.png"}).code, 0);
    ASSERT_EQ(Picture({"pack", "office", dir / "o.png", dir / "O.APK", dir / "O.PAL"}).code, 0);
    // Uses the O.PAL that the line before has just written, so the band is matched with the
    // repacked palette and not with the one in DATA.
    ASSERT_EQ(Picture({"pack", "band", dir / "b.png", dir / "O.PAL", dir / "B.APK"}).code, 0);
    EXPECT_EQ(SlurpBytes(dir / "O.APK"), SlurpBytes(Data("OFFICE.APK")));
    EXPECT_EQ(SlurpBytes(dir / "O.PAL"), reversed);
    EXPECT_EQ(SlurpBytes(dir / "B.APK"), SlurpBytes(Data("KESTRANO.APK")));
}

TEST_F(Tool, InfoOnGoodShortAndLongFiles) {
    Bytes logo = SlurpBytes(Data("TALVIREN.APK")), office = SlurpBytes(Data("OFFICE.APK"));
    Bytes band = SlurpBytes(Data("KESTRANO.APK"));
    // The three helpers take their bytes by value, so logo, office and band stay whole for the
    // later cases. cut needs n to be no larger than the file.
    auto cut = [](Bytes b, size_t n) { return Bytes(b.begin(), b.end() - long(n)); };
    auto grow = [](Bytes b, size_t n) { b.resize(b.size() + n, 0); return b; };
    // Rewrites the four header bytes, lowest first, and leaves the packed bytes alone, so header
    // and file can disagree. The shift reads as n >> (8 * k): 64997 is 0xFDE5 and gives E5 FD 00
    // 00.
    auto withN = [](Bytes b, uint32_t n) { for (int k = 0; k < 4; ++k) b[k] = uint8_t(n >> 8 * k); return b; };
    // N counts the packed bytes after the four-byte header. The expected text prints the same
    // number for its low 16 bits, which holds while N is below 65536.
    uint32_t bandN = uint32_t(band.size() - 4);
    // The logo may hold 8751 packed bytes, which with the header makes 8755: one byte cut gives
    // 8754 and fails, ten added give 8765 and still fit, and an N of 9000 is 249 too many. The
    // band's file must have just the size its header gives, so two added bytes already fail. For
    // the N of 64997 the band is first grown by 65000 bytes, so that the file does hold as many
    // bytes as N claims. BAND.BIN shows that a picture is known by its content, whatever its name.
    struct Case {
        const char* name;
        Bytes file;
        int code;
        std::vector<std::string> says;
    } cases[] = {
        {"TALVIREN.APK", logo, 0, {"decoded bytes: 64000", "first code past the end: none", "fits the intro: yes"}},
        {"OFFICE.APK", office, 0, {"decoded bytes: 153600", "fits the intro: yes"}},
        {"KESTRANO.APK", band, 0, {"N: " + std::to_string(bandN) + " (low 16 bits: " + std::to_string(bandN) + ")",
                                   "codes: ", "fits the intro: yes"}},
        {"TALVIREN.APK", cut(logo, 1), 1, {"the file is 8754 bytes, 1 short of the 8755 the intro reads"}},
        {"TALVIREN.APK", grow(logo, 10), 0, {"file size: 8765 bytes", "fits the intro: yes"}},
        {"TALVIREN.APK", withN(logo, 9000), 1, {"249 more than the 8751 the logo may hold"}},
        {"KESTRANO.APK", cut(band, 3), 1, {"the file holds fewer than N", "first code past the end: at packed byte",
                                           "the header gives a file of " + std::to_string(band.size())}},
        {"KESTRANO.APK", grow(band, 2), 1, {"the header gives a file of " + std::to_string(band.size()) + " bytes; it is " +
                                           std::to_string(band.size() + 2)}},
        {"KESTRANO.APK", withN(grow(band, 65000), 64997), 1, {"N is 64997, 1 more than the 64996"}},
        {"KESTRANO.APK", Bytes{1, 0}, 1, {"header: missing"}},
        {"BAND.BIN", band, 0, {"the title band, 640 x 82"}},
        {"ODD.BIN", PictureFile(PackRuns(Bytes(1000, 3))), 1, {"decoded bytes: 1000", "none of the logo's 64000"}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, as several cases use the same file name.
        TempDir d("info");
        Spit(d / c.name, c.file);
        ProgramResult r = Picture({"info", d / c.name});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
        for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << c.name << ": " << s << "\n" << r.out;
    }
    // Palettes: a line each, with their size and colours; every colour with
    // --colours.  A byte above 63 is no DAC intensity.
    ProgramResult r = Picture({"info", Data("OFFICE.PAL"), Data("TALVIREN.PAL")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, Data("OFFICE.PAL") + ": palette, 48 bytes, 16 colours (the office scene's), 16 distinct; "
                                          "fits the intro: yes\n" +
                         Data("TALVIREN.PAL") + ": palette, 768 bytes, 256 colours (the logo's), 134 distinct; "
                                                "fits the intro: yes\n");
    r = Picture({"info", "--colours", Data("OFFICE.PAL"), Data("TALVIREN.PAL")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("colours: 16 (the office scene's)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("colours: 256 (the logo's)"), std::string::npos);
    // Five lines for each palette besides its colours, then a line for each colour: 10 + 16 + 256
    // = 282.
    EXPECT_EQ(Lines(r.out), 2 * 5 + 16 + 256);
    Bytes pal = SlurpBytes(Data("OFFICE.PAL"));
    // Byte 7 is the green of colour 2 (7 / 3 = 2, remainder 1), and 64 is one above the highest
    // DAC intensity. The byte stays in pal, so SHORT.PAL and LONG.PAL below carry it as well.
    pal[7] = 64;
    Spit(dir / "BAD.PAL", pal);
    Spit(dir / "SHORT.PAL", Bytes(pal.begin(), pal.begin() + 40));
    pal.resize(50, 0);
    Spit(dir / "LONG.PAL", pal);
    struct PaletteCase {
        std::string name;
        bool colours;
        std::string says;
    } palettes[] = {
        {"BAD.PAL", false, "BAD.PAL: palette, 48 bytes, 16 colours (the office scene's), 16 distinct; fits the intro: "
                           "no (colour 2 has a byte above 63: not a DAC intensity)\n"},
        {"BAD.PAL", true, "    2: "},
        {"BAD.PAL", true, "(a byte above 63: not a DAC intensity)"},
        {"SHORT.PAL", false, "SHORT.PAL: palette, 40 bytes; fits the intro: no (shorter than the 48 bytes of a 16-colour "
                             "palette)\n"},
        {"SHORT.PAL", true, "  fits the intro: no (shorter than the 48 bytes"},
        {"LONG.PAL", false, "(the office scene's; the bytes after them are not read)"},
    };
    for (const PaletteCase& c : palettes) {
        std::vector<std::string> args{"info", dir / c.name};
        if (c.colours) args.push_back("--colours");
        r = Picture(args);
        // Each palette in the table must give exit code 1, whether or not its colours are listed.
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << c.says << "\n" << r.out;
        if (!c.colours) {
            EXPECT_EQ(Lines(r.out), 1) << r.out;
        }
    }
}

TEST_F(Tool, ErrorsNameTheProblem) {
    RgbImage many = Image(640, 480);
    for (size_t i = 0; i < size_t(640) * 480; ++i) {
        // Red goes by column in 16 steps of 16 and green is 0 in the upper half and 200 in the
        // lower: pixel (100, 300) gets red 32 and green 200. The steps are wider than the 4 the
        // DAC drops, so all 32 colours remain distinct.
        many.rgb[3 * i] = uint8_t(i % 640 / 40 * 16);  // 16 x 2 colours
        many.rgb[3 * i + 1] = uint8_t(i / 640 / 240 * 200);
    }
    PutPng(dir / "many.png", many);
    RgbImage band = Png(dir / "band.png");
    // The byte offset of column 17 in row 5: (3200 + 17) * 3 = 9651. The expected message names
    // the pixel as (17, 5), and its colour in DAC steps is 0x11, 0x22, 0x33 divided by 4.
    size_t at = (5 * 640 + 17) * 3;
    band.rgb[at] = 0x11, band.rgb[at + 1] = 0x22, band.rgb[at + 2] = 0x33;
    PutPng(dir / "stranger.png", band);
    RgbImage noisy = Image(320, 200);
    // The shift is done before the mask, so each byte is 0, 64, 128 or 192. That allows at most 64
    // colours, well within the logo's 256, so the pack fails on its size and not on its colours.
    // The scattered values leave few runs to shorten.
    for (size_t i = 0; i < noisy.rgb.size(); ++i) noisy.rgb[i] = uint8_t((i * 2654435761u) >> 13 & 0xC0);
    PutPng(dir / "noisy.png", noisy);
    Spit(dir / "short.pal", Bytes(40, 1));
    // A PNG header that claims 60000 x 60000 pixels: refused before reading.
    Bytes huge = SlurpBytes(dir / "logo.png");
    // In a PNG the width starts at byte 16 and the height at byte 20, both with the highest byte
    // first. 60000 is 0xEA60, so bytes 2 and 3 of each number are set and the others are zero.
    for (int k = 0; k < 8; ++k) huge[16 + k] = uint8_t(k % 4 == 2 ? 0xEA : k % 4 == 3 ? 0x60 : 0);
    // The header chunk's checksum covers its four-byte type and 13 bytes of data, 17 bytes from
    // offset 12, and is stored right after them at 29. It has to match the new size, or a reader
    // could reject the file for a bad checksum instead.
    uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
    for (int k = 0; k < 4; ++k) huge[29 + k] = uint8_t(crc >> (24 - 8 * k));
    Spit(dir / "huge.png", huge);
    std::string out = dir / "out";
    // Exit code 1 stands for a problem with a file or picture, 2 for a command line that is not
    // accepted. The huge picture appears twice: with --resize exact the message is about the wrong
    // size for a logo, without it about the limit on the pixels read.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"pack", "logo", dir / "office.png", out, out + "2", "--resize", "exact"}, 1, "office.png is 640 x 480 pixels; the logo is 320 x 200"},
        {{"pack", "office", dir / "many.png", out, out + "2"}, 1, "many.png has 32 colours (in the DAC's 6 bits per channel), more than the 16 allowed"},
        {{"pack", "band", dir / "stranger.png", Data("OFFICE.PAL"), out}, 1,
         "pixel (17, 5) has colour #112233 (DAC 4,8,12), which " + Data("OFFICE.PAL") + " lacks"},
        {{"pack", "logo", dir / "noisy.png", out, out + "2"}, 1, "more than the 8751 the intro reads"},
        {{"pack", "band", dir / "band.png", dir / "short.pal", out}, 1, "short.pal is 40 bytes; a palette of 16 colours needs 48"},
        {{"pack", "band", dir / "band.png", dir / "missing.pal", out}, 1, "missing.pal: No such file or directory"},
        {{"pack", "logo", dir / "missing.png", out, out + "2"}, 1, "missing.png"},
        {{"pack", "logo", dir / "logo.png", (dir.path / "no" / "x.apk").string(), out}, 1, "cannot write " + (dir.path / "no" / "x.apk").string()},
        {{"unpack", "office", Data("OFFICE.APK"), dir / "short.pal", out}, 1, "a palette of 16 colours needs 48"},
        {{"info", dir / "missing.apk"}, 1, "missing.apk: No such file or directory"},
        {{"pack", "logo", dir / "huge.png", out, out + "2", "--resize", "exact"}, 1, "huge.png is 60000 x 60000 pixels; the logo is 320 x 200"},
        {{"pack", "logo", dir / "huge.png", out, out + "2"}, 1, "huge.png is 60000 x 60000 pixels, more than the 268435456 (16384 x 16384) that are read"},
        {{"pack", "band", dir / "band.png", Data("OFFICE.PAL"), Data("OFFICE.PAL")}, 2, "OFFICE.PAL is also an input"},
        {{"pack", "logo", dir / "logo.png", out, out}, 2, "is given twice as an output"},
        {{"pack", "logo", dir / "logo.png", out, out + "2", "--dither"}, 2, "--dither requires --remap"},
        {{"pack", "tree", "a", "b", "c"}, 2, "tree not in {logo,office,band}"},
        {{"pack", "logo", "a.png"}, 2, "is required"},
        {{"unpack"}, 2, "is required"},
        {{}, 2, "a command is required"},
        {{"--frobnicate"}, 2, "frobnicate"},
    };
    for (const Case& c : cases) {
        ProgramResult r = Picture(c.args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << "\n" << r.err;
        // The cases share these two output names, so a file left by one case would also fail the
        // ones after it.
        EXPECT_FALSE(fs::exists(out) || fs::exists(out + "2")) << what << ": nothing is written on an error";
        EXPECT_EQ(r.out, "") << what;
    }
    // The noisy logo says by how much it is too large.
    ProgramResult r = Picture({"pack", "logo", dir / "noisy.png", out, out + "2"});
    size_t p = r.err.find("packs to ");
    ASSERT_NE(p, std::string::npos);
    // Skips the nine characters of "packs to "; stol then stops at the first character that is not
    // a digit. For a size of 9000 the message would have to contain "249 more than".
    long size = std::stol(r.err.substr(p + 9));
    EXPECT_NE(r.err.find(std::to_string(size - 8751) + " more than"), std::string::npos) << r.err;
}

TEST_F(Tool, HelpAndVersion) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"pack", "--help"}, {"unpack", "--help"}, {"info", "--help"}, {"palette", "--help"}}) {
        ProgramResult r = Picture(args);
        EXPECT_EQ(r.code, 0) << args[0];
        EXPECT_NE(r.out.find("Usage: picture"), std::string::npos) << r.out;
    }
    // A command a line in --help; its whole text in its own --help and in --help-all.
    std::string help = Picture({"--help"}).out;
    EXPECT_NE(help.find("\n  unpack  "), std::string::npos) << help;
    // The short help must not contain the full usage line, which the two checks after this one
    // look for in the longer texts.
    EXPECT_EQ(help.find("unpack logo|office IN.APK IN.PAL OUT.PNG"), std::string::npos) << help;
    EXPECT_NE(Picture({"unpack", "--help"}).out.find("unpack logo|office IN.APK IN.PAL OUT.PNG"), std::string::npos);
    EXPECT_NE(Picture({"--help-all"}).out.find("unpack logo|office IN.APK IN.PAL OUT.PNG"), std::string::npos);
    ProgramResult v = Picture({"--version"});
    EXPECT_EQ(v.code, 0);
    // rfind with position 0 can match at the start alone, so this tests the prefix and leaves the
    // version text after it open.
    EXPECT_EQ(v.out.rfind("picture (KESTRANO) ", 0), 0u) << v.out;
}

TEST_F(Tool, WarnsOfMergedColoursAndDroppedTransparency) {
    RgbImage logo = Png(dir / "logo.png");
    logo.rgb[0] ^= 1;  // the same DAC colour as its neighbours, one 8-bit step off
    PutPng(dir / "near.png", logo);
    ProgramResult r = Picture({"pack", "logo", dir / "near.png", dir / "A.APK", dir / "A.PAL"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("warning: " + dir / "near.png" + ": 1 8-bit colours fall on a DAC colour another one has"),
              std::string::npos) << r.err;
    // The changed pixel falls on its old DAC colour, so the packed picture must equal the one made
    // from the untouched drawing. The warning does not change the result.
    EXPECT_EQ(SlurpBytes(dir / "A.APK"), SlurpBytes(Data("TALVIREN.APK")));
    RgbImage near = Png(dir / "band.png");
    // Bit 1 is also below the DAC's 6 bits. Here the colour is looked up in a given palette rather
    // than a new one, and the same warning is expected.
    near.rgb[0] ^= 2;
    PutPng(dir / "near-band.png", near);
    r = Picture({"pack", "band", dir / "near-band.png", Data("OFFICE.PAL"), dir / "B.APK"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("1 8-bit colours fall on a DAC colour another one has"), std::string::npos) << r.err;
    EXPECT_EQ(SlurpBytes(dir / "B.APK"), SlurpBytes(Data("KESTRANO.APK")));
    // An RGBA drawing: the translucent pixels show over black.
    RgbImage band = Png(dir / "band.png");
    Bytes rgba;
    for (size_t i = 0; i < band.rgb.size(); i += 3) rgba.insert(rgba.end(), {band.rgb[i], band.rgb[i + 1], band.rgb[i + 2], 255});
    // The alpha byte of pixel (3, 40): four bytes a pixel, alpha last. The message asserted below
    // gives the same position.
    rgba[4 * (40 * 640 + 3) + 3] = 128;
    std::string png = dir / "alpha.png";
    ASSERT_TRUE(PutRgbaPng(png, 640, 82, rgba));
    // Blended with black, the pixel may take a colour the office palette lacks, which would be an
    // error without --remap.
    r = Picture({"pack", "band", png, Data("OFFICE.PAL"), dir / "B.APK", "--remap"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("transparency dropped: 1 pixels are not opaque (the first at (3, 40))"), std::string::npos)
        << r.err;
}

// Drawings of many colours, reduced with --remap and shown by the intro.
TEST_F(Tool, RemappedPicturesShowInTheIntro) {
    RgbImage logo = Image(320, 200), office = Image(640, 480);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {  // 800 colours: four per row
            uint8_t* p = &logo.rgb[3 * (y * 320 + x)];
            // Red rises by one a row, which the DAC cannot tell apart within four rows, so blue
            // changes with y % 4 to keep them distinct. Rows 5 and 6 both have DAC red 1, but blue
            // 64 and 128. All 800 colours therefore survive the cut to 6 bits and exceed the 256
            // of a logo.
            p[0] = uint8_t(y), p[1] = uint8_t(x / 80 * 64), p[2] = uint8_t(y % 4 * 64);
        }
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {  // a colour every 8 rows, two halves
            uint8_t* p = &office.rgb[3 * (y * 640 + x)];
            // 60 reds times 2 greens make 120 colours, far more than the 16 an office palette
            // holds.
            p[0] = uint8_t(y / 8 * 4), p[1] = x < 320 ? 255 : 0, p[2] = 128;
        }
    PutPng(dir / "logo.png", logo);
    PutPng(dir / "office.png", office);
    RgbImage band = Image(640, 82);
    for (uint32_t y = 0; y < 82; ++y)
        for (uint32_t x = 0; x < 640; ++x) band.rgb[3 * (y * 640 + x) + 1] = uint8_t(x * 255 / 639);
    PutPng(dir / "band.png", band);
    EXPECT_NE(Picture({"pack", "logo", dir / "logo.png", dir / "x", dir / "y"}).code, 0) << "too many colours";
    // The logo is reduced without dithering, and it is the picture compared pixel by pixel with
    // its drawing at the end. The office again comes before the band, whose gradient is mapped to
    // the office's new palette.
    Pack("logo", dir / "logo.png", {"--remap"});
    Pack("office", dir / "office.png", {"--remap", "--dither"});
    Pack("band", dir / "band.png", {"--remap", "--dither"});
    ASSERT_EQ(Picture({"info", Data("TALVIREN.APK"), Data("OFFICE.APK"), Data("KESTRANO.APK")}).code, 0);

    std::string screens = dir / "screens";
    // The program is given the folder that contains DATA, so it shows the pictures just packed.
    // The screens it saves are read back as PNG files from the folder named in PCM_SCREENS.
    ProgramResult r = RunProgram({INTRO_PROGRAM}, {{"PCM_CLOCK", "virtual"}, {"PCM_SCREENS", screens}}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    // The logo as unpacked is among the screens, and the final screen is the
    // office with the band at row 372.
    ASSERT_EQ(Picture({"unpack", "logo", Data("TALVIREN.APK"), Data("TALVIREN.PAL"), dir / "l.png"}).code, 0);
    ASSERT_EQ(Picture({"unpack", "office", Data("OFFICE.APK"), Data("OFFICE.PAL"), dir / "o.png"}).code, 0);
    ASSERT_EQ(Picture({"unpack", "band", Data("KESTRANO.APK"), Data("OFFICE.PAL"), dir / "b.png"}).code, 0);
    RgbImage l = Png(dir / "l.png"), o = Png(dir / "o.png"), b = Png(dir / "b.png");
    bool logoShown = false;
    // The order and names of the screens do not matter here; one PNG with exactly the logo's
    // pixels is enough.
    for (const auto& e : fs::directory_iterator(screens))
        if (e.path().extension() == ".png" && Png(e.path().string()).rgb == l.rgb) logoShown = true;
    EXPECT_TRUE(logoShown);
    // Lays the band over the office at byte 372 * 640 * 3 = 714240. Its 82 rows cover rows 372 to
    // 453, so the copy ends inside the 480 rows.
    std::copy(b.rgb.begin(), b.rgb.end(), o.rgb.begin() + 372 * 640 * 3);
    EXPECT_TRUE(Png(screens + "/final.png").rgb == o.rgb);
    // The reduced pictures keep the drawing's look: every logo pixel within
    // a few steps of the drawn one.
    int worst = 0;
    // The largest difference in a single channel, not a distance between colours. It includes the
    // loss from the cut to 6 bits, since the drawing is compared with its full 8-bit values.
    for (size_t i = 0; i < l.rgb.size(); ++i) worst = std::max(worst, std::abs(int(l.rgb[i]) - int(logo.rgb[i])));
    EXPECT_LE(worst, 24);
}

TEST_F(Tool, PaletteSwatchRemapsToThePalette) {
    ASSERT_EQ(Picture({"palette", Data("OFFICE.PAL"), dir / "swatch.png", dir / "office.gpl"}).code, 0);
    RgbImage swatch = Png(dir / "swatch.png");
    EXPECT_EQ(swatch.width, 256u);
    EXPECT_EQ(swatch.height, 16u);
    Bytes pal = SlurpBytes(Data("OFFICE.PAL"));
    for (uint32_t c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(swatch.rgb[3 * (8 * 256 + c * 16 + 8) + k], Dac8(pal[3 * c + k]));
    std::string gpl = Slurp(dir / "office.gpl");
    EXPECT_EQ(gpl.rfind("GIMP Palette\nName: OFFICE\nColumns: 16\n#\n", 0), 0u) << gpl;
    // Four header lines, as in the check above, and one line for each colour.
    EXPECT_EQ(Lines(gpl), 4 + 16);
    char first[32];
    snprintf(first, sizeof first, "%3u %3u %3u\tcolour 0\n", Dac8(pal[0]), Dac8(pal[1]), Dac8(pal[2]));
    EXPECT_NE(gpl.find(first), std::string::npos);
    // A band drawing in other colours, remapped by ImageMagick to the swatch,
    // packs with no --remap.
    ASSERT_EQ(RunProgram({"convert", "-size", "640x82", "gradient:orange-navy", "-remap", dir / "swatch.png",
                   dir / "remapped.png"}).code, 0);
    // Without --remap a colour missing from the palette is an error, so success shows that the
    // swatch holds the palette's colours exactly enough for another program to map to them.
    ProgramResult r = Picture({"pack", "band", dir / "remapped.png", Data("OFFICE.PAL"), dir / "B.APK"});
    EXPECT_EQ(r.code, 0) << r.err;
    Picture({"palette", Data("TALVIREN.PAL"), dir / "logo-swatch.png"});
    // 256 colours at 16 a row make 16 rows of tiles, each 16 pixels high. The exit code is not
    // looked at; a swatch that was not written shows up as a failed read in Png.
    EXPECT_EQ(Png(dir / "logo-swatch.png").height, 256u);
}

// The sample command forms the reference tests use still work.
TEST_F(Tool, SamplesAndEarlierCommandForms) {
    // A folder apart from the fixture's, so that the files written here can be compared with those
    // SetUp packed.
    TempDir s("samples");
    ASSERT_EQ(Picture({"samples", s.path.string()}).code, 0);
    // One command writes all five files straight into the folder, and they must match what packing
    // the drawn PNG files gave.
    for (const char* n : {"TALVIREN.APK", "TALVIREN.PAL", "OFFICE.APK", "OFFICE.PAL", "KESTRANO.APK"})
        EXPECT_EQ(SlurpBytes(s / n), SlurpBytes(Data(n))) << n;
    // The kind stands first here, without "pack" before it; the order of the files after it is the
    // same as in Pack.
    EXPECT_EQ(Picture({"logo", dir / "logo.png", s / "L.APK", s / "L.PAL"}).code, 0);
    EXPECT_EQ(SlurpBytes(s / "L.APK"), SlurpBytes(Data("TALVIREN.APK")));
    EXPECT_EQ(Picture({"band", dir / "band.png", Data("OFFICE.PAL"), s / "B.APK"}).code, 0);
    EXPECT_EQ(SlurpBytes(s / "B.APK"), SlurpBytes(Data("KESTRANO.APK")));
}

}  // namespace
