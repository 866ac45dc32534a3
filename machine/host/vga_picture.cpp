// What the host model's adapter shows, and its state as the dump tool reads
// it off a PC.  Both take the colour page from the attribute controller's
// derived state (vga_attr.cpp), so the picture and the dump agree on it.
#include <string.h>

#include "machine/host/vga_adapter.h"
#include "machine/vga_dump_layout.h"

namespace {

// One plane holds one bit per pixel, so a planar row takes 640 / 8 = 80 bytes.
constexpr uint32_t kPlanarWidth = 640, kPlanarHeight = 480, kPlanarRowBytes = 80;
constexpr uint32_t kLinearWidth = 320, kLinearHeight = 200;
constexpr uint32_t kPlanarPlaneBytes = kPlanarRowBytes * kPlanarHeight;  // 38400
constexpr uint32_t kLinearBytes = kLinearWidth * kLinearHeight;          // 64000

}  // namespace

// Outside modes 12h and 13h the picture comes back unfilled; callers test for width 0 before using
// it. The change flags are left as they are.
VgaPicture VgaVisible() {
    const VgaState& v = g_vga;
    bool planar = v.mode == 0x12;
    VgaPicture pic;
    if (!planar && v.mode != 0x13) return pic;
    pic.width = planar ? kPlanarWidth : kLinearWidth;
    pic.height = planar ? kPlanarHeight : kLinearHeight;
    pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
    uint8_t* out = pic.rgb.data();
    for (uint32_t y = 0; y < pic.height; ++y) {
        for (uint32_t x = 0; x < pic.width; ++x) {
            uint8_t index;
            if (planar) {
                uint32_t offset = y * kPlanarRowBytes + x / 8;
                // The leftmost pixel of a byte is its top bit: x = 10 falls in byte 1 of the row,
                // bit 5.
                uint8_t bit = static_cast<uint8_t>(7 - x % 8);
                uint8_t c = 0;
                // Plane p gives bit p of the colour, so a pixel set in planes 0 and 2 only has
                // colour 5.
                for (int p = 0; p < 4; ++p) c |= static_cast<uint8_t>((v.planes[p][offset] >> bit & 1) << p);
                index = VgaDacIndex16(c);
            } else {
                index = v.linear[y * kLinearWidth + x];  // the pixel's byte picks the DAC register
            }
            for (int k = 0; k < 3; ++k) {
                // Six bits widen to eight by repeating the top two at the bottom, so 00h stays
                // 00h, 20h becomes 82h and 3Fh reaches full FFh.
                uint8_t c6 = v.dac[index][k];
                *out++ = static_cast<uint8_t>(c6 << 2 | c6 >> 4);
            }
        }
    }
    return pic;
}

// The header comes first, then the visible part of video memory; in any other mode the dump is the
// header alone.
std::vector<uint8_t> VgaDump() {
    const VgaState& v = g_vga;
    std::vector<uint8_t> d(kDumpHeaderBytes, 0);
    memcpy(d.data(), "KVGA", 4);
    d[4] = 1;
    d[kDumpMode] = v.mode;
    d[kDumpPagingMode] = v.attr.modeControl >> 7;
    d[kDumpPage] = v.attr.page;
    d[kDumpMapMask] = v.seq.mapMask;
    d[kDumpReadMap] = v.gc.readMapSelect;
    // The DAC goes out as its raw 6-bit values, not widened as in the picture.
    memcpy(d.data() + kDumpDac, v.dac, sizeof v.dac);
    memcpy(d.data() + kDumpPalette, v.attr.palette, 16);
    d[kDumpPalette + 16] = v.attr.overscan;
    if (v.mode == 0x13) {
        d.resize(kDumpHeaderBytes + kLinearBytes);
        memcpy(d.data() + kDumpHeaderBytes, v.linear, kLinearBytes);
    } else if (v.mode == 0x12) {
        // The planes follow one another, 4 * 38400 = 153600 bytes in all; plane 2 starts 76800
        // bytes after the header.
        d.resize(kDumpHeaderBytes + 4 * kPlanarPlaneBytes);
        for (int p = 0; p < 4; ++p) memcpy(d.data() + kDumpHeaderBytes + p * kPlanarPlaneBytes, v.planes[p], kPlanarPlaneBytes);
    }
    return d;
}
