// The model's memory: one megabyte addressed as segment:offset.  Conventional
// memory lies below A0000h (the DOS layer keeps its heap arena there); the
// VGA window A0000h to AFFFFh belongs to the adapter model, so processor
// accesses that fall into it are passed to the adapter (vga_memory.cpp): single bytes one by one,
// fills and copies from outside the window as one block each.  Far pointers
// to program data (NearToFar) are host addresses outside the megabyte and are
// used as they are.  The plain accesses are inline (far_ptr.h); what they
// cannot do alone comes here.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "machine/host/pc_model.h"
#include "machine/host/vga_adapter.h"
#include "machine/machine.h"

PcArea g_pcArea;

namespace {

// True when some of the `count` bytes from `linear` lie in the VGA window.
bool TouchesWindow(int64_t linear, uint16_t count) {
    return linear >= 0 && linear + count > kVgaWindowStart && linear < kVgaWindowStart + kVgaWindowSize;
}

// A range of `count` bytes from p must lie wholly in the megabyte, or wholly
// outside it (host data); anything else is a fault of the caller.
int64_t CheckedLinear(FarPtr p, uint16_t count) {
    int64_t linear = PcLinear(p);
    if (linear >= 0 && linear + count > kPcMemorySize) {
        fprintf(stderr, "pc model: access past the end of memory at %05llXh\n",
                static_cast<long long>(linear));
        abort();
    }
    return linear;
}

// Ascending byte copy, as rep movsb, outside the window.
void PlainCopy(uint8_t* dst, const uint8_t* src, uint32_t count) {
    if (count == 0) return;
    if (dst <= src || dst >= src + count) {
        memmove(dst, src, count);
    } else {
        for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
    }
}

// The part of [linear, linear + count) below the window, in it, and above it.
struct Split {
    uint32_t below, inside, above;
};

Split SplitAtWindow(int64_t linear, uint16_t count) {
    int64_t end = linear + count;
    int64_t a = linear < kVgaWindowStart ? linear : kVgaWindowStart;
    int64_t b = end < kVgaWindowStart ? end : kVgaWindowStart;
    int64_t lo = linear > kVgaWindowStart ? linear : kVgaWindowStart;
    int64_t hi = end < kVgaWindowStart + kVgaWindowSize ? end : kVgaWindowStart + kVgaWindowSize;
    Split s;
    s.below = static_cast<uint32_t>(b - a);
    s.inside = hi > lo ? static_cast<uint32_t>(hi - lo) : 0;
    s.above = count - s.below - s.inside;
    return s;
}

}  // namespace

void far_detail::FillLong(uint8_t* d, uint8_t value, uint32_t n) { memset(d, value, n); }
void far_detail::MoveLong(uint8_t* d, const uint8_t* s, uint32_t n) { memmove(d, s, n); }

uint8_t* PcMemory() { return g_pcMemory; }

int64_t PcLinear(FarPtr p) {
    uintptr_t linear = reinterpret_cast<uintptr_t>(p.host) - reinterpret_cast<uintptr_t>(g_pcMemory);
    return linear < kPcMemorySize ? static_cast<int64_t>(linear) : -1;
}

FarPtr MakeFar(uint16_t segment, uint16_t offset) {
    return FarPtr{g_pcMemory + (static_cast<uint32_t>(segment) * 16 + offset) % kPcMemorySize};
}

FarPtr NearToFar(const void* near) { return FarPtr{static_cast<uint8_t*>(const_cast<void*>(near))}; }

uint16_t FarSegment(FarPtr p) {
    int64_t linear = PcLinear(p);
    return linear < 0 ? 0 : static_cast<uint16_t>(linear >> 4);
}

uint8_t FarReadWindow(FarPtr p) { return VgaMemoryRead(static_cast<uint16_t>(PcLinear(p) - kVgaWindowStart)); }

void FarWriteWindow(FarPtr p, uint8_t value) {
    VgaMemoryWrite(static_cast<uint16_t>(PcLinear(p) - kVgaWindowStart), value);
}

void FarFillSlow(FarPtr dst, uint8_t value, uint16_t count) {
    int64_t linear = CheckedLinear(dst, count);
    if (!TouchesWindow(linear, count)) {
        memset(dst.host, value, count);
        return;
    }
    Split s = SplitAtWindow(linear, count);
    if (s.below) memset(dst.host, value, s.below);
    VgaMemoryFill(static_cast<uint16_t>(linear + s.below - kVgaWindowStart), value, s.inside);
    if (s.above) memset(dst.host + s.below + s.inside, value, s.above);
}

void FarCopySlow(FarPtr dst, FarPtr src, uint16_t count) {
    int64_t d = CheckedLinear(dst, count);
    int64_t s = CheckedLinear(src, count);
    if (TouchesWindow(s, count)) {
        // Reads through the adapter, byte by byte, ascending, as rep movsb does.
        for (uint16_t i = 0; i < count; ++i) FarWrite(FarAdvance(dst, i), FarRead(FarAdvance(src, i)));
        return;
    }
    if (!TouchesWindow(d, count)) {
        PlainCopy(dst.host, src.host, count);
        return;
    }
    Split part = SplitAtWindow(d, count);
    PlainCopy(dst.host, src.host, part.below);
    VgaMemoryCopy(static_cast<uint16_t>(d + part.below - kVgaWindowStart), src.host + part.below, part.inside);
    uint32_t rest = part.below + part.inside;
    PlainCopy(dst.host + rest, src.host + rest, part.above);
}
