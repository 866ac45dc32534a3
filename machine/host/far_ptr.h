// Host: a far pointer is an address in the model's memory (pc_model.h) or, for
// program data, an ordinary host address outside it.  Reads and writes that
// fall into the VGA window (A0000h to AFFFFh of the model's memory) go to the
// adapter model.
//
// The accessors of machine.h are defined here, inline.  A single byte outside
// the window, and a fill or copy within conventional memory (nearly every
// access), cost a compare and the access itself.  A fill, or a copy from
// conventional memory, that lies wholly in the window goes to the adapter's
// write target when there is one (the 13h memory, or the one plane Map Mask
// enables), else to vga_memory.cpp as one block.  The rest goes to
// memory.cpp: a single byte in the window, blocks of program data, blocks
// that straddle the window's edges or read from it, and a range past the
// megabyte (a fault of the caller).
#pragma once
#include <stdint.h>
#include <string.h>

struct FarPtr {
    uint8_t* host;
};

// The model's megabyte (memory.cpp), behind 64 KiB that nothing uses: no
// host object lies within a block's length below the megabyte, so one
// unsigned compare tells whether a block lies below the VGA window.
struct PcArea {
    uint8_t guard[0x10000];
    uint8_t memory[0x100000];
};
extern PcArea g_pcArea;
inline constexpr uint8_t* g_pcMemory = g_pcArea.memory;

// memory.cpp: the accesses the inline ones hand over.
uint8_t FarReadWindow(FarPtr p);
void FarWriteWindow(FarPtr p, uint8_t value);
void FarFillSlow(FarPtr dst, uint8_t value, uint16_t count);
void FarCopySlow(FarPtr dst, FarPtr src, uint16_t count);

// vga_memory.cpp: processor writes of a block into the VGA window, offset from
// A0000h (offset + count at most 10000h): what as many single writes would
// leave, traced as one run.  The copy's source lies outside the window.
void VgaMemoryFill(uint16_t offset, uint8_t value, uint32_t count);
void VgaMemoryCopy(uint16_t offset, const uint8_t* source, uint32_t count);
// Where a write into the window lands when it lands in one array (the 13h
// memory, or the one plane Map Mask enables), else null (vga_memory.cpp).
extern uint8_t* g_vgaWriteTarget;
// Set by every write that may change the picture (vga_adapter.h).
extern bool g_vgaPictureChanged;
// trace.cpp: whether memory writes are reported to the trace.
extern bool g_traceMemory;
void TraceMemoryWrites(uint32_t count);

namespace far_detail {

constexpr uintptr_t kWindowStart = 0xA0000;
constexpr uintptr_t kWindowSize = 0x10000;

inline uintptr_t Linear(FarPtr p) {
    return reinterpret_cast<uintptr_t>(p.host) - reinterpret_cast<uintptr_t>(g_pcMemory);
}

// Offset of p from the start of the VGA window, modulo the address space:
// below kWindowSize exactly for a byte in the window.
inline uintptr_t FromWindow(FarPtr p) { return Linear(p) - kWindowStart; }

// True when all `count` bytes from p are conventional memory, below the
// window: nothing but a plain access.  (A pointer below the megabyte gives a
// linear address near the top of the address space, and the guard keeps it
// more than `count` away from wrapping.)
inline bool Conventional(FarPtr p, uint16_t count) { return Linear(p) + count <= kWindowStart; }

// True when all `count` bytes from p lie in the window.
inline bool InWindow(FarPtr p, uint16_t count) {
    uintptr_t w = FromWindow(p);
    return w < kWindowSize && w + count <= kWindowSize;
}

// memset and memcpy for the blocks the pictures are made of (runs of 16 to
// 128, rows of 80): done in place in 16-byte pieces, the last one overlapping
// the one before.  A call costs more than such a block, and the compiler's
// own inline expansion (rep stos) starts slowly.  Longer blocks go to
// memory.cpp.
typedef uint8_t Piece16 __attribute__((vector_size(16)));
constexpr uint32_t kInlineBlock = 256;

void FillLong(uint8_t* d, uint8_t value, uint32_t n);
void MoveLong(uint8_t* d, const uint8_t* s, uint32_t n);

inline void Fill(uint8_t* d, uint8_t value, uint32_t n) {
    if (n >= 16 && n <= kInlineBlock) {
        Piece16 x = Piece16{} + value;
        for (uint32_t i = 0; i + 16 < n; i += 16) memcpy(d + i, &x, 16);
        memcpy(d + n - 16, &x, 16);
    } else if (n >= 4 && n < 16) {
        // Two pieces of 8 or of 4, overlapping in the middle.
        uint64_t x = value * 0x0101010101010101ull;
        if (n >= 8) {
            memcpy(d, &x, 8);
            memcpy(d + n - 8, &x, 8);
        } else {
            memcpy(d, &x, 4);
            memcpy(d + n - 4, &x, 4);
        }
    } else if (n < 4) {
        if (n) {  // 1 to 3 bytes: first, middle, last
            d[0] = value;
            d[n >> 1] = value;
            d[n - 1] = value;
        }
    } else {
        FillLong(d, value, n);
    }
}

// A copy between blocks that do not overlap, or whose destination lies below
// the source (the same bytes as the ascending copy).
inline void Move(uint8_t* d, const uint8_t* s, uint32_t n) {
    bool apart = d + n <= s || d >= s + n;
    if (apart && n >= 16 && n <= kInlineBlock) {
        for (uint32_t i = 0; i + 16 < n; i += 16) memcpy(d + i, s + i, 16);
        memcpy(d + n - 16, s + n - 16, 16);
    } else if (apart && n >= 4 && n < 16) {
        uint64_t a, b;
        if (n >= 8) {
            memcpy(&a, s, 8);
            memcpy(&b, s + n - 8, 8);
            memcpy(d, &a, 8);
            memcpy(d + n - 8, &b, 8);
        } else {
            uint32_t x, y;
            memcpy(&x, s, 4);
            memcpy(&y, s + n - 4, 4);
            memcpy(d, &x, 4);
            memcpy(d + n - 4, &y, 4);
        }
    } else if (apart && n < 4) {
        if (n) {
            uint8_t first = s[0], middle = s[n >> 1], last = s[n - 1];
            d[0] = first;
            d[n >> 1] = middle;
            d[n - 1] = last;
        }
    } else {
        MoveLong(d, s, n);
    }
}

}  // namespace far_detail

inline FarPtr FarAdvance(FarPtr p, uint16_t bytes) { return FarPtr{p.host + bytes}; }

// The decoders' own loop does every code on the host (machine.h).
inline uint16_t FarRunCodes(FarPtr, uint16_t&, uint16_t, uint16_t, FarPtr, uint16_t) { return 0; }

inline uint8_t FarRead(FarPtr p) {
    if (far_detail::FromWindow(p) < far_detail::kWindowSize) return FarReadWindow(p);
    return *p.host;
}

inline void FarWrite(FarPtr p, uint8_t value) {
    if (far_detail::FromWindow(p) < far_detail::kWindowSize) {
        FarWriteWindow(p, value);
    } else {
        *p.host = value;
    }
}

inline void FarFill(FarPtr dst, uint8_t value, uint16_t count) {
    if (count == 0) return;  // memset of nothing takes its time here
    if (far_detail::Conventional(dst, count)) {
        far_detail::Fill(dst.host, value, count);
    } else if (far_detail::InWindow(dst, count)) {
        uint16_t offset = static_cast<uint16_t>(far_detail::FromWindow(dst));
        if (uint8_t* target = g_vgaWriteTarget) {
            far_detail::Fill(target + offset, value, count);
            g_vgaPictureChanged = true;
            if (g_traceMemory) TraceMemoryWrites(count);
        } else {
            VgaMemoryFill(offset, value, count);
        }
    } else {
        FarFillSlow(dst, value, count);
    }
}

// Ascending, byte after byte, as rep movsb: a destination that overlaps the
// source from above repeats the source's first bytes.
inline void FarCopy(FarPtr dst, FarPtr src, uint16_t count) {
    if (count == 0) return;
    if (far_detail::Conventional(src, count)) {
        if (far_detail::Conventional(dst, count)) {
            if (dst.host <= src.host || dst.host >= src.host + count) {
                far_detail::Move(dst.host, src.host, count);  // the same bytes as the ascending copy
            } else {
                for (uint16_t i = 0; i < count; ++i) dst.host[i] = src.host[i];
            }
            return;
        }
        if (far_detail::InWindow(dst, count)) {
            uint16_t offset = static_cast<uint16_t>(far_detail::FromWindow(dst));
            if (uint8_t* target = g_vgaWriteTarget) {
                far_detail::Move(target + offset, src.host, count);
                g_vgaPictureChanged = true;
                if (g_traceMemory) TraceMemoryWrites(count);
            } else {
                VgaMemoryCopy(offset, src.host, count);
            }
            return;
        }
    }
    FarCopySlow(dst, src, count);
}
