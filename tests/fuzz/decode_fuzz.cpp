// The linear decoders on arbitrary codes, counts and destinations.
//
// Input: flags (bit 0 UnpackToScreen, the rest a PackedPicture buffer; bit 1
// the destination is the mode-13h screen), the count of packed bytes, the room
// at the destination, then the packed bytes (or the picture buffer).  The
// packed bytes and the destination are heap blocks of exactly their sizes, so
// a read or write past either is a finding; the result and the bytes written
// are checked against a plain decoder over the same bounds.
#include <string.h>

#include <vector>

#include "input.h"
#include "intro/intro.h"
#include "intro/vga/display.h"
#include "machine/host/pc_model.h"
#include "machine/host/vga_adapter.h"

namespace {

constexpr uint8_t kFill = 0xA5;

// Codes as the format defines them, reading only the `loaded` bytes and
// writing only the `room` bytes; returns the bytes produced.
uint32_t PlainDecode(const uint8_t* p, uint16_t length, size_t loaded, uint8_t* out, size_t room) {
    size_t i = 0;
    uint32_t s = 0;
    do {
        if (i >= loaded) break;
        int8_t c = static_cast<int8_t>(p[i]);
        size_t n = c < 0 ? static_cast<size_t>(-c) : static_cast<size_t>(c);
        size_t operands = c < 0 ? 1 : n;
        if (i + 1 + operands > loaded) break;
        for (size_t k = 0; k < n; ++k, ++s) {
            if (s < room) out[s] = c < 0 ? p[i + 1] : p[i + 1 + k];
        }
        i += 1 + operands;
    } while (i < length);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t flags = in.Byte();
    bool picture = flags & 1, screen = flags & 2;
    uint16_t length = in.Word();
    uint16_t room = in.Word();
    if (screen && room > kScreen13Bytes) room = kScreen13Bytes;
    size_t loaded = in.RestSize(0xFFFF);

    // Exactly the loaded bytes; a picture buffer always holds its count field.
    std::vector<uint8_t> packed(in.Rest(), in.Rest() + loaded);
    if (picture && packed.size() < kHeaderBytes) packed.resize(kHeaderBytes, 0);
    const uint8_t* codes = packed.data();
    size_t codesLoaded = loaded;
    if (picture) {
        length = static_cast<uint16_t>(packed[0] | packed[1] << 8);
        codes += kHeaderBytes;
        codesLoaded = loaded > kHeaderBytes ? loaded - kHeaderBytes : 0;
    }
    std::vector<uint8_t> expected(room, kFill);
    uint32_t produced = PlainDecode(codes, length, codesLoaded, expected.data(), room);
    uint32_t want = static_cast<uint16_t>(produced - 1);

    uint8_t* heap = new uint8_t[room ? room : 1];
    memset(heap, kFill, room);
    FarPtr destination = NearToFar(heap);
    if (screen) {
        static bool modeSet = false;  // mode 13h once; each input refills the screen
        if (!modeSet) {
            VgaReset();
            SetVideoMode(kMode13);
            modeSet = true;
        }
        memset(Vga().linear, kFill, sizeof Vga().linear);
        destination = MakeFar(0xA000, 0);
    }
    PackedPicture buffer{NearToFar(packed.data()), static_cast<uint16_t>(loaded)};
    uint32_t got = picture ? UnpackToScreen(buffer, destination, room)
                           : UnpackLinear(NearToFar(packed.data()), destination, length,
                                          static_cast<uint16_t>(loaded), room);
    FUZZ_REQUIRE(got == want, "result %u, the codes produced %u bytes", got, produced);
    const uint8_t* written = screen ? Vga().linear : heap;
    FUZZ_REQUIRE(room == 0 || memcmp(written, expected.data(), room) == 0, "the bytes written differ");
    if (screen) {
        static uint8_t untouched[sizeof Vga().linear];
        if (untouched[0] != kFill) memset(untouched, kFill, sizeof untouched);
        FUZZ_REQUIRE(memcmp(Vga().linear + room, untouched, sizeof untouched - room) == 0,
                     "the screen written past the room of %u bytes", room);
    }
    delete[] heap;
    return 0;
}
