// Video memory of the host model's VGA adapter: the processor's window
// A0000h-AFFFFh (offsets here are from A0000h).
//   mode 12h  four planes: a write lands in every plane Map Mask enables, a
//             read returns the plane Read Map Select names
//   mode 13h  one byte per pixel, whatever Map Mask holds
//   text      the window is not decoded: writes are lost, reads give FFh
// Blocks of writes (fills and copies) land in one array when they can: the
// write target, set again whenever the mode or Map Mask changes.
#include "machine/host/pc_model.h"
#include "machine/host/trace.h"
#include "machine/host/vga_adapter.h"

VgaState g_vga;
bool g_vgaPictureChanged = false;
bool g_vgaColoursChanged = false;
uint8_t* g_vgaWriteTarget = nullptr;

namespace {

bool Planar() { return g_vga.mode == 0x12; }
bool Linear() { return g_vga.mode == 0x13; }

}  // namespace

VgaState& Vga() {
    g_vgaWriteTarget = nullptr;  // the caller may change the state: the next block sets it again
    return g_vga;
}

// The 13h memory, or the one plane Map Mask enables in mode 12h; else none.
void VgaRetarget() {
    uint8_t mask = g_vga.seq.mapMask & 0x0F;
    if (Linear()) {
        g_vgaWriteTarget = g_vga.linear;
    } else if (Planar() && mask != 0 && (mask & (mask - 1)) == 0) {
        g_vgaWriteTarget = g_vga.planes[__builtin_ctz(mask)];
    } else {
        g_vgaWriteTarget = nullptr;
    }
}

void VgaMemoryWrite(uint16_t offset, uint8_t value) {
    TraceMemoryWrite();
    VgaState& v = g_vga;
    if (Planar()) {
        for (int p = 0; p < 4; ++p) {
            if (v.seq.mapMask & (1 << p)) v.planes[p][offset] = value;
        }
        g_vgaPictureChanged = true;
    } else if (Linear()) {
        // Every byte lands whatever Map Mask holds, as on the reference PC
        // (DOSBox); a VGA in chain-4 would let Map Mask gate each byte by the
        // two low bits of its address.  The band drawn into the 13h memory
        // when the office scene fails shows the difference.
        v.linear[offset] = value;
        g_vgaPictureChanged = true;
    }
}

// The blocks are traced last, so that the trace's call ends the function.
void VgaMemoryFill(uint16_t offset, uint8_t value, uint32_t count) {
    if (count == 0) return;
    VgaState& v = g_vga;
    VgaRetarget();
    if (Linear()) {
        far_detail::Fill(v.linear + offset, value, count);
        g_vgaPictureChanged = true;
    } else if (Planar()) {
        for (int p = 0; p < 4; ++p) {
            if (v.seq.mapMask & (1 << p)) far_detail::Fill(v.planes[p] + offset, value, count);
        }
        g_vgaPictureChanged = true;
    }
    TraceMemoryWrites(count);
}

void VgaMemoryCopy(uint16_t offset, const uint8_t* source, uint32_t count) {
    if (count == 0) return;
    VgaState& v = g_vga;
    VgaRetarget();
    if (Linear()) {
        far_detail::Move(v.linear + offset, source, count);
        g_vgaPictureChanged = true;
    } else if (Planar()) {
        for (int p = 0; p < 4; ++p) {
            if (v.seq.mapMask & (1 << p)) far_detail::Move(v.planes[p] + offset, source, count);
        }
        g_vgaPictureChanged = true;
    }
    TraceMemoryWrites(count);
}

uint8_t VgaMemoryRead(uint16_t offset) {
    const VgaState& v = g_vga;
    if (Planar()) return v.planes[v.gc.readMapSelect][offset];
    if (Linear()) return v.linear[offset];
    return 0xFF;
}
