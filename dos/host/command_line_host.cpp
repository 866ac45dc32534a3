// The command line on the host: the arguments a Linux shell gives, joined
// into the one command tail a DOS program sees.
#include <string.h>

#include "dos/dos_platform.h"
#include "dos/host/host_start.h"

namespace {

char g_tail[kCommandTailMax + 1];

}  // namespace

bool HostSetArguments(int argc, char** argv, size_t* length) {
    size_t n = 0;     // characters kept
    size_t line = 0;  // characters of the whole line
    auto put = [&](const char* p) {
        for (; *p != 0; ++p, ++line) {
            if (n < kCommandTailMax) g_tail[n++] = *p;
        }
    };
    for (int i = 1; i < argc; ++i) {
        if (i > 1) put(" ");
        put(argv[i]);
    }
    g_tail[n] = 0;
    if (length != nullptr) *length = line;
    return line <= kCommandTailMax;
}

void HostSetCommandTail(const char* tail) {
    size_t n = strnlen(tail, kCommandTailMax);
    memcpy(g_tail, tail, n);
    g_tail[n] = 0;
}

void SysCommandTail(char* out) { memcpy(out, g_tail, sizeof g_tail); }
