// Start code of the .COM programs, and what g++ expects of a runtime.
//
// DOS loads a .COM at 100h with CS = DS = ES = SS = the PSP and all free
// memory given to it.  The start code moves the stack to its own area after
// the data, clears the zero-initialised data, shrinks the program's memory
// block to image, data and stack so that heap blocks come from DOS, then runs
// ProgramMain.  The keyboard-break (int 23h) and critical-error (int 24h)
// vectors are set by SysInit; DOS restores both from the PSP at exit.
#include <stddef.h>
#include <stdint.h>

#include "dos/dos_platform.h"

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
extern char __stack_top[];
[[noreturn, gnu::used]] void StartProgram();
}

// First bytes of the image (section .start, at 100h).
//
// The program is made of 386 instructions, which an older processor cannot
// run: on an 8086 the operand-size prefix 66h acts as a jump, on a 186 or 286
// it raises the invalid-opcode interrupt, whose BIOS answer returns to the
// same instruction for ever.  So the first instructions are 8086 ones only
// (the assembler refuses anything newer there): they tell the processors
// apart by FLAGS bits 12-15, which an 8086 or 186 keeps at 1 and a 286 in
// real mode keeps at 0, while a 386 can clear them and set bits 12-14.  On
// anything older than a 386 the program prints one line and ends with exit
// code 240 (docs/pcs.md).
asm(R"(
    .section .start, "ax"
    .code16
    .arch i8086
    .globl _start
_start:
    pushf
    pop %ax
    mov %ax, %bx
    and $0x0F, %ah
    push %ax
    popf
    pushf
    pop %ax
    test %ah, %ah
    js 1f                   # bit 15 stayed 1: an 8086 or 186
    or $0x70, %ah
    push %ax
    popf
    pushf
    pop %ax
    push %bx
    popf                    # the flags as they were
    test $0x70, %ah
    jnz 2f                  # bits 12-14 took 1: a 386 or later
1:  mov $needs386, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4CF0, %ax
    int $0x21
needs386:
    .ascii "This program needs a 386 or later processor.\r\n$"
    .arch i386
    .code16gcc
2:  cli
    movl $__stack_top, %esp
    sti
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll StartProgram
    .text
)");

extern "C" void StartProgram() {
    // Shrink the program's block (AH=4Ah, ES = PSP) to image, data and stack.
    uint16_t paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__stack_top) + 15) >> 4);
    uint16_t ax = 0x4A00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(paragraphs) : "memory", "cc");
    SysInit();
    ProgramMain();
    EndProgram(0);
}

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (n--) *d++ = static_cast<uint8_t>(value);
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (; n; --n, ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}

}  // extern "C"
