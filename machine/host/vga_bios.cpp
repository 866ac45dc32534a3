// The video BIOS of the host model (int 10h), with the defaults a mode set
// leaves (vga_bios_tables.cpp):
//   AH=00h   set mode AL: 03h, 12h, 13h (bit 7 keeps video memory); any other
//            mode is ignored
//   AH=0Fh   get mode: AL the mode, AH the columns, BH page 0
//   AX=1007h read palette register BL into BH (00h-14h; past them 0)
//   AX=1008h read the overscan register into BH
//   AX=1010h set DAC register BX to DH red, CH green, CL blue
//   AX=1013h colour paging: BL=00h BH bit 0 selects 16 pages of 16 (else 4
//            of 64); BL=01h selects page BH
//   AX=101Ah read paging: BL the paging mode, BH the page
//   AX=1A00h display combination: AL=1Ah, BL the active display (08h VGA
//            with colour display, 0Ch MCGA), BH the alternate (00h none);
//            with PCM_ADAPTER set to an adapter whose BIOS lacks the call,
//            nothing changes, as on such a BIOS
#include <string.h>

#include "machine/host/frame_clock.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/trace.h"
#include "machine/host/vga_adapter.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t kBiosMode = 0x449;  // the BIOS data area's current mode

void Paging(uint8_t bl, uint8_t bh) {
    const VgaAttribute& a = g_vga.attr;
    if (bl == 0x00) {
        VgaAttributeWrite(kAttrModeControl, static_cast<uint8_t>((a.modeControl & ~kAttrPages16) | (bh & 1 ? kAttrPages16 : 0)));
    } else if (bl == 0x01) {
        VgaAttributeWrite(kAttrColourSelect, (a.modeControl & kAttrPages16) ? (bh & 0x0F) : static_cast<uint8_t>((bh & 0x03) << 2));
    }
    g_vgaPictureChanged = g_vgaColoursChanged = true;
}

}  // namespace

void VgaSetMode(uint8_t request) {
    uint8_t mode = request & 0x7F;
    if (mode != 0x03 && mode != 0x12 && mode != 0x13) return;  // not modelled: ignored
    VgaState& v = g_vga;
    v.mode = mode;
    v.seq = VgaSequencer{};
    v.seq.mapMask = mode == 0x03 ? 0x03 : 0x0F;
    v.gc = VgaGraphics{};
    v.gc.bitMask = 0xFF;
    const uint8_t* pal = mode == 0x13 ? kBiosPalette256 : kBiosPalette16;
    for (uint8_t k = 0; k < 16; ++k) VgaAttributeWrite(k, pal[k]);
    VgaAttributeWrite(kAttrModeControl, 0);
    VgaAttributeWrite(kAttrOverscan, pal[16]);
    VgaAttributeWrite(kAttrColourPlaneEnable, 0x0F);
    VgaAttributeWrite(kAttrPanning, 0);
    VgaAttributeWrite(kAttrColourSelect, 0);
    if (mode == 0x13) {
        memcpy(v.dac, kBiosDac256, sizeof v.dac);
    } else {
        memcpy(v.dac, kBiosDac16, sizeof kBiosDac16);  // registers 64 to 255 keep theirs
    }
    v.dacWrite = v.dacRead = VgaDacAddress{};
    PcMemory()[kBiosMode] = mode;
    if (!(request & 0x80)) {
        memset(v.planes, 0, sizeof v.planes);
        memset(v.linear, 0, sizeof v.linear);
    }
    g_vgaPictureChanged = g_vgaColoursChanged = true;
    VgaRetarget();
}

void VgaAdapterReset() {
    memset(&g_vga, 0, sizeof g_vga);
    g_vga.status.stuck = -1;
    VgaSetMode(0x03);  // what the machine starts in; DAC 64 to 255 at 0
}

void VideoBios(BiosRegs& r) {
    TraceBios(r.ax, r.bx, r.cx, r.dx);
    FrameClockBios(r.ax);
    const VgaState& v = g_vga;
    uint8_t ah = r.ax >> 8, al = static_cast<uint8_t>(r.ax);
    if (ah == 0x00) {
        VgaSetMode(al);
    } else if (ah == 0x0F) {
        r.ax = static_cast<uint16_t>((v.mode == 0x13 ? 40 : 80) << 8 | v.mode);
        r.bx &= 0x00FF;
    } else if (r.ax == 0x1010) {
        VgaDacSet(static_cast<uint8_t>(r.bx), static_cast<uint8_t>(r.dx >> 8), static_cast<uint8_t>(r.cx >> 8),
                  static_cast<uint8_t>(r.cx));
    } else if (r.ax == 0x1013) {
        Paging(static_cast<uint8_t>(r.bx), static_cast<uint8_t>(r.bx >> 8));
    } else if (r.ax == 0x101A) {
        r.bx = static_cast<uint16_t>(v.attr.page << 8 | (v.attr.modeControl >> 7));
    } else if (r.ax == 0x1007) {
        uint8_t index = static_cast<uint8_t>(r.bx);
        r.bx = static_cast<uint16_t>(VgaAttributeRead(index) << 8 | index);
    } else if (r.ax == 0x1008) {
        r.bx = static_cast<uint16_t>(VgaAttributeRead(kAttrOverscan) << 8 | (r.bx & 0xFF));
    } else if (r.ax == 0x1A00) {
        uint8_t adapter = Settings().adapter;
        if (adapter != kAdapterEga) {
            r.ax = 0x001A;
            r.bx = adapter == kAdapterMcga ? 0x000C : 0x0008;
        }
    }
}
