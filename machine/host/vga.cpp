// The VGA adapter of the host model.
//
// Registers modelled (the rest of the adapter keeps what the BIOS sets):
//   3C4h/3C5h  sequencer index/data: 02h Map Mask, bits 0-3 enable planes 0-3
//              for processor writes
//   3CEh/3CFh  graphics controller index/data: 04h Read Map Select, the plane
//              processor reads return (its two low bits); write mode 0, no
//              rotation, Bit Mask FFh, Set/Reset off, as the BIOS leaves them
//   3C7h       DAC read address; 3C8h DAC write address; 3C9h DAC data: red,
//              green, blue, then the address moves on by one; 6 bits kept
//   3DAh       Input Status 1: bit 3 (and bit 0) set in the retrace of each
//              frame; a frame is kFrameReads reads of this port
// A 16-bit write to an index port stores its low byte as the index and its
// high byte in the data register behind it.
//
// Video BIOS, int 10h: AH=00h set mode (03h, 12h, 13h; bit 7 keeps memory),
// AH=0Fh get mode, AX=1007h/1008h read palette registers, AX=1010h set one DAC
// register, AX=1013h colour paging, AX=101Ah read paging.
//
// Memory A0000h-AFFFFh: in mode 12h the planes, under Map Mask for writes and
// Read Map Select for reads; in mode 13h one byte per pixel; in a text mode
// the window is not decoded (writes are lost, reads give FFh).
#include <string.h>

#include "machine/host/pc_model.h"
#include "machine/host/trace.h"
#include "machine/host/vga.h"
#include "machine/machine.h"

namespace {

VgaState g_vga;

bool Planar() { return g_vga.mode == 0x12; }
bool Linear() { return g_vga.mode == 0x13; }

// Where a processor write into the window lands when it lands in one place:
// the 13h memory, or the one plane Map Mask enables in mode 12h.  Set again
// whenever the mode or Map Mask changes.
void Retarget() {
    const VgaState& v = g_vga;
    uint8_t mask = v.seq[2] & 0x0F;
    if (Linear()) {
        g_vgaWriteTarget = const_cast<uint8_t*>(v.linear);
    } else if (Planar() && mask != 0 && (mask & (mask - 1)) == 0) {
        g_vgaWriteTarget = const_cast<uint8_t*>(v.planes[__builtin_ctz(mask)]);
    } else {
        g_vgaWriteTarget = nullptr;
    }
}

void SetMode(uint8_t request) {
    uint8_t mode = request & 0x7F;
    if (mode != 0x03 && mode != 0x12 && mode != 0x13) return;  // not modelled: ignored
    VgaState& v = g_vga;
    v.mode = mode;
    memset(v.seq, 0, sizeof v.seq);
    memset(v.gc, 0, sizeof v.gc);
    v.seqIndex = v.gcIndex = 0;
    v.seq[2] = mode == 0x03 ? 0x03 : 0x0F;
    v.gc[8] = 0xFF;  // Bit Mask
    const uint8_t* pal = mode == 0x13 ? kBiosPalette256 : kBiosPalette16;
    memcpy(v.attr, pal, 16);
    v.attr[0x10] = 0;
    v.attr[0x11] = pal[16];
    v.attr[0x12] = 0x0F;
    v.attr[0x13] = 0;
    v.attr[0x14] = 0;
    if (mode == 0x13) {
        memcpy(v.dac, kBiosDac256, sizeof v.dac);
    } else {
        memcpy(v.dac, kBiosDac16, sizeof kBiosDac16);  // registers 64 to 255 keep theirs
    }
    v.dacWrite = v.dacWriteStep = v.dacRead = v.dacReadStep = 0;
    PcMemory()[0x449] = mode;  // the BIOS data area's current mode
    if (!(request & 0x80)) {
        memset(v.planes, 0, sizeof v.planes);
        memset(v.linear, 0, sizeof v.linear);
    }
    VgaPictureChanged = VgaColoursChanged = true;
    Retarget();
}

uint8_t Page() {
    const VgaState& v = g_vga;
    return (v.attr[0x10] & 0x80) ? (v.attr[0x14] & 0x0F) : (v.attr[0x14] >> 2 & 0x03);
}

void Paging(uint8_t bl, uint8_t bh) {
    VgaState& v = g_vga;
    if (bl == 0x00) {
        v.attr[0x10] = static_cast<uint8_t>((v.attr[0x10] & 0x7F) | (bh & 1 ? 0x80 : 0));
    } else if (bl == 0x01) {
        v.attr[0x14] = (v.attr[0x10] & 0x80) ? (bh & 0x0F) : static_cast<uint8_t>((bh & 0x03) << 2);
    }
    VgaPictureChanged = VgaColoursChanged = true;
}

uint8_t StatusRead() {
    VgaState& v = g_vga;
    uint8_t value;
    if (v.stuckStatus >= 0) {
        value = static_cast<uint8_t>(v.stuckStatus);
    } else {
        bool retrace = v.statusReads % kFrameReads >= kFrameReads - kRetraceReads;
        ++v.statusReads;
        value = retrace ? 0x09 : 0x00;
    }
    bool retrace = value & 0x08;
    if (retrace && !v.lastRetrace) TraceRetrace();
    v.lastRetrace = retrace;
    return value;
}

}  // namespace

bool VgaPictureChanged = false;
bool VgaColoursChanged = false;
uint8_t* g_vgaWriteTarget = nullptr;

VgaState& Vga() {
    g_vgaWriteTarget = nullptr;  // the caller may change the state: the next block sets it again
    return g_vga;
}

void VgaReset() {
    memset(&g_vga, 0, sizeof g_vga);
    g_vga.stuckStatus = -1;
    SetMode(0x03);  // what the machine starts in; DAC 64 to 255 at 0
    VgaScreensReset();
}

// ---- Video memory -----------------------------------------------------------------

void VgaMemoryWrite(uint16_t offset, uint8_t value) {
    TraceMemoryWrite();
    VgaState& v = g_vga;
    if (Planar()) {
        for (int p = 0; p < 4; ++p) {
            if (v.seq[2] & (1 << p)) v.planes[p][offset] = value;
        }
        VgaPictureChanged = true;
    } else if (Linear()) {
        // Every byte lands whatever Map Mask holds, as on the reference PC
        // (DOSBox); a VGA in chain-4 would let Map Mask gate each byte by the
        // two low bits of its address.  The band drawn into the 13h memory
        // when the office scene fails shows the difference.
        v.linear[offset] = value;
        VgaPictureChanged = true;
    }
}

// The blocks are traced last, so that the trace's call ends the function.
void VgaMemoryFill(uint16_t offset, uint8_t value, uint32_t count) {
    if (count == 0) return;
    VgaState& v = g_vga;
    Retarget();
    if (Linear()) {
        far_detail::Fill(v.linear + offset, value, count);
        VgaPictureChanged = true;
    } else if (Planar()) {
        for (int p = 0; p < 4; ++p) {
            if (v.seq[2] & (1 << p)) far_detail::Fill(v.planes[p] + offset, value, count);
        }
        VgaPictureChanged = true;
    }
    TraceMemoryWrites(count);
}

void VgaMemoryCopy(uint16_t offset, const uint8_t* source, uint32_t count) {
    if (count == 0) return;
    VgaState& v = g_vga;
    Retarget();
    if (Linear()) {
        far_detail::Move(v.linear + offset, source, count);
        VgaPictureChanged = true;
    } else if (Planar()) {
        for (int p = 0; p < 4; ++p) {
            if (v.seq[2] & (1 << p)) far_detail::Move(v.planes[p] + offset, source, count);
        }
        VgaPictureChanged = true;
    }
    TraceMemoryWrites(count);
}

uint8_t VgaMemoryRead(uint16_t offset) {
    const VgaState& v = g_vga;
    if (Planar()) return v.planes[v.gc[4]][offset];
    if (Linear()) return v.linear[offset];
    return 0xFF;
}

// ---- Ports --------------------------------------------------------------------------

uint8_t PortIn8(uint16_t port) {
    VgaState& v = g_vga;
    switch (port) {
        case 0x3C4: return v.seqIndex;
        case 0x3C5: return v.seq[v.seqIndex & 7];
        case 0x3CE: return v.gcIndex;
        case 0x3CF: return v.gc[v.gcIndex & 15];
        case 0x3C9: {
            uint8_t value = v.dac[v.dacRead][v.dacReadStep];
            if (++v.dacReadStep == 3) {
                v.dacReadStep = 0;
                ++v.dacRead;
            }
            return value;
        }
        case 0x3DA:
            VgaFrame();
            return StatusRead();
        default: return 0xFF;
    }
}

namespace {

void Out(uint16_t port, uint8_t value) {
    VgaState& v = g_vga;
    switch (port) {
        case 0x3C4: v.seqIndex = value; break;
        case 0x3C5:
            v.seq[v.seqIndex & 7] = value;
            Retarget();
            break;
        case 0x3CE: v.gcIndex = value; break;
        case 0x3CF:
            // Read Map Select keeps its two bits; the others read back 0.
            v.gc[v.gcIndex & 15] = (v.gcIndex & 15) == 4 ? (value & 3) : value;
            break;
        case 0x3C7:
            v.dacRead = value;
            v.dacReadStep = 0;
            break;
        case 0x3C8:
            v.dacWrite = value;
            v.dacWriteStep = 0;
            break;
        case 0x3C9:
            v.dac[v.dacWrite][v.dacWriteStep] = value & 0x3F;
            if (++v.dacWriteStep == 3) {
                v.dacWriteStep = 0;
                ++v.dacWrite;
            }
            VgaPictureChanged = VgaColoursChanged = true;
            break;
        default: break;
    }
}

bool FrameSync(uint16_t port) { return port >= 0x3C4 && port <= 0x3CF && port != 0x3C8 && port != 0x3C9 && port != 0x3C7; }

}  // namespace

void PortOut8(uint16_t port, uint8_t value) {
    TraceOut8(port, value);
    if (FrameSync(port) && VgaColoursChanged) VgaFrame();
    Out(port, value);
}

void PortOut16(uint16_t port, uint16_t value) {
    TraceOut16(port, value);
    if (FrameSync(port) && VgaColoursChanged) VgaFrame();
    Out(port, static_cast<uint8_t>(value));
    Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// ---- Video BIOS ------------------------------------------------------------------------

void VideoBios(BiosRegs& r) {
    TraceBios(r.ax, r.bx, r.cx, r.dx);
    // Setting one DAC register is a step of loading a palette, well inside one
    // frame; every other request is a moment the screen is looked at.
    if (r.ax != 0x1010) VgaFrame();
    VgaState& v = g_vga;
    uint8_t ah = r.ax >> 8, al = static_cast<uint8_t>(r.ax);
    if (ah == 0x00) {
        SetMode(al);
    } else if (ah == 0x0F) {
        r.ax = static_cast<uint16_t>((v.mode == 0x03 ? 80 : v.mode == 0x13 ? 40 : 80) << 8 | v.mode);
        r.bx &= 0x00FF;
    } else if (r.ax == 0x1010) {
        uint8_t* c = v.dac[r.bx & 0xFF];
        c[0] = (r.dx >> 8) & 0x3F;
        c[1] = (r.cx >> 8) & 0x3F;
        c[2] = r.cx & 0x3F;
        VgaPictureChanged = VgaColoursChanged = true;
    } else if (r.ax == 0x1013) {
        Paging(static_cast<uint8_t>(r.bx), static_cast<uint8_t>(r.bx >> 8));
    } else if (r.ax == 0x101A) {
        r.bx = static_cast<uint16_t>(Page() << 8 | (v.attr[0x10] >> 7));
    } else if (r.ax == 0x1007) {
        uint8_t index = static_cast<uint8_t>(r.bx);
        uint8_t value = index < sizeof v.attr ? v.attr[index] : 0;
        r.bx = static_cast<uint16_t>(value << 8 | index);
    } else if (r.ax == 0x1008) {
        r.bx = static_cast<uint16_t>(v.attr[0x11] << 8 | (r.bx & 0xFF));
    }
}

// ---- The visible picture and the dump ------------------------------------------------------

uint8_t VgaDacIndex16(uint8_t c) {
    const VgaState& v = g_vga;
    uint8_t pal = v.attr[c & v.attr[0x12] & 0x0F];
    if (v.attr[0x10] & 0x80) return static_cast<uint8_t>((v.attr[0x14] & 0x0F) << 4 | (pal & 0x0F));
    return static_cast<uint8_t>((v.attr[0x14] & 0x0C) << 4 | (pal & 0x3F));
}

VgaPicture VgaVisible() {
    const VgaState& v = g_vga;
    VgaPicture pic;
    if (!Planar() && !Linear()) return pic;
    pic.width = Planar() ? 640 : 320;
    pic.height = Planar() ? 480 : 200;
    pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
    uint8_t* out = pic.rgb.data();
    for (uint32_t y = 0; y < pic.height; ++y) {
        for (uint32_t x = 0; x < pic.width; ++x) {
            uint8_t index;
            if (Planar()) {
                uint32_t offset = y * 80 + x / 8;
                uint8_t bit = static_cast<uint8_t>(7 - x % 8);
                uint8_t c = 0;
                for (int p = 0; p < 4; ++p) c |= static_cast<uint8_t>((v.planes[p][offset] >> bit & 1) << p);
                index = VgaDacIndex16(c);
            } else {
                index = v.linear[y * 320 + x];  // the pixel's byte picks the DAC register
            }
            for (int k = 0; k < 3; ++k) {
                uint8_t c6 = v.dac[index][k];
                *out++ = static_cast<uint8_t>(c6 << 2 | c6 >> 4);
            }
        }
    }
    return pic;
}
