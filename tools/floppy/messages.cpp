// The floppy tool's messages on standard error, each line after the name
// the tool was called by: "floppy: ..." in the build tree, "kestrano-floppy:
// ..." installed.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "tools/floppy/floppy.h"

namespace {
std::string gName = "floppy";
}  // namespace

void SetTool(const std::string& name) { gName = name; }

const char* Tool() { return gName.c_str(); }

void Tell(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    int n = vasprintf(&text, format, args);
    va_end(args);
    if (n < 0) return;
    std::string all(text, size_t(n));
    free(text);
    if (!all.empty() && all.back() == '\n') all.pop_back();
    std::string out;
    for (size_t at = 0; at <= all.size();) {
        size_t end = std::min(all.find('\n', at), all.size());
        out += gName + ": " + all.substr(at, end - at) + "\n";
        at = end + 1;
    }
    fputs(out.c_str(), stderr);
}
