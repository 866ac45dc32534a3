// The sample product's PC services in real mode.
//
// Keyboard: int 16h AH=11h (is a key waiting? ZF clear when one is) and
// AH=10h (take it), the enhanced functions, which also give F11, F12 and the
// separate arrow keys.
//
// Speaker: the timer's channel 2 counts down from 1193182 / hertz in mode 3
// (square wave) when port 61h bit 0 (its gate) is set; bit 1 lets its output
// reach the speaker.  Off clears both bits.
//
//   43h  timer mode: B6h = channel 2, low byte then high byte, mode 3, binary
//   42h  channel 2 count
//   61h  bit 0 timer 2 gate, bit 1 speaker data
#include <stdint.h>

#include "machine/machine.h"
#include "product/product.h"

extern "C" void ProductBreakHandler();

asm(R"(
    .text
    .code16
    .globl ProductBreakHandler
ProductBreakHandler:
    inb $0x61, %al
    andb $0xFC, %al
    outb %al, $0x61
    movw $0x4CFF, %ax
    int $0x21
    .code16gcc
)");

namespace {

constexpr uint32_t kTimerHertz = 1193182;

// int 10h through the machine's video BIOS request.
void Video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    BiosRegs r{ax, bx, cx, dx};
    VideoBios(r);
}

}  // namespace

bool ReadyKey() {
    uint16_t ax = 0x1100;
    uint8_t none;
    asm volatile("int $0x16\n\tsetz %b1" : "+a"(ax), "=q"(none) : : "cc");
    return !none;
}

uint16_t TakeKey() {
    uint16_t ax = 0x1000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc");
    return ax;
}

void ToneOn(uint16_t hertz) {
    if (hertz < 20) hertz = 20;
    uint16_t count = static_cast<uint16_t>(kTimerHertz / hertz);
    PortOut8(0x43, 0xB6);
    PortOut8(0x42, static_cast<uint8_t>(count));
    PortOut8(0x42, static_cast<uint8_t>(count >> 8));
    PortOut8(0x61, static_cast<uint8_t>(PortIn8(0x61) | 0x03));
}

void ToneOff() { PortOut8(0x61, static_cast<uint8_t>(PortIn8(0x61) & 0xFC)); }

uint32_t BiosTicks() {
    uint32_t t = 0;
    for (uint16_t i = 4; i-- > 0;) t = t << 8 | FarRead(MakeFar(0x0040, static_cast<uint16_t>(0x006C + i)));
    return t;
}

void Idle() { asm volatile("sti\n\thlt"); }

void TextMode() { Video(0x0003, 0, 0, 0); }

void PutText(uint8_t row, uint8_t column, const char* text, uint8_t colour, uint8_t width) {
    FarPtr at = MakeFar(0xB800, static_cast<uint16_t>((row * kColumns + column) * 2));
    for (uint8_t c = column; c < kColumns && (*text != 0 || c - column < width); ++c) {
        FarWrite(at, static_cast<uint8_t>(*text != 0 ? *text++ : ' '));
        FarWrite(FarAdvance(at, 1), colour);
        at = FarAdvance(at, 2);
    }
}

void CursorAt(uint8_t row, uint8_t column) { Video(0x0200, 0, 0, static_cast<uint16_t>(row << 8 | column)); }

// Start line 20h: no cursor; lines 6 to 7: the colour text mode's own.
void CursorShown(bool shown) { Video(0x0100, 0, shown ? 0x0607 : 0x2000, 0); }

void GuardBreak() {
    uint16_t ax = 0x2523;
    uint16_t dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&ProductBreakHandler));
    asm volatile("int $0x21" : "+a"(ax) : "d"(dx) : "memory", "cc");
}
