// Planar drawing on arbitrary codes and windows.
//
// Input: the operation, x, y, width, height, row width, count of packed
// bytes, scratch room, then the packed bytes (DrawPlanarWindow) or the
// PackedPicture buffer (the others).  Operations:
//   0  DrawPlanarWindow into a host block of exactly 64 KiB, so that a write
//      outside the segment is a finding
//   1  DrawPlanarWindow into the planes of mode 12h
//   2  DrawPlanarFull, 3 DrawPlanarBand, 4 BlitPlanes (scratch of exactly its room)
//   5  DrawPlanarBand and BlitPlanes with the same window: where BlitPlanes
//      draws at all, both leave the same planes
// Every operation ends with all four planes enabled.
#include <string.h>

#include <vector>

#include "input.h"
#include "intro/intro.h"
#include "intro/vga/vga.h"
#include "machine/host/pc_model.h"
#include "machine/host/vga_adapter.h"

namespace {

// Mode 12h is set once; each input starts from the same planes.
void FreshPlanes() {
    static bool modeSet = false;
    if (!modeSet) {
        VgaReset();
        SetVideoMode(kMode12);
        modeSet = true;
    }
    EnableAllPlanes();
    for (auto& plane : Vga().planes) memset(plane, 0x5A, sizeof plane);
}

void RequireAllPlanesEnabled(int op) {
    FUZZ_REQUIRE((Vga().seq.mapMask & 0x0F) == 0x0F, "operation %d left Map Mask %02X", op, Vga().seq.mapMask);
}

// The window BlitPlanes draws into: inside a screen of 80 bytes a row and
// 480 rows, not empty, fitting the scratch memory.
bool BlitDraws(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t room) {
    uint32_t wb = width / 8;
    if (wb == 0 || height == 0) return false;
    if (x / 8 + wb > 80 || uint32_t(y) + height > kPlanarRows) return false;
    return 4 * height * wb <= room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int op = in.Byte() % 6;
    uint16_t x = in.Word(), y = in.Word(), width = in.Word(), height = in.Word();
    uint16_t rowWidth = in.Word(), length = in.Word(), room = in.Word();
    size_t loaded = in.RestSize(0xFFFF);
    std::vector<uint8_t> bytes(in.Rest(), in.Rest() + loaded);
    if (op >= 2 && bytes.size() < kHeaderBytes) bytes.resize(kHeaderBytes, 0);
    FarPtr packed = NearToFar(bytes.data());
    uint16_t count = static_cast<uint16_t>(loaded);

    FreshPlanes();
    switch (op) {
        case 0: {
            uint8_t* screen = new uint8_t[0x10000];
            DrawPlanarWindow(packed, NearToFar(screen), length, count, x, y, width, height, rowWidth);
            delete[] screen;
            break;
        }
        case 1:
            DrawPlanarWindow(packed, MakeFar(0xA000, 0), length, count, x, y, width, height, rowWidth);
            break;
        case 2: DrawPlanarFull(packed, count, width, height); break;
        case 3: DrawPlanarBand(x, y, width, height, packed, count); break;
        case 4: {
            uint8_t* scratch = new uint8_t[room ? room : 1];
            BlitPlanes(x, y, width, height, NearToFar(scratch), room, packed, count);
            delete[] scratch;
            break;
        }
        case 5: {
            DrawPlanarBand(x, y, width, height, packed, count);
            RequireAllPlanesEnabled(op);
            std::vector<uint8_t> direct(4 * 0x10000);
            for (int p = 0; p < 4; ++p) memcpy(&direct[p * 0x10000], Vga().planes[p], 0x10000);
            FreshPlanes();
            std::vector<uint8_t> scratch(kScratchBytes);
            BlitPlanes(x, y, width, height, NearToFar(scratch.data()), kScratchBytes, packed, count);
            // BlitPlanes copies nothing when the codes produced one byte
            // (modulo 65536) or the window does not fit its scratch.
            std::vector<uint8_t> probe(kScratchBytes);
            uint32_t r = UnpackToScreen(packed, NearToFar(probe.data()), count, kScratchBytes);
            if (r != 0 && BlitDraws(x, y, width, height, kScratchBytes)) {
                for (int p = 0; p < 4; ++p)
                    FUZZ_REQUIRE(memcmp(&direct[p * 0x10000], Vga().planes[p], 0x10000) == 0,
                                 "plane %d differs between the two band paths", p);
            }
            break;
        }
    }
    RequireAllPlanesEnabled(op);
    return 0;
}
