// The texts floppy.json carries for the page (its title): one line of
// well-formed UTF-8, written as a JSON string's contents.
#include <stdint.h>

#include <string>

#include "tools/floppy/floppy.h"

// Walks the text one UTF-8 sequence at a time: the lead byte gives the length n, the bytes after
// it fill in the code point, and only a sequence that passes each test is appended, with a
// backslash before a quote or backslash. On false, why names the fault and json may hold the part
// already taken, so use json only on true.
bool JsonLine(const std::string& text, std::string& json, std::string& why) {
    json.clear();
    bool blank = true;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool ok = n != 0 && i + n <= text.size();
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            ok = (d & 0xC0) == 0x80;
            code = code << 6 | (d & 0x3F);
        }
        // The least code each length may carry, indexed by n, so overlong forms fail: C0 AFh
        // decodes to 2Fh, below the 80h two bytes need.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && code >= kLeast[n] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!ok) {
            why = "the text is no well-formed UTF-8 (at byte " + std::to_string(i) + ")";
            return false;
        }
        // Control characters, and the line and paragraph separators.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code == 0x2028 || code == 0x2029) {
            why = "the text holds a control character or a line break (at byte " + std::to_string(i) +
                  "); give one line";
            return false;
        }
        if (c == '"' || c == '\\') json += '\\';
        json.append(text, i, n);
        // Stays true for an empty text or one of spaces only; both are refused below.
        blank = blank && c == ' ';
        i += n;
    }
    if (blank) {
        why = "give a text to show (it is empty)";
        return false;
    }
    return true;
}
