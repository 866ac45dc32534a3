// The machine in real mode: in/out instructions, int 10h and 13h, and far
// memory through ES and DS.  g++ keeps DS = ES = SS = the program's segment;
// each routine that moves a segment register puts it back before it returns.
// String instructions address with ESI, EDI and ECX here, so they are given
// whole 32-bit values.
#include "machine/machine.h"

FarPtr MakeFar(uint16_t segment, uint16_t offset) { return FarPtr{offset, segment}; }

FarPtr NearToFar(const void* near) {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(near)), ds};
}

FarPtr FarAdvance(FarPtr p, uint16_t bytes) {
    return FarPtr{static_cast<uint16_t>(p.offset + bytes), p.segment};
}

uint16_t FarSegment(FarPtr p) { return p.segment; }

uint8_t FarRead(FarPtr p) {
    uint8_t v;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w1, %%es\n\t"
        "movb %%es:(%%ebx), %0\n\t"
        "popw %%es"
        : "=q"(v)
        : "r"(p.segment), "b"(static_cast<uint32_t>(p.offset))
        : "memory");
    return v;
}

void FarWrite(FarPtr p, uint8_t value) {
    asm volatile(
        "pushw %%es\n\t"
        "movw %w0, %%es\n\t"
        "movb %b2, %%es:(%%ebx)\n\t"
        "popw %%es"
        :
        : "r"(p.segment), "b"(static_cast<uint32_t>(p.offset)), "q"(value)
        : "memory");
}

void FarFill(FarPtr dst, uint8_t value, uint16_t count) {
    uint32_t di = dst.offset, cx = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "cld\n\t"
        "rep stosb\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : "a"(static_cast<uint32_t>(value)), "0"(di), "r"(dst.segment)
        : "memory", "cc");
}

// FarRunCodes's segments and the end of its room, for its loop (read
// through CS once DS and ES hold the segments).
extern "C" {
[[gnu::used]] uint16_t g_runCodes;
[[gnu::used]] uint16_t g_runDestination;
[[gnu::used]] uint16_t g_runRoomEnd;
}

// The loop is 16-bit code (SI, DI, CX, no 32-bit string addressing): DS:SI
// the codes, ES:DI the destination, DX where the codes end (the length or
// the loaded bytes, the nearer), BX where the loaded bytes end.  An end past
// the segment is taken at FFFFh, and a first code past it is not carried out:
// the caller's loop carries out what lies beyond.
uint16_t FarRunCodes(FarPtr codes, uint16_t& i, uint16_t length, uint16_t loaded, FarPtr dst,
                     uint16_t room) {
    uint16_t si = codes.offset, di = dst.offset;
    uint16_t ax = i, bx = loaded, cx = room, dx = length < loaded ? length : loaded;
    g_runCodes = codes.segment;
    g_runDestination = dst.segment;
    asm volatile(
        ".code16\n\t"
        "addw %%si, %%bx\n\t"
        "jnc 4f\n\t"
        "movw $0xFFFF, %%bx\n"
        "4:\n\t"
        "addw %%si, %%dx\n\t"
        "jnc 5f\n\t"
        "movw $0xFFFF, %%dx\n"
        "5:\n\t"
        "addw %%si, %%ax\n\t"  // where the first code lies; past the segment: no code
        "jnc 3f\n\t"
        "xorw %%dx, %%dx\n"
        "3:\n\t"
        "addw %%di, %%cx\n\t"
        "jnc 6f\n\t"
        "movw $0xFFFF, %%cx\n"
        "6:\n\t"
        "movw %%cx, g_runRoomEnd\n\t"
        "movw %%ax, %%si\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%cs:g_runDestination, %%es\n\t"
        "movw %%cs:g_runCodes, %%ds\n\t"
        "xorw %%cx, %%cx\n\t"
        "cld\n"
        "1:\n\t"
        "cmpw %%dx, %%si\n\t"
        "jae 9f\n\t"
        "movw %%bx, %%ax\n\t"
        "subw %%si, %%ax\n\t"  // AX: loaded bytes from the code on, at least 1
        "movb (%%si), %%cl\n\t"
        "testb %%cl, %%cl\n\t"
        "js 2f\n\t"
        "cmpw %%ax, %%cx\n\t"  // a literal of CL bytes: all loaded, all in the room
        "jae 9f\n\t"
        "movw %%cs:g_runRoomEnd, %%ax\n\t"
        "subw %%di, %%ax\n\t"
        "cmpw %%ax, %%cx\n\t"
        "ja 9f\n\t"
        "incw %%si\n\t"
        "rep movsb\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "cmpw $2, %%ax\n\t"  // a run of 256 - CL bytes: its byte loaded, all in the room
        "jb 9f\n\t"
        "negb %%cl\n\t"
        "movw %%cs:g_runRoomEnd, %%ax\n\t"
        "subw %%di, %%ax\n\t"
        "cmpw %%ax, %%cx\n\t"
        "ja 9f\n\t"
        "movb 1(%%si), %%al\n\t"
        "addw $2, %%si\n\t"
        "rep stosb\n\t"
        "jmp 1b\n"
        "9:\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        ".code16gcc"
        : "+S"(si), "+D"(di), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
        :
        : "memory", "cc");
    i = static_cast<uint16_t>(si - codes.offset);
    return static_cast<uint16_t>(di - dst.offset);
}

void FarCopy(FarPtr dst, FarPtr src, uint16_t count) {
    uint32_t di = dst.offset, si = src.offset, cx = count;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movw %w4, %%ds\n\t"
        "cld\n\t"
        "rep movsb\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+D"(di), "+S"(si), "+c"(cx)
        : "a"(dst.segment), "d"(src.segment)
        : "memory", "cc");
}

uint8_t PortIn8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %b0" : "=a"(v) : "d"(port));
    return v;
}

void PortOut8(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "d"(port)); }

void PortOut16(uint16_t port, uint16_t value) { asm volatile("outw %w0, %w1" : : "a"(value), "d"(port)); }

void VideoBios(BiosRegs& r) {
    // Some video BIOSes do not keep BP, SI and DI across int 10h.
    asm volatile(
        "pushl %%ebp\n\t"
        "int $0x10\n\t"
        "popl %%ebp"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
        :
        : "memory", "cc", "esi", "edi");
}
