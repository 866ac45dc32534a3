// The frame clock (frame_clock.h), the machine's reset, idle and end, and
// the adapter dump file (PCM_VGA_DUMP).
#include "machine/host/frame_clock.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/trace.h"
#include "machine/host/vga_adapter.h"

const ScreenOutputs* g_screenOutputs = nullptr;

namespace {

// The ports 3C4h-3CFh but the DAC's: a drawing's set-up (sequencer,
// graphics controller).
bool DrawingPort(uint16_t port) { return port >= 0x3C4 && port <= 0x3CF && (port < 0x3C7 || port > 0x3C9); }

bool WriteDump(const char* path) {
    std::vector<uint8_t> d = VgaDump();
    FILE* f = fopen(path, "wb");
    bool ok = f && fwrite(d.data(), 1, d.size(), f) == d.size();
    int err = errno;
    if (f && fclose(f) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (!ok) fprintf(stderr, "pc model: cannot write the adapter dump to %s: %s\n", path, strerror(err));
    return ok;
}

}  // namespace

void VgaFrame() {
    bool changed = g_vgaPictureChanged;
    g_vgaPictureChanged = g_vgaColoursChanged = false;
    if (g_screenOutputs) g_screenOutputs->frame(changed);
}

void FrameClockPortIn(uint16_t port) {
    if (port == 0x3DA) VgaFrame();
}

void FrameClockPortOut(uint16_t port) {
    if (DrawingPort(port) && g_vgaColoursChanged) VgaFrame();
}

void FrameClockBios(uint16_t ax) {
    if (ax != 0x1010) VgaFrame();
}

void ModelClockRead(uint32_t hundredths) {
    if (g_vgaPictureChanged) VgaFrame();
    if (g_screenOutputs) g_screenOutputs->clockRead(hundredths);
}

void WindowIdle() {
    if (g_screenOutputs) g_screenOutputs->idle();
}

void VgaReset() {
    VgaAdapterReset();
    g_vgaPictureChanged = g_vgaColoursChanged = false;
    if (g_screenOutputs) g_screenOutputs->reset();
}

bool MachineShutdown() {
    bool ok = true;
    VgaFrame();
    if (g_screenOutputs && !g_screenOutputs->finish()) ok = false;
    const char* dump = Settings().vgaDump;
    if (dump && *dump && !WriteDump(dump)) ok = false;
    if (!TraceClose()) ok = false;
    if (g_screenOutputs) g_screenOutputs->close();  // last: with "hold" the user looks at the final picture now
    return ok;
}
