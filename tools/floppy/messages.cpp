// The floppy tool's messages on standard error, each line after the name
// the tool was called by: "floppy: ..." in the build tree, "kestrano-floppy:
// ..." installed.
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

// A path as a shell takes it: quoted when it holds more than letters,
// digits and . _ - / +.
std::string ShellWord(const std::string& s) {
    bool plain = !s.empty();
    for (char c : s) plain = plain && (isalnum(static_cast<unsigned char>(c)) || strchr("._-/+", c));
    if (plain) return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The picture command beside this one: kestrano-picture beside
// kestrano-floppy, picture beside the build tree's floppy.
std::string PictureTool() {
    std::string t = Tool();
    size_t at = t.rfind("floppy");
    if (at == std::string::npos) return "kestrano-picture";
    return t.replace(at, 6, "picture");
}
