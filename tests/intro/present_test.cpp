// Putting pictures on the screen and taking them away: drawn under black,
// colours loaded last; cleared for 13h, 12h and another mode.
#include "model.h"
#include "tools/picture/pack.h"

namespace {

class Present : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        PrepareBlackPalettes();
        palette.assign(768, 0);
        // The values run from 1 to 63, within the six bits of a DAC register and never 0, so a
        // loaded colour cannot pass for black.
        for (int i = 0; i < 768; ++i) palette[i] = uint8_t(1 + i % 63);
    }
    Bytes palette;
};

// Every video memory write of the trace came while all DAC registers that
// pixels of the mode can show were black.
TEST_F(Present, Mode13DrawsUnderBlackThenLoadsItsColours) {
    Bytes raw(64000);
    // Each row holds its own number, 0 to 199, so a row in the wrong place shows.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i / 320);
    Bytes pic = PictureFile(PackRuns(raw));
    ShowPicture(kMode13, Loaded(pic), Far(palette));
    // Steps leaves out the data writes to 3C9, so a DAC load appears as the index write to 3C8
    // between two retraces: once for black before the drawing, once for the colours after it.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"bios 0013 0000", "retrace", "out8 3C8 00", "retrace",
                                                 "mem 64000", "retrace", "out8 3C8 00", "retrace"}));
    // The black load has all 768 zero bytes before the drawing.
    const auto& ev = TraceEvents();
    size_t k = 0, zeros = 0;
    for (; ev[k].kind != TraceKind::Memory; ++k)
        if (ev[k].kind == TraceKind::Out8 && ev[k].port == 0x3C9) zeros += ev[k].value == 0;
    EXPECT_EQ(zeros, 768u);
    EXPECT_EQ(Bytes(Vga().linear, Vga().linear + 64000), raw);
    EXPECT_EQ(memcmp(Vga().dac, palette.data(), 768), 0);
}

TEST_F(Present, Mode12DrawsUnderBlackThenLoadsSixteenColours) {
    Bytes raw(153600, 0x0F);
    Bytes pic = PictureFile(PackRuns(raw));
    // Entry 48 is the first byte of colour 16, and mode 12h loads colours 0 to 15.
    for (int i = 48; i < 768; ++i) palette[i] = 0x2A;  // no effect in mode 12h
    // A mark in a register that the colour map does not name, to show at the end that neither load
    // touched it.
    Vga().dac[100][1] = 17;
    ShowPicture(kMode12, Loaded(pic), Far(palette));
    auto steps = Steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], "bios 0012 0000");
    // BIOS function 1013h with BL 0 chooses the DAC paging, here BH 0 for 4 pages of 64; with BL 1
    // it then selects page 0.
    EXPECT_EQ(steps[1], "bios 1013 0000");
    EXPECT_EQ(steps[2], "bios 1013 0001");
    // 16 black requests, the drawing, 16 colour requests.
    const auto& ev = TraceEvents();
    // Index 0 can mean that no memory write was seen yet, because the first event is the mode set.
    size_t bios = 0, firstMemory = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        // Function 1010h sets one DAC register, with its colour in CX and DH. The count is 16 at
        // the first memory write and 32 at the end, so the other 16 come after the drawing began.
        if (ev[i].kind == TraceKind::Bios && ev[i].ax == 0x1010) {
            ++bios;
            if (!firstMemory) {
                EXPECT_EQ(ev[i].cx | ev[i].dx, 0) << "black before the drawing";
            }
        }
        if (ev[i].kind == TraceKind::Memory && !firstMemory) {
            firstMemory = i;
            EXPECT_EQ(bios, 16u);
        }
    }
    EXPECT_EQ(bios, 32u);
    EXPECT_NE(firstMemory, 0u);
    // Colour k is looked up in the register the map gives for it, which need not be register k.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(memcmp(Vga().dac[ColourRegisterMap[k]], &palette[3 * k], 3), 0);
    EXPECT_EQ(Vga().dac[100][1], 17) << "registers outside the map keep what they had";
    EXPECT_EQ(Vga().attr.modeControl & 0x80, 0) << "4 pages of 64";
}

TEST_F(Present, OtherModesShowNothing) {
    Bytes pic = Picture({0x80, 1});
    // Not even the mode is set for these two: the trace stays empty.
    ShowPicture(0x03, Loaded(pic), Far(palette));
    ShowPicture(0x10, Loaded(pic), Far(palette));
    EXPECT_TRUE(Steps().empty());
}

TEST_F(Present, ClearPictureForEachMode) {
    struct Case {
        uint8_t adapterMode, clearMode;
        uint32_t memoryWrites;
    } cases[] = {{0x13, 0x13, 64000}, {0x12, 0x12, 4 * 38400}, {0x12, 0x0D, 0}, {0x03, 0x13, 64000}};
    // The argument decides what is cleared, not the mode of the adapter: the last case writes
    // 64000 bytes although mode 03h is set, and 0Dh writes none but still blackens the DAC.
    for (const Case& c : cases) {
        SetVideoMode(c.adapterMode);
        // Memory is filled after the mode is set, so the zeros found later must come from
        // ClearPicture.
        memset(Vga().planes, 0x77, sizeof Vga().planes);
        memset(Vga().linear, 0x77, sizeof Vga().linear);
        TraceStart();
        ClearPicture(c.clearMode);
        // The writes may be spread over several trace events, so their counts are added; for 12h
        // four planes of 38400 make 153600.
        uint32_t writes = 0;
        for (const auto& e : TraceEvents())
            if (e.kind == TraceKind::Memory) writes += e.count;
        EXPECT_EQ(writes, c.memoryWrites) << int(c.clearMode);
        for (int r = 0; r < 256; ++r)
            for (int j = 0; j < 3; ++j) ASSERT_EQ(Vga().dac[r][j], 0);
        EXPECT_EQ(Vga().attr.modeControl & 0x80, 0x80) << "16 pages of 16";
        EXPECT_EQ(Vga().mode, c.adapterMode) << "no mode is set";
        if (c.adapterMode == 0x12 && c.clearMode == 0x12) {
            for (int p = 0; p < 4; ++p)
                for (uint32_t i = 0; i < 38400; ++i) ASSERT_EQ(Vga().planes[p][i], 0);
            EXPECT_EQ(Vga().seq.mapMask, 0x0F);
            auto steps = Steps();
            std::vector<std::string> planes;
            for (const auto& s : steps)
                if (s.rfind("out16 3C4", 0) == 0) planes.push_back(s);
            EXPECT_EQ(planes, (std::vector<std::string>{"out16 3C4 0102", "out16 3C4 0202", "out16 3C4 0402",
                                                        "out16 3C4 0802", "out16 3C4 0F02"}));
        }
        if (c.adapterMode == 0x13) {
            for (uint32_t i = 0; i < 64000; ++i) ASSERT_EQ(Vga().linear[i], 0);
        }
        if (c.clearMode == 0x0D) {
            // Without a memory clear for 0Dh the fill must still be there.
            EXPECT_EQ(Vga().planes[0][0], 0x77);
        }
    }
}

}  // namespace
