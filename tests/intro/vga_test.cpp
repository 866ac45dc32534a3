// VGA display control on the adapter model: the writes each operation makes
// and what the adapter then holds.
#include "model.h"

namespace {

using Steps_ = std::vector<std::string>;

class Vga_ : public ModelTest {};

// Plane 4 lies one past the last plane on purpose. Its mask 1 << 4 = 10h is still held by the
// sequencer, while Read Map Select wraps to 4 & 3 = 0.
TEST_F(Vga_, SelectPlaneThenAllPlanes) {
    for (uint8_t p = 0; p <= 4; ++p) {
        TraceStart();
        SelectPlane(p);
        char mask[32], map[32];
        // A word write carries the register index in its low byte and the value in its high byte:
        // plane 2 gives 0402h, value 04h into index 02h.
        snprintf(mask, sizeof mask, "out16 3C4 %02X02", 1 << p);
        snprintf(map, sizeof map, "out16 3CE %02X04", p);
        EXPECT_EQ(Steps(), (Steps_{mask, map}));
        EXPECT_EQ(Vga().seq.mapMask, 1 << p);
        EXPECT_EQ(Vga().gc.readMapSelect, p & 3);  // the adapter keeps two bits
        EnableAllPlanes();
        EXPECT_EQ(Vga().seq.mapMask, 0x0F);
        EXPECT_EQ(Vga().gc.readMapSelect, p & 3) << "Read Map Select stays";
    }
}

TEST_F(Vga_, DacBlockWaitsForRetraces) {
    Bytes colours(768);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(i % 64);
    struct Case {
        uint8_t first;
        uint16_t count;
        uint8_t block;
        bool sync;
        Steps_ steps;  // without the DAC data writes
        size_t dataWrites;
    } cases[] = {
        {0, 129, 0, true, {"retrace", "out8 3C8 00", "retrace"}, 129 * 3},
        {0, 128, 0, true, {"retrace", "out8 3C8 00"}, 128 * 3},
        {0, 256, 0, false, {"out8 3C8 00"}, 256 * 3},
        {16, 16, 1, true, {"retrace", "out8 3C8 10"}, 16 * 3},
    };
    for (const Case& c : cases) {
        VgaReset();
        TraceStart();
        SetDacBlock(c.first, c.count, Far(colours), c.block, c.sync);
        EXPECT_EQ(Steps(), c.steps) << c.count;
        // Steps(true) also lists the DAC data writes, so the difference of the two sizes counts
        // those alone, three per register.
        EXPECT_EQ(Steps(true).size() - Steps().size(), c.dataWrites);
        // A block is 48 bytes, 16 colours of three. With block 1 and first 16, register 16 must
        // hold colours[48] to colours[50].
        for (uint16_t k = 0; k < c.count; ++k)
            for (int j = 0; j < 3; ++j)
                ASSERT_EQ(Vga().dac[c.first + k][j], colours[48 * c.block + 3 * k + j]);
    }
    // With 129: register 128 comes after the second retrace.
    VgaReset();
    TraceStart();
    SetDacBlock(0, 129, Far(colours), 0, true);
    const auto all = Steps(true);
    // 390 entries: two retraces, one address write and 387 data writes. The second retrace follows
    // the first 128 * 3 data writes, hence index 2 + 384.
    ASSERT_EQ(all.size(), 3u + 129 * 3);
    EXPECT_EQ(all[2 + 128 * 3], "retrace");
}

TEST_F(Vga_, DacBlockStaysWithinTheRegisters) {
    Bytes colours(768, 63);
    SetDacBlock(250, 100, Far(colours), 0, false);  // cut to 6 registers
    EXPECT_EQ(Steps(true).size(), 1u + 6 * 3);
    TraceStart();
    // A count of zero must return before the retrace wait too, although sync is set.
    SetDacBlock(0, 0, Far(colours), 0, true);
    EXPECT_TRUE(Steps().empty());
}

TEST_F(Vga_, Palette16ChangesItsSixteenRegisters) {
    SetVideoMode(kMode12);
    uint8_t before[256][3];
    memcpy(before, Vga().dac, sizeof before);
    Bytes palette(48);
    for (int i = 0; i < 48; ++i) palette[i] = uint8_t(63 - i);
    TraceStart();
    SetPalette16(Far(palette));
    EXPECT_EQ(Count(Steps(), "retrace"), 0u);
    // Indexed by colour, giving the DAC register that colour shows through: colour 6 uses register
    // 20 and colour 8 uses 56 (38h).
    const int changed[] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int r = 0; r < 256; ++r) {
        // Stays -1 for the 240 registers outside the list, which must keep their earlier values.
        int colour = -1;
        for (int k = 0; k < 16; ++k)
            if (changed[k] == r) colour = k;
        for (int j = 0; j < 3; ++j) {
            uint8_t want = colour >= 0 ? palette[3 * colour + j] : before[r][j];
            ASSERT_EQ(Vga().dac[r][j], want) << "register " << r;
        }
    }
}

TEST_F(Vga_, RetraceWaitIsBounded) {
    // An adapter whose bit never changes: the wait gives up.
    for (int stuck : {0x00, 0x08}) {
        // Bit 3 of the status is the vertical retrace bit, held low by 00h and high by 08h.
        Vga().status.stuck = stuck;
        EXPECT_FALSE(WaitRetrace());
    }
    Vga().status.stuck = -1;
    EXPECT_TRUE(WaitRetrace());
    EXPECT_EQ(Count(Steps(), "retrace"), 2u);  // the stuck-high phase and the real one
}

TEST_F(Vga_, ModeSetDefaultsAndPaging) {
    SetVideoMode(kMode13);
    EXPECT_EQ(memcmp(Vga().dac, kBiosDac256, 768), 0);
    // A marker above register 63, to show that the next mode set loads just 64 registers (192
    // bytes).
    Vga().dac[200][0] = 33;
    SetVideoMode(kMode12);
    EXPECT_EQ(memcmp(Vga().attr.palette, ColourRegisterMap, 16), 0);
    EXPECT_EQ(memcmp(Vga().dac, kBiosDac16, 192), 0);
    EXPECT_EQ(Vga().dac[200][0], 33) << "mode 12h keeps DAC registers 64 to 255";
    EXPECT_EQ(Vga().seq.mapMask, 0x0F);
    EXPECT_EQ(Vga().gc.readMapSelect, 0);
    // Colour 8 shows through register 38h; with 16 pages of 16 through 08h.
    EXPECT_EQ(VgaDacIndex16(8), 0x38);
    SelectPaging16();
    EXPECT_EQ(VgaDacIndex16(8), 0x08);
    BiosRegs r{};
    // Function 101Ah returns the paging mode in BL and the current page in BH, so 0001h means 16
    // pages of 16, page 0.
    r.ax = 0x101A;
    VideoBios(r);
    EXPECT_EQ(r.bx, 0x0001);
    SelectPaging4();
    EXPECT_EQ(VgaDacIndex16(8), 0x38);
}

}  // namespace
