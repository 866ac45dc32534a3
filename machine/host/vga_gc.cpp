// Graphics controller of the host model's VGA adapter.
//
//   3CEh  index (read and write; four bits decoded)
//   3CFh  data of the register the index selects:
//         04h Read Map Select: bits 0-1 the plane processor reads return;
//             the other bits read back 0
//         08h Bit Mask: FFh as the BIOS leaves it (kept, not applied)
//         others: kept as written; write mode 0, no rotation and Set/Reset
//         off are what the model does whatever they hold
#include "machine/host/vga_adapter.h"

namespace {

constexpr uint8_t kReadMapSelect = 0x04;
constexpr uint8_t kBitMask = 0x08;

uint8_t& Register(VgaGraphics& g) {
    uint8_t index = g.index & 0x0F;
    if (index == kReadMapSelect) return g.readMapSelect;
    if (index == kBitMask) return g.bitMask;
    return g.held[index];
}

}  // namespace

uint8_t VgaGcIndexRead() { return g_vga.gc.index; }

void VgaGcIndexWrite(uint8_t value) { g_vga.gc.index = value; }

uint8_t VgaGcDataRead() { return Register(g_vga.gc); }

void VgaGcDataWrite(uint8_t value) {
    VgaGraphics& g = g_vga.gc;
    Register(g) = (g.index & 0x0F) == kReadMapSelect ? (value & 0x03) : value;
}
