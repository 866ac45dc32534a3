// PUTKEYS KEY...: puts each KEY, four hexadecimal digits of the BIOS word
// (scan code, then character: 011B Esc, 3B00 F1, 4800 Up, 1E61 a), into the
// BIOS keyboard buffer with int 16h AH=05h, in order, for the next program
// to read as typed.  Exit code 0 when every key went in, 1 when the buffer
// (15 keys) was full first, 2 for an argument that is no key (then none is
// put in).
#include "dos/dos.h"

namespace {

constexpr uint16_t kKeysMax = 15;

char g_arg[kArgMax + 1];
uint16_t g_keys[kKeysMax];

bool ParseKey(const char* s, uint16_t& key) {
    key = 0;
    uint16_t n = 0;
    for (; s[n] != 0; ++n) {
        char c = s[n];
        uint16_t d = c >= '0' && c <= '9'   ? c - '0'
                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                            : 16;
        if (d == 16 || n >= 4) return false;
        key = static_cast<uint16_t>(key << 4 | d);
    }
    return n == 4;
}

// Int 16h AH=05h: AL = 0 when the key went in, 1 when the buffer is full.
bool PutKey(uint16_t key) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "cc");
    return static_cast<uint8_t>(ax) == 0;
}

}  // namespace

void ProgramMain() {
    uint16_t n = ArgCount();
    if (n > kKeysMax) EndProgram(1);
    for (uint16_t i = 0; i < n; ++i) {
        ArgString(static_cast<uint16_t>(i + 1), g_arg);
        if (!ParseKey(g_arg, g_keys[i])) EndProgram(2);
    }
    for (uint16_t i = 0; i < n; ++i)
        if (!PutKey(g_keys[i])) EndProgram(1);
    EndProgram(0);
}
