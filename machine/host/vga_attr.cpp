// Attribute controller of the host model's VGA adapter.  The programs reach
// it only through the video BIOS (int 10h AX=1007h, 1008h, 1013h, 101Ah), so
// its port 3C0h is not modelled; the registers by index:
//   00h-0Fh  palette registers: a colour number's DAC register bits
//   10h      mode control: bit 7 set, 16 pages of 16 colours (the page gives
//            DAC bits 4-7, the palette register bits 0-3); clear, 4 pages of
//            64 (the page gives bits 6-7, the palette register bits 0-5)
//   11h      overscan
//   12h      colour plane enable: bits 0-3, the planes a pixel takes bits from
//   13h      horizontal panning (kept, not applied)
//   14h      colour select: bits 0-3 the page of 16; bits 2-3 the page of 4
// Writing 10h or 14h sets the colour page again.
#include "machine/host/vga_adapter.h"

namespace {

void SetPage(VgaAttribute& a) {
    if (a.modeControl & kAttrPages16) {
        a.page = a.colourSelect & 0x0F;
        a.pageBase = static_cast<uint8_t>(a.page << 4);
        a.pageBits = 0x0F;
    } else {
        a.page = a.colourSelect >> 2 & 0x03;
        a.pageBase = static_cast<uint8_t>(a.page << 6);
        a.pageBits = 0x3F;
    }
}

}  // namespace

uint8_t VgaAttributeRead(uint8_t index) {
    const VgaAttribute& a = g_vga.attr;
    if (index < 0x10) return a.palette[index];
    switch (index) {
        case kAttrModeControl: return a.modeControl;
        case kAttrOverscan: return a.overscan;
        case kAttrColourPlaneEnable: return a.colourPlaneEnable;
        case kAttrPanning: return a.panning;
        case kAttrColourSelect: return a.colourSelect;
        default: return 0;
    }
}

void VgaAttributeWrite(uint8_t index, uint8_t value) {
    VgaAttribute& a = g_vga.attr;
    if (index < 0x10) {
        a.palette[index] = value;
    } else {
        switch (index) {
            case kAttrModeControl: a.modeControl = value; break;
            case kAttrOverscan: a.overscan = value; break;
            case kAttrColourPlaneEnable: a.colourPlaneEnable = value; break;
            case kAttrPanning: a.panning = value; break;
            case kAttrColourSelect: a.colourSelect = value; break;
            default: return;
        }
        SetPage(a);
    }
    g_vgaPictureChanged = g_vgaColoursChanged = true;
}

uint8_t VgaDacIndex16(uint8_t c) {
    const VgaAttribute& a = g_vga.attr;
    uint8_t pal = a.palette[c & a.colourPlaneEnable & 0x0F];
    return static_cast<uint8_t>(a.pageBase | (pal & a.pageBits));
}
