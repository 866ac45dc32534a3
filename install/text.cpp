// Bounded texts: the installer's paths never outgrow their buffers, and a
// text that does not fit is refused rather than cut (a cut path names
// another file).
#include "install/install.h"

uint16_t TextLength(const char* s) {
    uint16_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

bool TextCopy(char* dst, const char* src) {
    uint16_t n = TextLength(src);
    if (n > kTextMax) return false;
    for (uint16_t i = 0; i <= n; ++i) dst[i] = src[i];
    return true;
}

bool TextJoin(char* dst, const char* tail) {
    uint16_t have = TextLength(dst);
    uint16_t add = TextLength(tail);
    if (have > kTextMax || add > kTextMax - have) return false;
    for (uint16_t i = 0; i <= add; ++i) dst[have + i] = tail[i];
    return true;
}

bool TextEndsWith(const char* s, char c) {
    uint16_t n = TextLength(s);
    return n > 0 && s[n - 1] == c;
}

namespace {

// Characters DOS allows in a short name.  Letters of either case are taken,
// since the name is used as the search reports it.
bool IsNameChar(char ch) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 0x80) return true;  // code page characters
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    const char* extra = "!#$%&'()-@^_`{}~";
    for (const char* p = extra; *p != 0; ++p) {
        if (ch == *p) return true;
    }
    return false;
}

}  // namespace

bool IsPlainShortName(const char* name) {
    uint16_t i = 0;
    uint16_t base = 0;
    while (IsNameChar(name[i])) {
        ++i;
        ++base;
    }
    if (base < 1 || base > 8) return false;
    if (name[i] == 0) return true;
    if (name[i] != '.') return false;
    ++i;
    uint16_t ext = 0;
    while (IsNameChar(name[i])) {
        ++i;
        ++ext;
    }
    return ext >= 1 && ext <= 3 && name[i] == 0;
}
