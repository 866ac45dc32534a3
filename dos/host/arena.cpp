// The conventional-memory arena: DOS memory control blocks in the model's
// memory (see arena.h).
#include "dos/host/arena.h"

#include "dos/dos.h"
#include "machine/host/dos_hooks.h"

namespace {

constexpr uint16_t kTop = 0xA000;           // first segment past the arena
constexpr uint16_t kProgramOwner = 0x0051;  // owner word of the program's blocks

// Header segment of the first block, where each walk of the chain starts; ArenaReset moves it down
// to fit the memory asked for.
uint16_t g_first = kTop - 1;

uint8_t* Header(uint16_t segment) { return PcMemory() + static_cast<uint32_t>(segment) * 16; }
uint8_t Kind(uint16_t s) { return Header(s)[0]; }
uint16_t Word(uint16_t s, int at) { return static_cast<uint16_t>(Header(s)[at] | Header(s)[at + 1] << 8); }
void SetWord(uint16_t s, int at, uint16_t v) {
    Header(s)[at] = static_cast<uint8_t>(v);
    Header(s)[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Owner(uint16_t s) { return Word(s, 1); }
uint16_t Size(uint16_t s) { return Word(s, 3); }

void Write(uint16_t s, uint8_t kind, uint16_t owner, uint16_t size) {
    Header(s)[0] = kind;
    SetWord(s, 1, owner);
    SetWord(s, 3, size);
}

// The header after s, or 0 when s is the last one; false when the chain is broken.
bool Next(uint16_t s, uint16_t& next) {
    uint8_t k = Kind(s);
    if (k != 'M' && k != 'Z') return false;
    // Summed in 32 bits so that an overwritten size cannot wrap round to a plausible segment:
    // 9000h + 1 + F000h gives 18001h, not 8001h. An 'M' block must end below kTop, a 'Z' block
    // exactly at it.
    uint32_t end = static_cast<uint32_t>(s) + 1 + Size(s);
    if (k == 'Z') {
        next = 0;
        return end == kTop;
    }
    if (end >= kTop) return false;
    next = static_cast<uint16_t>(end);
    return true;
}

// Joins free neighbours along the chain, as DOS does while it walks it.
bool JoinFree() {
    uint16_t s = g_first;
    for (;;) {
        uint16_t n = 0;
        if (!Next(s, n)) return false;
        if (n == 0) return true;
        if (Owner(s) == 0 && Owner(n) == 0) {
            // Not used further: the call checks n's header before its kind and size are taken
            // over.
            uint16_t after;
            if (!Next(n, after)) return false;
            // The joined block takes n's kind, so 'Z' carries over when n was the last. The 1 is
            // n's header, now part of the block: sizes 10 and 20 give 31.
            Write(s, Kind(n), 0, static_cast<uint16_t>(Size(s) + 1 + Size(n)));
            // s stays where it is, so a run of three or more free blocks ends up as one.
            continue;
        }
        s = n;
    }
}

}  // namespace

void ArenaReset(uint32_t freeBytes) {
    if (freeBytes > kMaxArenaBytes) freeBytes = kMaxArenaBytes;
    // Bytes short of a paragraph are dropped: 100 bytes give 6 paragraphs and a header at 9FF9h.
    uint16_t paragraphs = static_cast<uint16_t>(freeBytes / 16);
    g_first = static_cast<uint16_t>(kTop - 1 - paragraphs);
    Write(g_first, 'Z', 0, paragraphs);
}

uint16_t ArenaAllocate(uint16_t paragraphs, uint16_t& segment) {
    if (!JoinFree()) return kErrBlocksDestroyed;
    for (uint16_t s = g_first; s != 0;) {
        uint16_t n = 0;
        // The result can be ignored because JoinFree has just walked the whole chain.
        Next(s, n);
        uint16_t size = Size(s);
        if (Owner(s) == 0 && size >= paragraphs) {
            if (size > paragraphs) {
                uint16_t rest = static_cast<uint16_t>(s + 1 + paragraphs);
                // Written before s, whose kind the remainder inherits and the next line overwrites
                // with 'M'. Taking 9 of 10 paragraphs leaves a free block of size 0, a bare
                // header.
                Write(rest, Kind(s), 0, static_cast<uint16_t>(size - paragraphs - 1));
                Write(s, 'M', kProgramOwner, paragraphs);
            } else {
                Write(s, Kind(s), kProgramOwner, paragraphs);
            }
            segment = static_cast<uint16_t>(s + 1);
            return 0;
        }
        s = n;
    }
    return kErrInsufficientMemory;
}

uint16_t ArenaFree(uint16_t segment) {
    for (uint16_t s = g_first; s != 0;) {
        uint16_t n = 0;
        if (!Next(s, n)) return kErrBlocksDestroyed;
        if (static_cast<uint16_t>(s + 1) == segment) {
            // Neighbours are not joined here; the next ArenaAllocate or ArenaLargest does that.
            Write(s, Kind(s), 0, Size(s));
            return 0;
        }
        s = n;
    }
    return kErrInvalidBlockAddress;
}

uint16_t ArenaLargest() {
    // Without joining first, two adjacent free blocks would count separately and the answer would
    // be too small.
    if (!JoinFree()) return 0;
    uint16_t best = 0;
    for (uint16_t s = g_first; s != 0;) {
        uint16_t n = 0;
        Next(s, n);
        if (Owner(s) == 0 && Size(s) > best) best = Size(s);
        s = n;
    }
    return best;
}
