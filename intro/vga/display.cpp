// VGA display control through the video BIOS and the VGA ports.
#include "intro/vga/display.h"

namespace {

constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kGraphicsIndex = 0x3CE;
constexpr uint16_t kDacWriteAddress = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint8_t kMapMask = 0x02;
constexpr uint8_t kReadMapSelect = 0x04;
constexpr uint8_t kAllPlanes = 0x0F;

constexpr uint16_t kDacRegisters = 256;
constexpr uint16_t kColourBytes = 3;  // red, green, blue
constexpr uint16_t kBlockBytes = kColours16 * kColourBytes;
constexpr uint16_t kHalfDac = kDacRegisters / 2;  // loaded at one retrace

// BL picks the sub-function of AX=1013h: 0 sets the paging mode from BH, 1 selects the page in BH.
void PagingRequest(uint8_t bl, uint8_t bh) {
    BiosRegs r{};
    r.ax = 0x1013;
    r.bx = static_cast<uint16_t>(bh << 8 | bl);
    VideoBios(r);
}

// The masked bit is compared whole, so wanted must be 0 or kRetraceBit; with another value the
// loop would use up its reads and return false.
bool WaitBit(uint8_t wanted) {
    for (uint32_t n = 0; n < kRetraceReadLimit; ++n) {
        if ((PortIn8(kInputStatus1) & kRetraceBit) == wanted) return true;
    }
    return false;
}

// The DAC takes three data writes per register and then steps to the next, so the caller sets the
// write address once, beforehand.
void WriteColours(FarPtr source, uint16_t count) {
    for (uint16_t k = 0; k < count; ++k) {
        FarPtr c = FarAdvance(source, static_cast<uint16_t>(kColourBytes * k));
        PortOut8(kDacData, FarRead(c));
        PortOut8(kDacData, FarRead(FarAdvance(c, 1)));
        PortOut8(kDacData, FarRead(FarAdvance(c, 2)));
    }
}

}  // namespace

const uint8_t ColourRegisterMap[kColours16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

bool WaitRetrace() {
    // Started inside a retrace, the wait lets it end and takes the next one.
    if (!WaitBit(0)) return false;
    return WaitBit(kRetraceBit);
}

bool HasVga() {
    BiosRegs r{};
    r.ax = 0x1A00;
    VideoBios(r);
    uint8_t active = static_cast<uint8_t>(r.bx);
    return static_cast<uint8_t>(r.ax) == 0x1A && (active == 0x07 || active == 0x08);
}

// With bit 7 of the mode number clear, as in 12h and 13h, the BIOS also clears the display memory.
void SetVideoMode(uint8_t mode) {
    BiosRegs r{};
    r.ax = mode;  // AH = 00h
    VideoBios(r);
}

void SelectPaging16() {
    PagingRequest(0x00, 0x01);
    PagingRequest(0x01, 0x00);
}

void SelectPaging4() {
    PagingRequest(0x00, 0x00);
    PagingRequest(0x01, 0x00);
}

void SetDacBlock(uint8_t first, uint16_t count, FarPtr source, uint8_t block, bool sync) {
    // From register 250 on there is room for 6, so a count of 10 is cut to 6.
    uint16_t room = static_cast<uint16_t>(kDacRegisters - first);
    if (count > room) count = room;
    if (count == 0) return;
    FarPtr colours = FarAdvance(source, static_cast<uint16_t>(kBlockBytes * block));
    // The result is ignored: when the wait gives up, the colours are loaded all the same.
    if (sync) WaitRetrace();
    PortOut8(kDacWriteAddress, first);
    if (sync && count > kHalfDac) {
        WriteColours(colours, kHalfDac);
        WaitRetrace();
        // The write address has moved on to first + 128 by itself.
        WriteColours(FarAdvance(colours, kColourBytes * kHalfDac),
                     static_cast<uint16_t>(count - kHalfDac));
    } else {
        WriteColours(colours, count);
    }
}

void SetPalette256(FarPtr palette) { SetDacBlock(0, kDacRegisters, palette, 0, true); }

// Colour 6, for example, takes bytes 18 to 20 of the palette and goes to DAC register 14h.
void SetPalette16(FarPtr palette) {
    for (uint8_t i = 0; i < kColours16; ++i) {
        FarPtr c = FarAdvance(palette, static_cast<uint16_t>(kColourBytes * i));
        BiosRegs r{};
        r.ax = 0x1010;
        r.bx = ColourRegisterMap[i];
        r.dx = static_cast<uint16_t>(FarRead(c) << 8);                                // DH red
        r.cx = static_cast<uint16_t>(FarRead(FarAdvance(c, 1)) << 8 | FarRead(FarAdvance(c, 2)));  // CH green, CL blue
        VideoBios(r);
    }
}

void SelectPlane(uint8_t plane) {
    // Plane 2 gives mask 04h. Plane 4, which PlanarSink selects after its last plane, gives 10h,
    // outside the four plane bits; from 8 on the mask is 0.
    uint8_t mask = static_cast<uint8_t>(plane < 8 ? 1u << plane : 0);
    // A word written to the index port puts its low byte in the index and its high byte in the
    // data register after it: 0402h enables plane 2.
    PortOut16(kSequencerIndex, static_cast<uint16_t>(mask << 8 | kMapMask));
    PortOut16(kGraphicsIndex, static_cast<uint16_t>(plane << 8 | kReadMapSelect));
}

void EnableAllPlanes() { PortOut16(kSequencerIndex, static_cast<uint16_t>(kAllPlanes << 8 | kMapMask)); }
