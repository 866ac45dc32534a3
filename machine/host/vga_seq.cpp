// Sequencer of the host model's VGA adapter.
//
//   3C4h  index (read and write; three bits decoded)
//   3C5h  data of the register the index selects:
//         02h Map Mask: bits 0-3 enable planes 0-3 for processor writes;
//             bits 4-7 read back as written and do nothing
//         others: kept as written, no effect on the model
// A Map Mask write moves where the next write into the window lands.
#include "machine/host/vga_adapter.h"

namespace {

constexpr uint8_t kMapMask = 0x02;

uint8_t& Register(VgaSequencer& s) {
    uint8_t index = s.index & 0x07;
    return index == kMapMask ? s.mapMask : s.held[index];
}

}  // namespace

uint8_t VgaSeqIndexRead() { return g_vga.seq.index; }

void VgaSeqIndexWrite(uint8_t value) { g_vga.seq.index = value; }

uint8_t VgaSeqDataRead() { return Register(g_vga.seq); }

void VgaSeqDataWrite(uint8_t value) {
    Register(g_vga.seq) = value;
    VgaRetarget();
}
