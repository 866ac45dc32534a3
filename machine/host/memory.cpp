// The model's memory: one megabyte addressed as segment:offset.  Conventional
// memory lies below A0000h (the DOS layer keeps its heap arena there); the
// VGA window A0000h to AFFFFh belongs to the adapter model, so processor
// accesses that fall into it are passed to vga.cpp byte by byte.  Far
// pointers to program data (NearToFar) are host addresses outside the
// megabyte and are used as they are.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "machine/host/pc_model.h"
#include "machine/machine.h"

namespace {

uint8_t g_memory[kPcMemorySize];

bool InWindow(int64_t linear) {
    return linear >= kVgaWindowStart && linear < kVgaWindowStart + kVgaWindowSize;
}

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

}  // namespace

uint8_t* PcMemory() { return g_memory; }

int64_t PcLinear(FarPtr p) {
    if (p.host >= g_memory && p.host < g_memory + kPcMemorySize) return p.host - g_memory;
    return -1;
}

FarPtr MakeFar(uint16_t segment, uint16_t offset) {
    return FarPtr{g_memory + (static_cast<uint32_t>(segment) * 16 + offset) % kPcMemorySize};
}

FarPtr NearToFar(const void* near) { return FarPtr{static_cast<uint8_t*>(const_cast<void*>(near))}; }

FarPtr FarAdvance(FarPtr p, uint16_t bytes) { return FarPtr{p.host + bytes}; }

uint16_t FarSegment(FarPtr p) {
    int64_t linear = PcLinear(p);
    return linear < 0 ? 0 : static_cast<uint16_t>(linear >> 4);
}

uint8_t FarRead(FarPtr p) {
    int64_t linear = CheckedLinear(p, 1);
    if (InWindow(linear)) return VgaMemoryRead(static_cast<uint16_t>(linear - kVgaWindowStart));
    return *p.host;
}

void FarWrite(FarPtr p, uint8_t value) {
    int64_t linear = CheckedLinear(p, 1);
    if (InWindow(linear)) {
        VgaMemoryWrite(static_cast<uint16_t>(linear - kVgaWindowStart), value);
    } else {
        *p.host = value;
    }
}

void FarFill(FarPtr dst, uint8_t value, uint16_t count) {
    int64_t linear = CheckedLinear(dst, count);
    if (TouchesWindow(linear, count)) {
        for (uint16_t i = 0; i < count; ++i) FarWrite(FarAdvance(dst, i), value);
        return;
    }
    memset(dst.host, value, count);
}

void FarCopy(FarPtr dst, FarPtr src, uint16_t count) {
    int64_t d = CheckedLinear(dst, count);
    int64_t s = CheckedLinear(src, count);
    if (TouchesWindow(d, count) || TouchesWindow(s, count)) {
        // Byte by byte, ascending, as rep movsb does.
        for (uint16_t i = 0; i < count; ++i) FarWrite(FarAdvance(dst, i), FarRead(FarAdvance(src, i)));
        return;
    }
    for (uint16_t i = 0; i < count; ++i) dst.host[i] = src.host[i];  // rep movsb semantics on overlap
}

bool MachineShutdown() { return VgaAtExit(); }
