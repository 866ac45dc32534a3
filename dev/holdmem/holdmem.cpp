// HOLDMEM kilobytes PROGRAM.COM [arguments]: takes every free block of
// conventional memory but `kilobytes`, then runs the program in what is left
// and ends with its exit code.  The reference tests use it to start INTRO.COM
// with too little memory beside its working buffer for the scratch buffer.
#include "dos/dos.h"

// Where the EXEC call keeps the stack (named in its assembly).
extern "C" {
[[gnu::used]] uint32_t g_savedEsp;
[[gnu::used]] uint16_t g_savedSs;
}

namespace {

struct ExecBlock {
    uint16_t environment;  // 0: a copy of ours
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));

ExecBlock g_exec;
char g_tail[130];
char g_program[kArgMax + 1];

uint16_t ProgramSegment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

uint16_t Parse(const char* s) {
    uint16_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = static_cast<uint16_t>(v * 10 + (*s - '0'));
    return v;
}

// Int 21h AH=48h: BX paragraphs; with BX=FFFFh it fails and gives the largest.
uint16_t Allocate(uint16_t paragraphs, bool& ok) {
    uint16_t ax = 0x4800, bx = paragraphs;
    uint8_t carry;
    asm volatile("int $0x21\n\tsetc %b2" : "+a"(ax), "+b"(bx), "=q"(carry) : : "memory", "cc");
    ok = !carry;
    return ok ? ax : bx;
}

// Int 21h AX=4B00h; DOS keeps no register but CS:IP, so the stack is put back
// from memory (CS is our one segment).
bool Exec() {
    uint32_t ax = 0x4B00;
    uint32_t dx = reinterpret_cast<uintptr_t>(g_program);
    uint32_t bx = reinterpret_cast<uintptr_t>(&g_exec);
    uint8_t carry;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movl %%esp, %%cs:g_savedEsp\n\t"
        "movw %%ss, %%cs:g_savedSs\n\t"
        "int $0x21\n\t"
        "cli\n\t"
        "movw %%cs:g_savedSs, %%ss\n\t"
        "movl %%cs:g_savedEsp, %%esp\n\t"
        "sti\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "setc %3"
        : "+a"(ax), "+b"(bx), "+d"(dx), "=m"(carry)
        :
        : "ecx", "esi", "edi", "memory", "cc");
    return !carry;
}

uint8_t ChildExitCode() {
    uint16_t ax = 0x4D00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return static_cast<uint8_t>(ax);
}

}  // namespace

void ProgramMain() {
    char arg[kArgMax + 1];
    if (ArgCount() < 2) {
        WriteText("usage: HOLDMEM kilobytes PROGRAM.COM [arguments]");
        WriteLineEnd();
        EndProgram(1);
    }
    ArgString(1, arg);
    uint32_t leave = static_cast<uint32_t>(Parse(arg)) * 64;  // paragraphs
    ArgString(2, g_program);

    // The command tail: the arguments after the program's name.
    uint16_t n = 0;
    for (uint16_t i = 3; i <= ArgCount(); ++i) {
        ArgString(i, arg);
        g_tail[1 + n++] = ' ';
        for (const char* p = arg; *p && n < 126; ++p) g_tail[1 + n++] = *p;
    }
    g_tail[0] = static_cast<char>(n);
    g_tail[1 + n] = '\r';

    // Hold every free block but the last `leave` paragraphs of the largest.
    bool ok;
    for (;;) {
        uint16_t largest = Allocate(0xFFFF, ok);
        if (largest <= leave) break;
        Allocate(static_cast<uint16_t>(largest - leave), ok);
        if (!ok) break;
        if (Allocate(0xFFFF, ok) <= leave) break;
    }

    uint16_t seg = ProgramSegment();
    g_exec = ExecBlock{0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(g_tail)), seg, 0x5C, seg, 0x6C, seg};
    if (!Exec()) {
        WriteText("HOLDMEM: cannot run ");
        WriteText(g_program);
        WriteLineEnd();
        EndProgram(1);
    }
    EndProgram(ChildExitCode());
}
