// SameFile on the pc: the canonical names DOS gives (int 21h AH=60h).
//
// DOS turns a name into its one full spelling: drive, every "." and ".."
// walked, upper case ("A:\DATA\..\x" is "A:\X").  Two names reach one entry
// when those spellings are equal and the entry exists (AH=60h asks only for
// a valid drive and path syntax, not for the file).
#include "dos/dos.h"

namespace {

constexpr uint16_t kCanonicalBytes = 128;

char g_first[kCanonicalBytes];
char g_second[kCanonicalBytes];

// AH=60h: DS:SI the name, ES:DI the 128-byte buffer (ES set to DS for the
// call).  False when DOS refuses the name.  Out of line: it serves both names.
__attribute__((noinline)) bool Canonical(const char* name, char* out) {
    uint16_t ax = 0x6000;
    uint8_t carry;
    asm volatile(
        "pushw %%es\n\t"
        "pushw %%ds\n\t"
        "popw %%es\n\t"
        "int $0x21\n\t"
        "popw %%es\n\t"
        "setc %b1"
        : "+a"(ax), "=q"(carry)
        : "S"(name), "D"(out)
        : "memory", "cc");
    if (carry) return false;
    // One spelling: upper case (as DOS gives it, whatever a network drive
    // does), and a directory without its closing "\" ("A:\" keeps its own).
    uint16_t n = 0;
    for (; n < kCanonicalBytes - 1 && out[n] != 0; ++n) {
        if (out[n] >= 'a' && out[n] <= 'z') out[n] = static_cast<char>(out[n] - 'a' + 'A');
    }
    if (n > 3 && out[n - 1] == '\\') --n;
    out[n] = 0;
    return true;
}

// A drive's root has no entry of its own; anything else must have one
// (int 21h AX=4300h, get attributes, finds files and directories).
bool Exists(const char* canonical) {
    if (canonical[3] == 0) return true;
    uint16_t ax = 0x4300;
    uint16_t cx;
    uint8_t carry;
    asm volatile("int $0x21\n\tsetc %b1" : "+a"(ax), "=q"(carry), "=c"(cx) : "d"(canonical) : "memory", "cc");
    return carry == 0;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    if (!Canonical(a, g_first) || !Canonical(b, g_second)) return false;
    for (uint16_t i = 0; g_first[i] == g_second[i]; ++i) {
        if (g_first[i] == 0) return Exists(g_first);
    }
    return false;
}
