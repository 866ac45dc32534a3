// Drawing 16-colour pictures into the four planes of mode 12h.
#include "intro/decode.h"
#include "intro/intro.h"
#include "intro/vga/display.h"

namespace {

// A screen window in whole bytes.
struct Window {
    uint16_t origin;  // offset of the top-left byte: y x row bytes + x / 8
    uint16_t rowBytes;     // bytes per window row
    uint16_t screenBytes;  // bytes per screen row
    uint16_t height;

    uint32_t PlanesBytes() const { return static_cast<uint32_t>(kPlanes) * height * rowBytes; }
};

// False for a window that is empty or leaves the screen.
bool MakeWindow(ScreenWindow window, uint16_t rowWidth, Window& w) {
    uint16_t leftByte = window.x / kPixelsPerByte, rowBytes = window.width / kPixelsPerByte;
    uint16_t screenBytes = rowWidth / kPixelsPerByte, height = window.height, y = window.y;
    if (rowBytes == 0 || height == 0) return false;
    if (static_cast<uint32_t>(leftByte) + rowBytes > screenBytes) return false;
    if (static_cast<uint32_t>(y) + height > kPlanarRows) return false;
    if (static_cast<uint32_t>(y + height) * screenBytes > kVideoWindowBytes) return false;
    w = Window{static_cast<uint16_t>(y * screenBytes + leftByte), rowBytes, screenBytes, height};
    // Rows that follow each other (a window as wide as its screen) are one
    // row of the whole plane: the same bytes at the same places, in fewer and
    // longer blocks.
    uint32_t plane = static_cast<uint32_t>(rowBytes) * height;
    if (rowBytes == screenBytes && plane <= 0xFFFF) w = Window{w.origin, static_cast<uint16_t>(plane), static_cast<uint16_t>(plane), 1};
    return true;
}

// Walks the window plane by plane as the bytes come, in spans: each run or
// literal is written as a block up to the end of its row, and the plane is
// changed where its last row ends.
struct PlanarSink {
    FarPtr screen;
    Window w;
    uint16_t offset = 0;  // of the next byte, from the origin
    uint16_t column = 0, row = 0;
    uint8_t plane = 0;

    // Bytes of the next span: at most n, at most what is left of the row.
    uint16_t Span(uint16_t n) const {
        uint16_t left = static_cast<uint16_t>(w.rowBytes - column);
        return n < left ? n : left;
    }
    // After k bytes of the row were written; false once the fourth plane is full.
    bool Advance(uint16_t k) {
        offset = static_cast<uint16_t>(offset + k);
        column = static_cast<uint16_t>(column + k);
        if (column < w.rowBytes) return true;
        column = 0;
        offset = static_cast<uint16_t>(offset + w.screenBytes - w.rowBytes);
        if (++row < w.height) return true;
        return NextPlane();
    }
    bool NextPlane() {
        ++plane;
        SelectPlane(plane);
        row = 0;
        offset = 0;
        return plane != kPlanes;
    }
    FarPtr Here() const { return FarAdvance(screen, static_cast<uint16_t>(w.origin + offset)); }
    // The codes that fit the rest of the row (of the plane, when the window
    // is as wide as its screen).
    bool Fast(PackedCodes codes, uint32_t& i) {
        uint16_t at = static_cast<uint16_t>(i);
        uint16_t k = FarRunCodes(codes.first, at, codes.length, codes.loaded, Here(), Span(0xFFFF));
        i = at;
        return k == 0 || Advance(k);
    }
    bool Run(uint8_t value, uint8_t n) {
        for (uint16_t done = 0; done < n;) {
            uint16_t k = Span(static_cast<uint16_t>(n - done));
            FarFill(Here(), value, k);
            done = static_cast<uint16_t>(done + k);
            if (!Advance(k)) return false;
        }
        return true;
    }
    bool Literal(FarPtr source, uint8_t n) {
        for (uint16_t done = 0; done < n;) {
            uint16_t k = Span(static_cast<uint16_t>(n - done));
            FarCopy(Here(), FarAdvance(source, done), k);
            done = static_cast<uint16_t>(done + k);
            if (!Advance(k)) return false;
        }
        return true;
    }
};

void DrawCodes(PackedCodes codes, FarPtr screen, ScreenWindow window, uint16_t rowWidth) {
    Window w;
    if (MakeWindow(window, rowWidth, w)) {
        PlanarSink sink{screen, w};
        SelectPlane(0);
        DecodeCodes(codes, sink);
    }
    EnableAllPlanes();
}

}  // namespace

void DrawPlanarWindow(FarPtr packed, FarPtr screen, uint16_t length, uint16_t loaded,
                      ScreenWindow window, uint16_t rowWidth) {
    DrawCodes(PackedCodes{packed, length, loaded}, screen, window, rowWidth);
}

void DrawPlanarFull(PackedPicture picture, uint16_t width, uint16_t height) {
    DrawCodes(CodesOf(picture), MakeFar(kVideoSegment, 0), ScreenWindow{0, 0, width, height}, width);
}

void DrawPlanarBand(ScreenWindow window, PackedPicture picture) {
    DrawCodes(CodesOf(picture), MakeFar(kVideoSegment, 0), window, kPlanarWidth);
}

void BlitPlanes(ScreenWindow window, FarPtr scratch, uint16_t scratchRoom, PackedPicture picture) {
    uint32_t produced = UnpackedCount(CodesOf(picture), scratch, scratchRoom);
    Window w;
    bool one = static_cast<uint16_t>(produced - 1) == 0;  // the result UnpackLinear gives
    if (!one && MakeWindow(window, kPlanarWidth, w) && w.PlanesBytes() <= scratchRoom) {
        uint32_t left = produced < w.PlanesBytes() ? produced : w.PlanesBytes();
        uint16_t scratchAt = 0;
        for (uint8_t p = 0; p < kPlanes; ++p) {
            SelectPlane(p);
            uint16_t screenAt = w.origin;
            for (uint16_t r = 0; r < w.height; ++r) {
                uint16_t n = left < w.rowBytes ? static_cast<uint16_t>(left) : w.rowBytes;
                if (n) FarCopy(MakeFar(kVideoSegment, screenAt), FarAdvance(scratch, scratchAt), n);
                left -= n;
                scratchAt = static_cast<uint16_t>(scratchAt + w.rowBytes);
                screenAt = static_cast<uint16_t>(screenAt + kPlanarRowBytes);
            }
        }
    }
    EnableAllPlanes();
}
