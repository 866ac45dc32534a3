// Bounded texts: the installer's paths never outgrow their buffers, and a
// text that does not fit is refused rather than cut (a cut path names
// another file).
#include "dos/dos.h"
#include "install/install.h"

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
