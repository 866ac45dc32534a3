// The host's start-up pieces of the DOS layer: the command line DOS can
// hold, the free-memory setting, and the texts of the error codes.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/host_start.h"
#include "machine/host/settings.h"

namespace {

TEST(HostCommandLine, LongerThanDosHoldsIsRefused) {
    // The limit is 127 characters for the arguments joined by single blanks, so the cases stand on
    // both sides of it.
    struct Case {
        std::vector<std::string> args;
        bool fits;
    } const cases[] = {
        {{}, true},
        {{std::string(127, 'x')}, true},
        {{std::string(128, 'x')}, false},
        {{std::string(63, 'x'), std::string(63, 'y')}, true},   // 63 + blank + 63
        {{std::string(63, 'x'), std::string(64, 'y')}, false},  // the blank counts
        {{"", std::string(126, 'y')}, true},                     // so does an empty one's
        {{"", std::string(127, 'y')}, false},
    };
    for (const Case& c : cases) {
        // The first entry is the program's name, which does not count toward the length. The other
        // pointers lead into the strings of the case, which outlive the call.
        std::vector<char*> argv{const_cast<char*>("prog")};
        std::string joined;
        for (const std::string& a : c.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
            // Only the first argument goes without a blank, and the count of argv tells which one
            // that is. Testing joined alone would lose the blank after an empty first argument: ""
            // and 126 characters make 127.
            joined += (joined.empty() && argv.size() == 2 ? "" : " ") + a;
        }
        size_t length = 0;
        EXPECT_EQ(HostSetArguments(static_cast<int>(argv.size()), argv.data(), &length), c.fits) << joined;
        // The length is reported for a refused line too, so the caller can say how long it was.
        EXPECT_EQ(length, joined.size());
        if (c.fits) {
            // The DOS program sees every argument whole.
            ASSERT_EQ(ArgCount(), std::count_if(c.args.begin(), c.args.end(), [](auto& a) { return !a.empty(); }));
            char arg[kArgMax + 1];
            // Empty arguments are not counted, so the last number belongs to the last argument
            // that has text. With no arguments the number is 0 and the result is not compared.
            ArgString(ArgCount(), arg);
            if (!c.args.empty()) {
                EXPECT_EQ(std::string(arg), c.args.back());
            }
        }
    }
}

TEST(HostSettings, FreeMemoryIsDecimalOrHex) {
    // Both notations share the limit 653808, which is 0x9F9F0, and one more is refused. The very
    // long numbers must be refused as well and not wrap round to a small value that would pass.
    struct Case {
        const char* text;
        bool valid;
        uint32_t bytes;
    } const cases[] = {
        {"0", true, 0},
        {"105984", true, 105984},
        {"0100000", true, 100000},  // leading zeros are decimal, never octal
        {"00653808", true, 653808},
        {"653808", true, 0x9F9F0},
        {"0x9F9F0", true, 0x9F9F0},
        {"0X1a000", true, 0x1A000},
        {"0x0", true, 0},
        {"0x000010", true, 16},
        {"653809", false, 0},
        {"0x9F9F1", false, 0},
        {"99999999999999999999999", false, 0},
        {"0xFFFFFFFFFFFFFFFFFFFF", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"x10", false, 0},
        {"-1", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12k", false, 0},
        {"1e5", false, 0},
        {"0b101", false, 0},
        {"0x-5", false, 0},
        {"0x1g", false, 0},
        {"0xx1", false, 0},
    };
    for (const Case& c : cases) {
        // A value that no case expects, which shows that a refused text leaves the caller's
        // variable as it was.
        uint32_t bytes = 12345;
        EXPECT_EQ(ParseFreeMemory(c.text, bytes), c.valid) << c.text;
        EXPECT_EQ(bytes, c.valid ? c.bytes : 12345u) << c.text;
    }
}

TEST(HostDiagnostics, EveryCodeTheLayerGivesHasItsText) {
    // Code 77 has no text of its own and stands for the codes that get the general one.
    struct Case {
        uint16_t code;
        const char* text;
    } const cases[] = {
        {2, "file not found"},      {3, "path not found"},      {4, "too many open files"},
        {5, "access denied"},       {6, "invalid handle"},      {7, "memory control blocks destroyed"},
        {8, "insufficient memory"}, {9, "invalid memory block address"},
        {18, "no more files"},      {100, "short read"},        {101, "short write"},
        {102, "handle without a name"}, {103, "file not open"}, {150, "write-protected"},
        {152, "drive not ready"},   {160, "write fault"},       {162, "general failure"},
        {203, "out of memory"},     {77, "DOS error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DosErrorText(c.code), c.text) << c.code;
}

}  // namespace
