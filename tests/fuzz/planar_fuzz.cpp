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
#include "intro/vga/display.h"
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
bool BlitDraws(ScreenWindow w, uint16_t room) {
    uint32_t wb = w.width / 8;
    if (wb == 0 || w.height == 0) return false;
    if (w.x / 8 + wb > 80 || uint32_t(w.y) + w.height > kPlanarRows) return false;
    return 4 * w.height * wb <= room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int op = in.Byte() % 6;
    ScreenWindow window;
    window.x = in.Word();
    window.y = in.Word();
    window.width = in.Word();
    window.height = in.Word();
    uint16_t rowWidth = in.Word(), length = in.Word(), room = in.Word();
    size_t loaded = in.RestSize(0xFFFF);
    std::vector<uint8_t> bytes(in.Rest(), in.Rest() + loaded);
    if (op >= 2 && bytes.size() < kHeaderBytes) bytes.resize(kHeaderBytes, 0);
    FarPtr packed = NearToFar(bytes.data());
    uint16_t count = static_cast<uint16_t>(loaded);
    PackedPicture picture{packed, count};

    FreshPlanes();
    switch (op) {
        case 0: {
            uint8_t* screen = new uint8_t[0x10000];
            DrawPlanarWindow(packed, NearToFar(screen), length, count, window, rowWidth);
            delete[] screen;
            break;
        }
        case 1:
            DrawPlanarWindow(packed, MakeFar(0xA000, 0), length, count, window, rowWidth);
            break;
        case 2: DrawPlanarFull(picture, window.width, window.height); break;
        case 3: DrawPlanarBand(window, picture); break;
        case 4: {
            uint8_t* scratch = new uint8_t[room ? room : 1];
            BlitPlanes(window, NearToFar(scratch), room, picture);
            delete[] scratch;
            break;
        }
        case 5: {
            DrawPlanarBand(window, picture);
            RequireAllPlanesEnabled(op);
            std::vector<uint8_t> direct(4 * 0x10000);
            for (int p = 0; p < 4; ++p) memcpy(&direct[p * 0x10000], Vga().planes[p], 0x10000);
            FreshPlanes();
            std::vector<uint8_t> scratch(kScratchBytes);
            BlitPlanes(window, NearToFar(scratch.data()), kScratchBytes, picture);
            // BlitPlanes copies nothing when the codes produced one byte
            // (modulo 65536) or the window does not fit its scratch.
            std::vector<uint8_t> probe(kScratchBytes);
            uint32_t r = UnpackToScreen(picture, NearToFar(probe.data()), kScratchBytes);
            if (r != 0 && BlitDraws(window, kScratchBytes)) {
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
