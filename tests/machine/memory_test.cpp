// The model's memory path.  A fill or copy of a block must leave memory, the
// adapter and the trace exactly as the same writes one byte at a time do:
// ranges below, across and inside the VGA window, in every mode and Map Mask
// the programs use.  The planar decoder writes whole spans; the planes must
// hold what the linear decoder produces, laid out row by row and plane by plane.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "intro/intro.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/trace.h"
#include "machine/host/vga_adapter.h"
#include "machine/machine.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything a write can change: the megabyte, the planes, the 13h memory,
// and the memory writes the trace counted.
struct Snapshot {
    Bytes memory, planes, linear;
    uint32_t traced = 0;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    Snapshot s;
    s.memory.assign(PcMemory(), PcMemory() + kPcMemorySize);
    const VgaState& v = Vga();
    s.planes.assign(&v.planes[0][0], &v.planes[0][0] + sizeof v.planes);
    s.linear.assign(v.linear, v.linear + sizeof v.linear);
    for (const TraceEvent& e : TraceEvents()) {
        if (e.kind == TraceKind::Memory) s.traced += e.count;
    }
    return s;
}

struct Mode {
    uint16_t bios;    // int 10h AX
    uint8_t mapMask;  // written to sequencer register 02h after the mode set
};

// A fresh machine in the given mode, with a pattern in memory and planes.
void Fresh(const Mode& m) {
    testsupport::QuietModel();
    BiosRegs r{m.bios, 0, 0, 0};
    VideoBios(r);
    for (uint32_t i = 0; i < kPcMemorySize; ++i) PcMemory()[i] = static_cast<uint8_t>(i * 7 + 1);
    VgaState& v = Vga();
    for (uint32_t i = 0; i < sizeof v.planes; ++i) (&v.planes[0][0])[i] = static_cast<uint8_t>(i * 13 + 5);
    for (uint32_t i = 0; i < sizeof v.linear; ++i) v.linear[i] = static_cast<uint8_t>(i * 3 + 2);
    PortOut16(0x3C4, static_cast<uint16_t>(m.mapMask << 8 | 0x02));
    TraceStart();
}

const Mode kModes[] = {{0x0013, 0x0F}, {0x0012, 0x0F}, {0x0012, 0x01}, {0x0012, 0x08},
                       {0x0012, 0x05}, {0x0012, 0x00}, {0x0003, 0x03}};

struct Range {
    uint32_t linear;
    uint16_t count;
};

// Below, across the window's start, inside (short ones of each inline size,
// one row, longer than the inline blocks, its last byte), across its end,
// above it; and a block of 65535 bytes over the whole window.
const Range kRanges[] = {{0x9F000, 300},  {0x9F800, 7},    {0x9FFF8, 16},   {0x9FF00, 0x200},
                         {0xA0000, 1},    {0xA0600, 2},    {0x9F900, 3},    {0xA0400, 5},
                         {0xA0500, 12},
                         {0xA0010, 16},   {0xA0100, 80},   {0xA1234, 33},    {0xA2000, 257},
                         {0xA3000, 4000}, {0xAFFFF, 1},    {0xAFFF0, 0x20},  {0xB0000, 128},
                         {0xA0000, 0xFFFF}, {0x98000, 0xFFFF}};

class MemoryPath : public ::testing::Test {
protected:
    void TearDown() override { TraceStop(); }
};

TEST_F(MemoryPath, FillIsTheSameAsSingleWrites) {
    for (const Mode& m : kModes) {
        for (const Range& r : kRanges) {
            SCOPED_TRACE(testing::Message() << "mode " << std::hex << m.bios << " mask " << int(m.mapMask)
                                            << " at " << r.linear << " count " << std::dec << r.count);
            Fresh(m);
            FarPtr p{PcMemory() + r.linear};
            for (uint32_t i = 0; i < r.count; ++i) FarWrite(FarAdvance(p, static_cast<uint16_t>(i)), 0xC3);
            Snapshot expected = Take();
            Fresh(m);
            FarFill(p, 0xC3, r.count);
            EXPECT_TRUE(Take() == expected);
        }
    }
}

TEST_F(MemoryPath, CopyIsTheSameAsSingleWrites) {
    // Sources in conventional memory, in host data, and in the window itself
    // (read through Read Map Select, byte by byte).
    static uint8_t hostData[0x10000];
    for (uint32_t i = 0; i < sizeof hostData; ++i) hostData[i] = static_cast<uint8_t>(i ^ 0x5A);
    const uint8_t* sources[] = {PcMemory() + 0x10000, hostData, PcMemory() + 0xA8000};
    for (const Mode& m : kModes) {
        for (const Range& r : kRanges) {
            for (const uint8_t* src : sources) {
                if (src == PcMemory() + 0xA8000 && r.count > 0x8000) continue;
                SCOPED_TRACE(testing::Message() << "mode " << std::hex << m.bios << " mask " << int(m.mapMask)
                                                << " at " << r.linear << " count " << std::dec << r.count
                                                << " source " << (src == hostData ? "host" : "model"));
                FarPtr s{const_cast<uint8_t*>(src)}, d{PcMemory() + r.linear};
                Fresh(m);
                for (uint32_t i = 0; i < r.count; ++i) {
                    FarWrite(FarAdvance(d, static_cast<uint16_t>(i)), FarRead(FarAdvance(s, static_cast<uint16_t>(i))));
                }
                Snapshot expected = Take();
                Fresh(m);
                FarCopy(d, s, r.count);
                EXPECT_TRUE(Take() == expected);
            }
        }
    }
}

TEST_F(MemoryPath, OverlappingCopiesAscendAsRepMovsb) {
    // dst - src: a destination above the source repeats the source's first
    // bytes; below it, every byte comes across once.
    const int shifts[] = {1, 3, 8, 15, 16, 40, -1, -16, -100};
    const uint16_t counts[] = {3, 5, 12, 16, 31, 200, 1000};
    for (int shift : shifts) {
        for (uint16_t count : counts) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << " count " << count);
            Fresh(kModes[0]);
            uint8_t* src = PcMemory() + 0x30000;
            Bytes expected(PcMemory(), PcMemory() + kPcMemorySize);
            for (uint32_t i = 0; i < count; ++i) expected[0x30000 + shift + i] = expected[0x30000 + i];
            FarCopy(FarPtr{src + shift}, FarPtr{src}, count);
            EXPECT_TRUE(Bytes(PcMemory(), PcMemory() + kPcMemorySize) == expected);
        }
    }
}

TEST_F(MemoryPath, ABlockIsOneTraceEntry) {
    Fresh({0x0012, 0x0F});
    PortOut16(0x3C4, 0x0102);
    FarFill(MakeFar(0xA000, 0), 0x11, 38400);
    PortOut16(0x3C4, 0x0202);
    FarCopy(MakeFar(0xA000, 100), FarPtr{PcMemory() + 0x10000}, 500);
    FarFill(FarPtr{PcMemory() + 0x9FF00}, 0, 0x180);  // 0x80 of it in the window
    std::vector<uint32_t> runs;
    for (const TraceEvent& e : TraceEvents()) {
        if (e.kind == TraceKind::Memory) runs.push_back(e.count);
    }
    EXPECT_EQ(runs, (std::vector<uint32_t>{38400, 500 + 0x80}));
}

TEST_F(MemoryPath, StateChangedThroughTheAdapterRecordIsSeen) {
    // Tests and tools may set Map Mask in the record itself, not by the port.
    Fresh({0x0012, 0x01});
    Vga().seq.mapMask = 0x0C;
    FarFill(MakeFar(0xA000, 0), 0x99, 16);
    const VgaState& v = Vga();
    EXPECT_NE(v.planes[0][0], 0x99);
    EXPECT_NE(v.planes[1][0], 0x99);
    EXPECT_EQ(v.planes[2][0], 0x99);
    EXPECT_EQ(v.planes[3][15], 0x99);
}

// Random codes: runs and literals of every length, some empty literals.
Bytes RandomCodes(std::mt19937& rng, uint32_t produce) {
    Bytes codes;
    uint32_t made = 0;
    while (made < produce) {
        uint32_t kind = rng() % 3;
        if (kind == 0) {
            uint8_t n = static_cast<uint8_t>(1 + rng() % 128);
            codes.push_back(static_cast<uint8_t>(-static_cast<int>(n)));
            codes.push_back(static_cast<uint8_t>(rng()));
            made += n;
        } else {
            uint8_t n = static_cast<uint8_t>(rng() % 128);
            codes.push_back(n);
            for (uint8_t k = 0; k < n; ++k) codes.push_back(static_cast<uint8_t>(rng()));
            made += n;
        }
    }
    return codes;
}

TEST_F(MemoryPath, PlanarSpansLayOutWhatTheLinearDecoderProduces) {
    struct Window {
        uint16_t x, y, width, height, rowWidth;
    };
    const Window windows[] = {{0, 0, 640, 480, 640}, {0, 372, 640, 82, 640}, {8, 10, 8, 3, 640},
                              {200, 100, 48, 50, 640}, {632, 0, 8, 480, 640}, {16, 5, 24, 7, 64}};
    std::mt19937 rng(10);
    for (const Window& w : windows) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "window " << w.x << "," << w.y << " " << w.width << "x"
                                            << w.height << " row " << w.rowWidth << " round " << round);
            const uint32_t wb = w.width / 8, sb = w.rowWidth / 8, plane = wb * w.height;
            // Short of the window, exactly it, and past it.
            uint32_t produce = round == 0 ? plane * 4 / 3 : round == 1 ? plane * 4 : plane * 4 + 500;
            Bytes codes = RandomCodes(rng, produce);
            if (codes.size() > 60000) codes.resize(60000);
            FarPtr packed{PcMemory() + 0x10000};
            memcpy(packed.host, codes.data(), codes.size());
            uint16_t length = static_cast<uint16_t>(codes.size());

            Fresh({0x0012, 0x0F});
            FarPtr linear{PcMemory() + 0x30000};
            uint32_t room = 4 * plane;
            FarFill(linear, 0, static_cast<uint16_t>(room < 0xFFFF ? room : 0xFFFF));
            uint32_t made = UnpackLinear(packed, linear, length, length, static_cast<uint16_t>(room < 0xFFFF ? room : 0xFFFF)) + 1;
            Bytes expected[4];
            const VgaState& v = Vga();
            for (int p = 0; p < 4; ++p) expected[p].assign(v.planes[p], v.planes[p] + 0x10000);
            for (uint32_t j = 0; j < room && j < made; ++j) {
                uint32_t p = j / plane, r = j % plane / wb, c = j % wb;
                expected[p][(w.y + r) * sb + w.x / 8 + c] = linear.host[j];
            }

            DrawPlanarWindow(packed, MakeFar(0xA000, 0), length, length, {w.x, w.y, w.width, w.height}, w.rowWidth);
            for (int p = 0; p < 4; ++p) {
                EXPECT_TRUE(Bytes(v.planes[p], v.planes[p] + 0x10000) == expected[p]) << "plane " << p;
            }
        }
    }
}

}  // namespace
