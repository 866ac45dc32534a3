// The port decode of the host model's VGA adapter, and Input Status 1.
//
//   3C4h/3C5h  sequencer (vga_seq.cpp)
//   3C7h       DAC read address; 3C8h DAC write address; 3C9h DAC data
//              (vga_dac.cpp)
//   3CEh/3CFh  graphics controller (vga_gc.cpp)
//   3DAh       Input Status 1 (read): bit 3 (and bit 0) set in the retrace of
//              each frame; a frame is kFrameReads reads of this port
// Any other port reads FFh and ignores writes.  A 16-bit write to a port
// writes its low byte there and its high byte to the next port (index, then
// data).  Every access is traced and shown to the frame clock first.
#include "machine/host/frame_clock.h"
#include "machine/host/trace.h"
#include "machine/host/vga_adapter.h"
#include "machine/machine.h"

namespace {

// Input Status 1.  Bit 3 is the vertical retrace; bit 0, display disabled,
// is set with it (the model has no horizontal retrace of its own).
constexpr uint8_t kStatusRetrace = 0x08;
constexpr uint8_t kStatusDisplayOff = 0x01;

uint8_t InputStatusRead() {
    VgaInputStatus& s = g_vga.status;
    uint8_t value;
    if (s.stuck >= 0) {
        value = static_cast<uint8_t>(s.stuck);
    } else {
        bool retrace = s.reads % kFrameReads >= kFrameReads - kRetraceReads;
        ++s.reads;
        value = retrace ? (kStatusRetrace | kStatusDisplayOff) : 0x00;
    }
    bool retrace = value & kStatusRetrace;
    if (retrace && !s.lastRetrace) TraceRetrace();
    s.lastRetrace = retrace;
    return value;
}

void Out(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C4: VgaSeqIndexWrite(value); break;
        case 0x3C5: VgaSeqDataWrite(value); break;
        case 0x3C7: VgaDacReadAddressWrite(value); break;
        case 0x3C8: VgaDacWriteAddressWrite(value); break;
        case 0x3C9: VgaDacDataWrite(value); break;
        case 0x3CE: VgaGcIndexWrite(value); break;
        case 0x3CF: VgaGcDataWrite(value); break;
        default: break;
    }
}

}  // namespace

uint8_t PortIn8(uint16_t port) {
    FrameClockPortIn(port);
    switch (port) {
        case 0x3C4: return VgaSeqIndexRead();
        case 0x3C5: return VgaSeqDataRead();
        case 0x3C9: return VgaDacDataRead();
        case 0x3CE: return VgaGcIndexRead();
        case 0x3CF: return VgaGcDataRead();
        case 0x3DA: return InputStatusRead();
        default: return 0xFF;
    }
}

void PortOut8(uint16_t port, uint8_t value) {
    TraceOut8(port, value);
    FrameClockPortOut(port);
    Out(port, value);
}

void PortOut16(uint16_t port, uint16_t value) {
    TraceOut16(port, value);
    FrameClockPortOut(port);
    Out(port, static_cast<uint8_t>(value));
    Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}
