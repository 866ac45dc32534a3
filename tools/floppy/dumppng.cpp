// dumppng DUMP PNG: draws an adapter dump as the screen shows it, through the
// host model's own picture (colour number, palette register, paging, DAC) and
// PNG writer, so that a screen from the reference PC and one from the host
// model compare pixel for pixel.  Exit code 1 when the dump cannot be read or
// holds a mode without a picture (text modes), 2 on wrong arguments.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "machine/host/pc_model.h"
#include "machine/host/png_file.h"
#include "machine/host/vga_adapter.h"
#include "machine/vga_dump_layout.h"

namespace {

bool Load(const std::vector<uint8_t>& d) {
    if (d.size() < kDumpHeaderBytes || memcmp(d.data(), "KVGA", 4) != 0 || d[4] != 1) return false;
    uint8_t mode = d[kDumpMode];
    size_t memory = mode == 0x13 ? 64000 : mode == 0x12 ? 4 * 38400 : 0;
    if (!memory || d.size() != kDumpHeaderBytes + memory) return false;
    VgaReset();
    VgaState& v = Vga();
    v.mode = mode;
    memcpy(v.dac, d.data() + kDumpDac, sizeof v.dac);
    for (uint8_t k = 0; k < 16; ++k) VgaAttributeWrite(k, d[kDumpPalette + k]);
    VgaAttributeWrite(kAttrOverscan, d[kDumpPalette + 16]);
    VgaAttributeWrite(kAttrColourPlaneEnable, 0x0F);  // every plane shows, as a mode set leaves it
    if (d[kDumpPagingMode]) {
        VgaAttributeWrite(kAttrModeControl, kAttrPages16);
        VgaAttributeWrite(kAttrColourSelect, d[kDumpPage] & 0x0F);
    } else {
        VgaAttributeWrite(kAttrModeControl, 0);
        VgaAttributeWrite(kAttrColourSelect, static_cast<uint8_t>((d[kDumpPage] & 0x03) << 2));
    }
    const uint8_t* mem = d.data() + kDumpMemory;
    if (mode == 0x13) {
        memcpy(v.linear, mem, 64000);
    } else {
        for (int p = 0; p < 4; ++p) memcpy(v.planes[p], mem + p * 38400, 38400);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: dumppng DUMP PNG\n");
        return 2;
    }
    std::vector<uint8_t> d;
    if (FILE* f = fopen(argv[1], "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
        fclose(f);
    } else {
        fprintf(stderr, "dumppng: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!Load(d)) {
        fprintf(stderr, "dumppng: %s is not a dump of mode 12h or 13h\n", argv[1]);
        return 1;
    }
    VgaPicture pic = VgaVisible();
    return WritePng(argv[2], pic.rgb.data(), pic.width, pic.height) ? 0 : 1;
}
