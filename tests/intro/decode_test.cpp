// The packed format and the decoders: the code table, the bounds, and the
// two ways of drawing planes.
#include <random>

#include "model.h"
#include "tools/picture/pack.h"

namespace {

// One packed input with what decoding it must give. The length is what the end test compares
// against, loaded is how many packed bytes may be read, and room bounds the destination. They are
// set apart from each other so that a case can show which of the three stopped the decoder.
struct CodeCase {
    const char* what;
    Bytes packed;
    uint16_t length, loaded, room;
    Bytes out;        // expected destination, beyond it 0xEE stays
    // The count of bytes produced less one, modulo 65536: a run of 128 gives 127, a single byte
    // gives 0 and no byte at all gives 65535.
    uint32_t result;
};

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(UnpackLinear, CodeTable) {
    // A code with the high bit set is a run of 256 minus the code, so FEh repeats the next byte
    // twice; a lower code is the count of literal bytes that follow. In the end test case the
    // codes 01 2A 00 7F have length 3: two bytes are used after the literal, so 00h is still
    // taken, and then the third byte ends the decoding before 7Fh.
    const CodeCase cases[] = {
        {"80h is a run of 128", {0x80, 7}, 2, 2, 200, Repeat(7, 128), 127},
        {"FFh is a run of 1", {0xFF, 9}, 2, 2, 200, {9}, 0},
        {"00h is an empty literal", {0x00, 0x02, 1, 2}, 4, 4, 200, {1, 2}, 1},
        {"7Fh is a literal of 127", Cat({0x7F}, Repeat(3, 127)), 128, 128, 200, Repeat(3, 127), 126},
        {"nothing written gives 65535", {0x00}, 1, 1, 200, {}, 65535},
        {"a run, then a literal ending at the length", {0xFE, 5, 0x02, 9, 8}, 5, 5, 200, {5, 5, 9, 8}, 3},
        {"the end test follows each code", {0x01, 0x2A, 0x00, 0x7F}, 3, 4, 200, {0x2A}, 0},
        {"the first code is decoded before the length is looked at", {0xFE, 5, 0xFE, 6}, 0, 4, 200, {5, 5}, 1},
        {"a last code whose operands run past the length is carried out whole",
         {0x01, 4, 0x03, 1, 2, 3}, 3, 6, 200, {4, 1, 2, 3}, 3},
        {"a code whose operands were not loaded is not carried out",
         {0x01, 4, 0x03, 1, 2}, 5, 5, 200, {4}, 0},
        {"a run whose value was not loaded is not carried out", {0xFE, 4, 0xF0}, 3, 3, 200, {4, 4}, 1},
        {"nothing loaded, nothing decoded", {0xFE, 4}, 2, 0, 200, {}, 65535},
        {"bytes past the room are dropped but counted", {0x80, 1, 0x03, 1, 2, 3}, 6, 6, 100,
         Repeat(1, 100), 130},
    };
    for (const CodeCase& c : cases) {
        // Far takes a reference that is not const, so the bytes of the const case are copied
        // first.
        Bytes packed = c.packed;
        // 300 bytes are more than the largest room in the table, 200, so a write past the room
        // still lands inside the vector and shows in the comparison.
        Bytes dest(300, 0xEE);
        uint32_t r = UnpackLinear(Far(packed), Far(dest), c.length, c.loaded, c.room);
        EXPECT_EQ(r, c.result) << c.what;
        Bytes want = c.out;
        // Padding the expected bytes with the fill value makes the comparison cover the untouched
        // part too, the dropped bytes of the last case included.
        want.resize(300, 0xEE);
        EXPECT_EQ(dest, want) << c.what;
    }
}

// Random codes, lengths, loaded counts and rooms: the decoders read nothing
// past the loaded bytes (those after them would produce 0xEE) and write
// nothing past their room (the guard after it stays 0xCC).
TEST(UnpackLinear, RandomInputStaysInsideItsBuffers) {
    // The fixed seed makes a failing trial number reproducible.
    std::mt19937 random(20261220);
    for (int trial = 0; trial < 3000; ++trial) {
        uint16_t loaded = uint16_t(random() % 600);
        // The 8 extra bytes hold four decoy codes, so reading a little too far stays inside the
        // vector and yields a recognisable value.
        Bytes packed(loaded + 8);
        for (auto& b : packed) b = uint8_t(random());
        // Past the loaded bytes: codes that would write 0xEE if taken.
        for (size_t i = loaded; i + 1 < packed.size(); i += 2) {
            // 81h is a run of 127, so taking a decoy as a code would spread EEh over the
            // destination, and a literal running into it would copy the EEh.
            packed[i] = 0x81;
            packed[i + 1] = 0xEE;
        }
        for (uint16_t i = 0; i < loaded; ++i) {
            // A genuine EEh becomes EDh. Without this an EEh in the destination would not prove a
            // read past the loaded bytes.
            if (packed[i] == 0xEE) packed[i] = 0xED;
        }
        // The length goes up to 699 and the loaded count up to 599, so in some trials the length
        // ends the decoding and in others the loaded bytes run out first.
        uint16_t length = uint16_t(random() % 700);
        uint16_t room = uint16_t(random() % 2000);
        Bytes dest(room + 64, 0xCC);
        UnpackLinear(Far(packed), Far(dest), length, loaded, room);
        for (size_t i = 0; i < room; ++i) ASSERT_NE(dest[i], 0xEE) << "trial " << trial << " byte " << i;
        for (size_t i = room; i < dest.size(); ++i) ASSERT_EQ(dest[i], 0xCC) << "trial " << trial;
    }
}

TEST(UnpackLinear, ResultCountsModulo65536) {
    // 64000 bytes written give 63999; 65537 give 0.
    Bytes packed;
    // 500 runs of 128 make exactly the 64000 bytes that fit, from 1000 packed bytes.
    for (int i = 0; i < 500; ++i) packed.insert(packed.end(), {0x80, 1});
    Bytes dest(64000);
    EXPECT_EQ(UnpackLinear(Far(packed), Far(dest), uint16_t(packed.size()), uint16_t(packed.size()), 64000), 63999u);
    Bytes more = packed;
    // The room stays at 64000, so the last 1537 of the 65537 bytes are counted but not stored. The
    // result 0 is then the same as for a single byte.
    for (int i = 0; i < 12; ++i) more.insert(more.end(), {0x80, 1});
    more.insert(more.end(), {0xFF, 1});  // 512 x 128 + 1 = 65537
    EXPECT_EQ(UnpackLinear(Far(more), Far(dest), uint16_t(more.size()), uint16_t(more.size()), 64000), 0u);
}

TEST(UnpackToScreen, TakesTheLowSixteenBitsOfN) {
    // With the length 2, decoding ends after the first run, so the 9s stay out. Taking N as 65538
    // would have decoded both runs.
    Bytes pic = Picture({0xFE, 8, 0xFE, 9}, 0x00010002);  // low bits: 2, one code
    Bytes dest(8, 0);
    EXPECT_EQ(UnpackToScreen(Loaded(pic), Far(dest), 8), 1u);
    EXPECT_EQ(dest, (Bytes{8, 8, 0, 0, 0, 0, 0, 0}));
}

// ---- Planar drawing --------------------------------------------------------------

class Planar : public ModelTest {
protected:
    // The trace is started again after the mode is set, so the steps a test compares begin with
    // its own drawing.
    void SetUp() override {
        ModelTest::SetUp();
        SetVideoMode(kMode12);
        TraceStart();
    }
    // Reads the model's plane array directly, so a check depends on no plane selection.
    static uint8_t At(int plane, uint32_t offset) { return Vga().planes[plane][offset]; }
};

TEST_F(Planar, FullScreenFillsEachPlaneAndSelectsPlanesInOrder) {
    Bytes raw(153600);
    // The high digit is the plane number plus one and the low digit changes every 100 bytes, so
    // data from a wrong plane or place is noticed. Offset 38399 gives 1Fh, and 38400, the first
    // byte of plane 1, gives 20h.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t((i / 38400 + 1) * 16 + (i / 100) % 16);
    Bytes pic = PictureFile(PackRuns(raw));
    DrawPlanarFull(Loaded(pic), 640, 480);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(At(p, 0), raw[p * 38400]);
        EXPECT_EQ(At(p, 38399), raw[p * 38400 + 38399]);
        EXPECT_EQ(Bytes(Vga().planes[p], Vga().planes[p] + 38400), Bytes(raw.begin() + p * 38400, raw.begin() + (p + 1) * 38400));
        EXPECT_EQ(At(p, 38400), 0);
    }
    std::vector<std::string> planes;
    for (const auto& s : Steps())
        if (s.rfind("out16", 0) == 0) planes.push_back(s);
    // The low byte is the register index and the high byte its value: 3C4 index 2 is Map Mask, 3CE
    // index 4 is Read Map Select. Filling the fourth plane moves the selection on to plane 4,
    // whose mask 10h enables none of the four planes; the last write enables them all again.
    EXPECT_EQ(planes, (std::vector<std::string>{
                          "out16 3C4 0102", "out16 3CE 0004", "out16 3C4 0202", "out16 3CE 0104",
                          "out16 3C4 0402", "out16 3CE 0204", "out16 3C4 0802", "out16 3CE 0304",
                          "out16 3C4 1002", "out16 3CE 0404", "out16 3C4 0F02"}));
}

TEST_F(Planar, RunsCrossRowEndsAndPlaneEnds) {
    // A window of 2 bytes x 2 rows at byte column 1, row 3: a run of 5 fills
    // plane 0 and goes on at the window's top-left corner in plane 1.
    Bytes codes = {0xFB, 0xAA, 0x02, 0x11, 0x22};
    // FBh is a run of 5. Four bytes fill the window in plane 0 and the fifth opens plane 1, so the
    // literal 11h 22h continues at that plane's second and third window bytes.
    DrawPlanarWindow(Far(codes), MakeFar(0xA000, 0), 5, 5, {8, 3, 16, 2}, 640);
    const uint16_t o = 3 * 80 + 1;
    EXPECT_EQ(At(0, o), 0xAA);
    EXPECT_EQ(At(0, o + 1), 0xAA);
    EXPECT_EQ(At(0, o + 2), 0);  // the row ended: next byte at the next row
    EXPECT_EQ(At(0, o + 80), 0xAA);
    EXPECT_EQ(At(0, o + 81), 0xAA);
    EXPECT_EQ(At(1, o), 0xAA);
    EXPECT_EQ(At(1, o + 1), 0x11);
    EXPECT_EQ(At(1, o + 80), 0x22);
    EXPECT_EQ(At(1, o + 81), 0);  // fewer bytes than the window: the rest kept
    EXPECT_EQ(Vga().seq.mapMask, 0x0F);
}

TEST_F(Planar, InputPastTheFourthPlaneReachesNoPlane) {
    // 4 planes of a 1 x 1 window, then 300 more bytes.
    Bytes codes = {0x04, 1, 2, 3, 4, 0x80, 9, 0x80, 9, 0x80, 9};
    DrawPlanarWindow(Far(codes), MakeFar(0xA000, 0), uint16_t(codes.size()), uint16_t(codes.size()), {0, 0, 8, 1}, 640);
    // The literal gives one byte to each plane. If the runs of 9 wrapped round to plane 0, they
    // would replace these values.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(At(p, 0), p + 1);
    EXPECT_EQ(Count(Steps(), "out16 3C4 1002"), 1u);  // SelectPlane(4) once, then the end
    EXPECT_EQ(Steps().back(), "out16 3C4 0F02");
}

TEST_F(Planar, WindowInWholeBytes) {
    // x 4 draws like x 0; width 644 draws 80 bytes per row.
    Bytes codes = {0x80, 0xFF, 0x80, 0xFF};
    // 4 / 8 is column 0 and 644 / 8 is 80 bytes, which just fits the row; rounding the width up
    // would give 81 and the window would be refused. The bits are not shifted for x 4 either, so
    // the first byte is FFh.
    DrawPlanarWindow(Far(codes), MakeFar(0xA000, 0), 4, 4, {4, 0, 644, 1}, 640);
    for (uint32_t i = 0; i < 80; ++i) EXPECT_EQ(At(0, i), 0xFF) << i;
    EXPECT_EQ(At(0, 80), 0);
    EXPECT_EQ(At(1, 0), 0xFF);
}

TEST_F(Planar, WindowsOutsideTheLimitsDrawNothing) {
    // In turn: a width of no whole byte, no rows, column 79 plus 2 bytes making 81, and row 470
    // plus 11 making 481.
    const ScreenWindow bad[] = {{0, 0, 7, 1}, {0, 0, 8, 0}, {632, 0, 16, 1}, {0, 470, 8, 11}};
    Bytes codes = {0x80, 0x55};
    for (const ScreenWindow& w : bad) {
        TraceStart();
        DrawPlanarWindow(Far(codes), MakeFar(0xA000, 0), 2, 2, w, 640);
        EXPECT_EQ(Steps(), (std::vector<std::string>{"out16 3C4 0F02"})) << w.x << "," << w.width;
        Bytes scratch(64);
        Bytes pic = Picture(codes);
        TraceStart();
        // The largest of these windows needs 4 x 11 x 1 = 44 bytes, so 64 bytes of scratch are
        // enough and it is the window itself that is refused.
        BlitPlanes(w, Far(scratch), 64, Loaded(pic));
        EXPECT_EQ(Steps(), (std::vector<std::string>{"out16 3C4 0F02"}));
    }
    for (int p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < 38400; ++i) ASSERT_EQ(At(p, i), 0);
}

TEST_F(Planar, BlitOfExactlyOneByteCopiesNothing) {
    Bytes pic = Picture({0x01, 0x77});
    Bytes scratch(16, 0);
    // One byte unpacked gives the result 0, on which nothing is copied. The window needs 4 bytes
    // of the 16, so the room is not the reason.
    BlitPlanes({0, 0, 8, 1}, Far(scratch), 16, Loaded(pic));
    EXPECT_EQ(At(0, 0), 0);
    EXPECT_EQ(Steps().back(), "out16 3C4 0F02");
    EXPECT_EQ(Count(Steps(), "out16 3C4 0102"), 0u);
}

// The band both ways: the same screen, from offset 29760 to 36319 in each plane.
void DrawBandBothWays(const Bytes& raw, const char* what) {
    Bytes pic = PictureFile(PackRuns(raw));
    Bytes office(153600);
    for (size_t i = 0; i < office.size(); ++i) office[i] = uint8_t((i / 37) * 5);
    Bytes officePic = PictureFile(PackRuns(office));
    std::vector<Bytes> screens;
    for (int way = 0; way < 2; ++way) {
        // Both ways start from the same full background, so a difference between the screens can
        // come only from drawing the band.
        SetVideoMode(kMode12);
        DrawPlanarFull(Loaded(officePic), 640, 480);
        if (way == 0) {
            DrawPlanarBand({0, 372, 640, 82}, Loaded(pic));
        } else {
            // The C3h fill stands in the scratch beyond what a short band unpacks; copying it
            // would disturb the background there.
            Bytes scratch(kScratchBytes, 0xC3);
            BlitPlanes({0, 372, 640, 82}, Far(scratch), kScratchBytes, Loaded(pic));
        }
        Bytes s;
        for (int p = 0; p < 4; ++p) s.insert(s.end(), Vga().planes[p], Vga().planes[p] + 38400);
        EXPECT_EQ(Vga().seq.mapMask, 0x0F);
        screens.push_back(s);
    }
    EXPECT_TRUE(screens[0] == screens[1]) << what;
    for (int p = 0; p < 4; ++p) {
        // How many bytes of the band reach plane p, at most 82 x 80 = 6560. For 10000 bytes that
        // is 6560, 3440, 0 and 0. The size is compared first because the unsigned subtraction
        // would wrap.
        size_t band = std::min<size_t>(raw.size() > p * 6560u ? raw.size() - p * 6560u : 0, 6560);
        for (uint32_t i = 0; i < 38400; ++i) {
            uint8_t want = i >= 29760 && i < 29760 + band ? raw[p * 6560 + i - 29760] : office[p * 38400 + i];
            ASSERT_EQ(screens[0][p * 38400 + i], want) << what << " plane " << p << " offset " << i;
        }
    }
}

TEST_F(Planar, BandBothWaysLeavesTheSameScreen) {
    Bytes band(26240);
    // Each stretch of 251 bytes starts with 120 equal ones and goes on with changing ones, which
    // gives the packer both runs and literals. 251 does not divide 6560, so the planes differ.
    for (size_t i = 0; i < band.size(); ++i) band[i] = uint8_t(i % 251 < 120 ? 0x0F : i);
    DrawBandBothWays(band, "a band of 26240 bytes");
    Bytes longer = band;
    longer.resize(30000, 0x5A);
    DrawBandBothWays(longer, "bytes past 4 x 82 x 80 are ignored");
    band.resize(10000);
    DrawBandBothWays(band, "a short band leaves the rest of the window");
}

TEST_F(Planar, BlitNeverWritesPastItsScratch) {
    // Codes producing 60000 bytes into 40960 of scratch: the guard after it stays.
    Bytes codes;
    // 469 x 128 is 60032 bytes.
    for (int i = 0; i < 469; ++i) codes.insert(codes.end(), {0x80, 0x3C});
    Bytes pic = Picture(codes);
    Bytes scratch(kScratchBytes + 64, 0xEE);
    BlitPlanes({0, 372, 640, 82}, Far(scratch), kScratchBytes, Loaded(pic));
    for (size_t i = kScratchBytes; i < scratch.size(); ++i) ASSERT_EQ(scratch[i], 0xEE);
    // The last byte of the window in the last plane: the overflow was dropped, yet the band was
    // still drawn whole.
    EXPECT_EQ(At(3, 36319), 0x3C);
}

}  // namespace
