// The DOS primitives in real mode: int 21h.
//
// Where DOSBox, the reference PC here, answers otherwise than DOS on a disk
// image, the primitives ask DOS first and give DOS's answer:
//   - open for read/write of a read-only file or a directory: 5 (DOSBox
//     opens a read-only file)
//   - create over a read-only file or a directory: 5; make directory of a
//     name that exists as anything: 5 (DOSBox makes a second entry)
//   - a wildcard in a name to open (2), create or make (3)
//   - a name found without an extension is reported without a dot
//
// Critical errors: the int 24h handler below answers "fail" (AL = 3) and
// keeps the critical-error number; DOS then fails the call with 53h, which is
// reported as 150 + that number.  Keyboard break: the int 23h handler ends
// the program with exit code 255 and no message.
#include <stdint.h>

#include "dos/dos_platform.h"

extern "C" {
// Set by the int 24h handler: the low byte of DI at the critical error.
volatile uint8_t g_criticalError = 0;
void BreakHandler();
void CriticalErrorHandler();
}

asm(R"(
    .text
    .code16
    .globl BreakHandler
BreakHandler:
    movw $0x4CFF, %ax
    int $0x21
    .globl CriticalErrorHandler
CriticalErrorHandler:
    pushw %ax
    movw %di, %ax
    movb %al, %cs:g_criticalError
    popw %ax
    movb $3, %al
    iret
    .code16gcc
)");

namespace {

constexpr uint16_t kFailOnInt24 = 0x53;

struct Call {
    uint16_t ax, bx, cx, dx;
};

// int 21h with AX, BX, CX, DX in and out; true when carry is set.
bool Int21(Call& c) {
    uint16_t carry;
    asm volatile("int $0x21\n\tsbbw %w4, %w4"
                 : "+a"(c.ax), "+b"(c.bx), "+c"(c.cx), "+d"(c.dx), "=S"(carry)
                 :
                 : "memory", "cc");
    return carry != 0;
}

// int 21h with DS set to `ds` for the call (reads and writes of far blocks).
bool Int21Ds(Call& c, uint16_t ds) {
    uint16_t carry;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %%si, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds\n\t"
        "sbbw %w4, %w4"
        : "+a"(c.ax), "+b"(c.bx), "+c"(c.cx), "+d"(c.dx), "=D"(carry)
        : "S"(ds)
        : "memory", "cc");
    return carry != 0;
}

uint16_t Error(const Call& c) {
    if (c.ax == kFailOnInt24) return static_cast<uint16_t>(kErrCritical + g_criticalError);
    return c.ax;
}

uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

void SetVector(uint8_t number, void (*handler)()) {
    Call c{static_cast<uint16_t>(0x2500 | number), 0, 0, Near(reinterpret_cast<const void*>(handler))};
    Int21(c);  // DS:DX, DS = CS in a .COM
}

// Search results live in the DOS transfer area, which is the record's own
// platform area: found attribute at 15h, size at 1Ah, name at 1Eh.
void TakeFound(SearchRecord& r) {
    const uint8_t* dta = r.platform;
    r.attributes = dta[0x15];
    r.size = static_cast<int32_t>(dta[0x1A] | dta[0x1B] << 8 | static_cast<uint32_t>(dta[0x1C]) << 16 |
                                  static_cast<uint32_t>(dta[0x1D]) << 24);
    int n = 0;
    while (n < 12 && dta[0x1E + n] != 0) {
        r.name[n] = static_cast<char>(dta[0x1E + n]);
        ++n;
    }
    if (n > 1 && r.name[n - 1] == '.' && r.name[0] != '.') --n;  // not "." and ".."
    r.name[n] = 0;
}

// The entry's attributes (int 21h AX=4300h); false when there is none.
bool Attributes(const char* name, uint16_t& attributes) {
    Call c{0x4300, 0, 0, Near(name)};
    if (Int21(c)) return false;
    attributes = c.cx;
    return true;
}

bool HasWildcard(const char* name) {
    for (; *name != 0; ++name) {
        if (*name == '*' || *name == '?') return true;
    }
    return false;
}

constexpr uint16_t kReadOnlyOrDirectory = 0x11;

void SetTransferArea(SearchRecord& r) {
    Call c{0x1A00, 0, 0, Near(r.platform)};
    Int21(c);
}

}  // namespace

void SysInit() {
    SetVector(0x23, BreakHandler);
    SetVector(0x24, CriticalErrorHandler);
}

uint16_t SysOpen(const char* name, uint16_t& handle) {
    if (HasWildcard(name)) return kErrFileNotFound;
    uint16_t attributes;
    if (Attributes(name, attributes) && (attributes & kReadOnlyOrDirectory) != 0) return kErrAccessDenied;
    Call c{0x3D02, 0, 0, Near(name)};
    if (Int21(c)) return Error(c);
    handle = c.ax;
    return 0;
}

uint16_t SysCreate(const char* name, uint16_t& handle) {
    if (HasWildcard(name)) return kErrPathNotFound;
    uint16_t attributes;
    if (Attributes(name, attributes) && (attributes & kReadOnlyOrDirectory) != 0) return kErrAccessDenied;
    Call c{0x3C00, 0, 0, Near(name)};
    if (Int21(c)) return Error(c);
    handle = c.ax;
    return 0;
}

uint16_t SysRead(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done) {
    Call c{0x3F00, handle, bytes, buffer.offset};
    done = 0;
    if (Int21Ds(c, buffer.segment)) return Error(c);
    done = c.ax;
    return 0;
}

uint16_t SysWrite(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done) {
    done = 0;
    if (bytes == 0) return 0;  // a write of 0 bytes would truncate the file
    Call c{0x4000, handle, bytes, buffer.offset};
    if (Int21Ds(c, buffer.segment)) return Error(c);
    done = c.ax;
    return 0;
}

uint16_t SysClose(uint16_t handle) {
    Call c{0x3E00, handle, 0, 0};
    return Int21(c) ? Error(c) : 0;
}

uint16_t SysFileSize(uint16_t handle, int32_t& bytes) {
    Call here{0x4201, handle, 0, 0};  // current position
    if (Int21(here)) return Error(here);
    Call end{0x4202, handle, 0, 0};
    if (Int21(end)) return Error(end);
    bytes = static_cast<int32_t>(static_cast<uint32_t>(end.dx) << 16 | end.ax);
    Call back{0x4200, handle, here.dx, here.ax};
    return Int21(back) ? Error(back) : 0;
}

// Device information (AX=4400h): bit 7 of DX is set for a device.
bool SysIsDevice(uint16_t handle) {
    Call c{0x4400, handle, 0, 0};
    return !Int21(c) && (c.dx & 0x80) != 0;
}

uint16_t SysFindFirst(const char* pattern, uint8_t mask, SearchRecord& r) {
    SetTransferArea(r);
    Call c{0x4E00, 0, mask, Near(pattern)};
    if (Int21(c)) return Error(c);
    TakeFound(r);
    return 0;
}

uint16_t SysFindNext(SearchRecord& r) {
    SetTransferArea(r);
    Call c{0x4F00, 0, 0, 0};
    if (Int21(c)) return Error(c);
    TakeFound(r);
    return 0;
}

uint16_t SysMakeDirectory(const char* name) {
    if (HasWildcard(name)) return kErrPathNotFound;
    uint16_t attributes;
    if (Attributes(name, attributes)) return kErrAccessDenied;
    Call c{0x3900, 0, 0, Near(name)};
    return Int21(c) ? Error(c) : 0;
}

uint16_t SysWriteStdout(const char* text, uint16_t length) {
    if (length == 0) return 0;
    Call c{0x4000, 1, length, Near(text)};
    if (Int21(c)) return Error(c);
    return c.ax == length ? 0 : kErrShortWrite;
}

void SysCommandTail(char* out) {
    // PSP:80h holds the tail's length, 81h the text (DS = the PSP).
    uint8_t length;
    asm volatile("movb 0x80, %0" : "=q"(length));
    if (length > 127) length = 127;
    for (uint8_t i = 0; i < length; ++i) {
        uint8_t ch;
        asm volatile("movb 0x81(%1), %0" : "=q"(ch) : "r"(static_cast<uint32_t>(i)));
        out[i] = static_cast<char>(ch);
    }
    out[length] = 0;
}

uint16_t SysAllocate(uint16_t paragraphs, uint16_t& segment) {
    Call c{0x4800, paragraphs, 0, 0};
    if (Int21(c)) return Error(c);
    segment = c.ax;
    return 0;
}

uint16_t SysFree(uint16_t segment) {
    uint16_t ax = 0x4900;
    uint8_t carry;
    asm volatile(
        "pushw %%es\n\t"
        "movw %%si, %%es\n\t"
        "int $0x21\n\t"
        "popw %%es\n\t"
        "setc %b1"
        : "+a"(ax), "=q"(carry)
        : "S"(segment)
        : "memory", "cc");
    return carry ? ax : 0;
}

uint16_t SysLargestParagraphs() {
    Call c{0x4800, 0xFFFF, 0, 0};
    Int21(c);  // fails by design; BX = the largest block
    return c.bx;
}

void SysTimeOfDay(TimeOfDay& t) {
    Call c{0x2C00, 0, 0, 0};
    Int21(c);
    t.hours = static_cast<uint8_t>(c.cx >> 8);
    t.minutes = static_cast<uint8_t>(c.cx);
    t.seconds = static_cast<uint8_t>(c.dx >> 8);
    t.hundredths = static_cast<uint8_t>(c.dx);
}

void SysExit(uint8_t code) {
    uint16_t ax = static_cast<uint16_t>(0x4C00 | code);
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}
