// Settings of the host platform, read from the environment on first use.
//
// A setting that is present but malformed stops the program before it runs:
// a message on standard error naming the variable, exit code 1.  Nothing is
// guessed from a bad value.
#include "machine/host/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <initializer_list>

namespace {

HostSettings g_settings;
bool g_ready = false;
// Static because driveRoot[2] may point into it for as long as the settings are used.
char g_currentDir[4096];
// The character at index 10, the question mark, is overwritten with each drive letter in turn.
char g_driveVar[] = "PCM_DRIVE_?";

[[noreturn]] void BadSetting(const char* name, const char* value, const char* why) {
    fprintf(stderr, "pc model: %s=\"%s\": %s\n", name, value, why);
    exit(1);
}

}  // namespace

// Decimal (leading zeros are still decimal: 0100000 is 100000) or hexadecimal
// after "0x"; nothing else, no sign, no blanks, no suffix.
bool ParseFreeMemory(const char* text, uint32_t& bytes) {
    if (text == nullptr) return false;
    unsigned base = 10;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Refuses an empty text and also a bare "0x".
    if (*p == 0) return false;
    uint32_t v = 0;
    for (; *p != 0; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<unsigned>(*p - '0');
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            digit = static_cast<unsigned>(*p - 'a' + 10);
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            digit = static_cast<unsigned>(*p - 'A' + 10);
        } else {
            return false;
        }
        v = v * base + digit;
        // Tested after each digit: v enters a step as at most 653808, so even a hexadecimal step
        // reaches no more than 10460943.
        if (v > kMaxFreeMemory) return false;  // also keeps v far from overflow
    }
    // Stored only on success; after a refusal the caller's value is unchanged.
    bytes = v;
    return true;
}

bool ParseClock(const char* text, bool& isVirtual, uint32_t& start) {
    // Both results are set to real time first, so they are defined even when the text is refused.
    isVirtual = false;
    start = 0;
    if (text == nullptr || text[0] == 0) return true;  // real time
    if (strcmp(text, "virtual") == 0) {
        isVirtual = true;
        return true;
    }
    unsigned h, m, s, hs;
    char tail;
    if (strncmp(text, "virtual@", 8) != 0) return false;
    const char* t = text + 8;
    // The length is tested first, so the fixed positions of a text such as "12:34:56.78" can be
    // read without passing its end.
    if (strlen(t) != 11 || t[2] != ':' || t[5] != ':' || t[8] != '.') return false;
    // sscanf's %2u would also take a blank or a sign, as in "+1", so every digit place is checked
    // beforehand.
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10}) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    if (sscanf(t, "%2u:%2u:%2u.%2u%c", &h, &m, &s, &hs, &tail) != 4) return false;
    if (h > 23 || m > 59 || s > 59 || hs > 99) return false;
    isVirtual = true;
    // Hundredths since midnight: 01:02:03.04 becomes (62 * 60 + 3) * 100 + 4 = 372304, and the
    // largest value is 8639999.
    start = ((h * 60 + m) * 60 + s) * 100 + hs;
    return true;
}

bool ParseWindow(const char* text, uint8_t& window) {
    // Null, empty and refused texts all leave the window off; the words are compared without
    // regard to case.
    window = kWindowOff;
    if (text == nullptr || text[0] == 0 || strcmp(text, "0") == 0 || strcasecmp(text, "off") == 0) return true;
    if (strcmp(text, "1") == 0 || strcasecmp(text, "on") == 0) {
        window = kWindowOn;
        return true;
    }
    if (strcasecmp(text, "hold") == 0) {
        window = kWindowHold;
        return true;
    }
    return false;
}

bool ParseAdapter(const char* text, uint8_t& adapter) {
    adapter = kAdapterVga;
    if (text == nullptr || text[0] == 0 || strcasecmp(text, "vga") == 0) return true;
    if (strcasecmp(text, "mcga") == 0) {
        adapter = kAdapterMcga;
        return true;
    }
    // These four share one value, so the settings no longer tell them apart.
    for (const char* old : {"ega", "cga", "tandy", "hercules"}) {
        if (strcasecmp(text, old) == 0) {
            adapter = kAdapterEga;
            return true;
        }
    }
    return false;
}

HostSettings SettingsFromEnvironment() {
    HostSettings s{};
    for (int d = 0; d < 26; ++d) {
        g_driveVar[10] = static_cast<char>('A' + d);
        const char* v = getenv(g_driveVar);
        // The pointer from getenv is kept, not a copy, so these variables must not be changed
        // while the settings are in use. An empty value counts as no drive.
        s.driveRoot[d] = (v != nullptr && v[0] != 0) ? v : nullptr;
    }
    // Done before PCM_DRIVE is examined, so the default current drive, C, has a root in every
    // case. If the directory can't be had or exceeds the buffer, "." stands in for it.
    if (s.driveRoot[2] == nullptr) {
        if (getcwd(g_currentDir, sizeof g_currentDir) == nullptr) strcpy(g_currentDir, ".");
        s.driveRoot[2] = g_currentDir;
    }

    s.currentDrive = 2;
    if (const char* v = getenv("PCM_DRIVE"); v != nullptr && v[0] != 0) {
        char letter = v[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        // "c" and "C:" both give drive 2; anything after the colon is refused.
        bool colonOk = v[1] == 0 || (v[1] == ':' && v[2] == 0);
        if (letter < 'A' || letter > 'Z' || !colonOk) BadSetting("PCM_DRIVE", v, "not a drive letter");
        s.currentDrive = static_cast<uint8_t>(letter - 'A');
        if (s.driveRoot[s.currentDrive] == nullptr) BadSetting("PCM_DRIVE", v, "that drive is not mapped");
    }

    s.freeMemory = kDefaultFreeMemory;
    if (const char* v = getenv("PCM_FREE_MEMORY"); v != nullptr && v[0] != 0) {
        if (!ParseFreeMemory(v, s.freeMemory)) {
            BadSetting("PCM_FREE_MEMORY", v, "not a number of bytes from 0 to 653808 (9F9F0h)");
        }
    }

    // An empty value needs no test here, since ParseClock takes it as real time.
    if (const char* v = getenv("PCM_CLOCK"); v != nullptr) {
        if (!ParseClock(v, s.virtualClock, s.clockStart)) {
            BadSetting("PCM_CLOCK", v, "expected \"virtual\" or \"virtual@HH:MM:SS.hh\"");
        }
    }

    auto optional = [](const char* name) -> const char* {
        const char* v = getenv(name);
        return (v != nullptr && v[0] != 0) ? v : nullptr;
    };
    s.screensDir = optional("PCM_SCREENS");
    s.vgaDump = optional("PCM_VGA_DUMP");
    s.traceFile = optional("PCM_TRACE");
    s.recordFile = optional("PCM_RECORD");
    // The parser runs even when the variable is unset, because it also sets the default. It
    // accepts null, so BadSetting gets a real string.
    if (const char* v = getenv("PCM_WINDOW"); !ParseWindow(v, s.window)) {
        BadSetting("PCM_WINDOW", v, "expected \"1\", \"on\", \"hold\" or \"off\"");
    }
    if (const char* v = getenv("PCM_ADAPTER"); !ParseAdapter(v, s.adapter)) {
        BadSetting("PCM_ADAPTER", v, "expected \"vga\", \"mcga\", \"ega\", \"cga\", \"tandy\" or \"hercules\"");
    }
    return s;
}

const HostSettings& Settings() {
    // The first call reads the environment and may end the program on a malformed value; later
    // calls return the same object.
    if (!g_ready) {
        g_settings = SettingsFromEnvironment();
        g_ready = true;
    }
    return g_settings;
}

void SetSettings(const HostSettings& s) {
    g_settings = s;
    // Set here too, so that a later Settings() doesn't replace these values with the
    // environment's.
    g_ready = true;
}
