// What the host model writes out of the adapter: the screens as PNG files
// (PCM_SCREENS) and in the window (PCM_WINDOW, window.cpp), the adapter dump
// (PCM_VGA_DUMP) and the trace at exit.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/trace.h"
#include "machine/host/vga.h"
#include "machine/host/window.h"
#include "tools/vgadump/dump_layout.h"

namespace {

uint32_t g_screenNumber = 0;
VgaPicture g_lastScreen;  // the picture of the last file written

bool SamePicture(const VgaPicture& a, const VgaPicture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

void WriteScreen(const VgaPicture& pic, const char* name) {
    mkdir(Settings().screensDir, 0777);  // made when missing; an existing one is kept
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", Settings().screensDir, name);
    WritePng(path, pic.rgb.data(), pic.width, pic.height);
}

}  // namespace

void ModelClockRead(uint32_t) {}

void VgaScreensReset() {
    g_screenNumber = 0;
    g_lastScreen = VgaPicture{};
    VgaPictureChanged = VgaColoursChanged = false;
}

void VgaFrame() {
    WindowPump();
    VgaColoursChanged = false;
    if (!VgaPictureChanged) return;
    VgaPictureChanged = false;
    const char* dir = Settings().screensDir;
    bool toFiles = dir && *dir;
    if (!toFiles && Settings().window == kWindowOff) return;
    VgaPicture pic = VgaVisible();
    if (pic.width == 0) return;
    WindowShow(pic);
    if (!toFiles || SamePicture(pic, g_lastScreen)) return;
    char name[32];
    snprintf(name, sizeof name, "screen-%03u.png", ++g_screenNumber);
    WriteScreen(pic, name);
    g_lastScreen = std::move(pic);
}

std::vector<uint8_t> VgaDump() {
    const VgaState& v = Vga();
    std::vector<uint8_t> d(kDumpHeaderBytes, 0);
    memcpy(d.data(), "KVGA", 4);
    d[4] = 1;
    d[kDumpMode] = v.mode;
    d[kDumpPagingMode] = v.attr[0x10] >> 7;
    d[kDumpPage] = (v.attr[0x10] & 0x80) ? (v.attr[0x14] & 0x0F) : (v.attr[0x14] >> 2 & 0x03);
    d[kDumpMapMask] = v.seq[2];
    d[kDumpReadMap] = v.gc[4];
    memcpy(d.data() + kDumpDac, v.dac, 768);
    memcpy(d.data() + kDumpPalette, v.attr, 16);
    d[kDumpPalette + 16] = v.attr[0x11];
    if (v.mode == 0x13) {
        d.resize(kDumpHeaderBytes + 64000);
        memcpy(d.data() + kDumpHeaderBytes, v.linear, 64000);
    } else if (v.mode == 0x12) {
        d.resize(kDumpHeaderBytes + 4 * 38400);
        for (int p = 0; p < 4; ++p) memcpy(d.data() + kDumpHeaderBytes + p * 38400, v.planes[p], 38400);
    }
    return d;
}

bool VgaAtExit() {
    bool ok = true;
    VgaFrame();
    const HostSettings& s = Settings();
    if ((s.screensDir && *s.screensDir) || s.window != kWindowOff) {
        VgaPicture pic = VgaVisible();
        if (pic.width && s.screensDir && *s.screensDir) WriteScreen(pic, "final.png");
        WindowShow(pic);
    }
    if (s.vgaDump && *s.vgaDump) {
        std::vector<uint8_t> d = VgaDump();
        FILE* f = fopen(s.vgaDump, "wb");
        if (!f || fwrite(d.data(), 1, d.size(), f) != d.size()) {
            fprintf(stderr, "pc model: cannot write the adapter dump to %s\n", s.vgaDump);
            ok = false;
        }
        if (f && fclose(f) != 0) ok = false;
    }
    if (!TraceClose()) ok = false;
    WindowAtExit();  // last: with "hold" the user looks at the final picture now
    return ok;
}
