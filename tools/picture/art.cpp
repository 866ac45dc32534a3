// The sample pictures, drawn from code: a logo that reads "TALVIREN" over an
// evening sky, an office with a window, a desk, a screen and a lamp, and a
// title band that reads "KESTRANO" in the office's colours.  Integer
// arithmetic only, so that every build draws the same pixels.
#include <string.h>

#include "tools/picture/pack.h"

namespace {

// Letters of 5 x 7 cells, row by row, '#' drawn.
struct Glyph {
    char c;
    const char* rows[7];
};
const Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
};

const Glyph* GlyphOf(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

// A canvas of colour numbers.
struct Canvas {
    int w, h;
    Bytes px;
    Canvas(int width, int height, uint8_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    void Put(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
    }
    void Box(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Put(x, y, c);
    }
};

// Width of `text` in pixels at `scale` pixels per cell, one cell between letters.
int TextWidth(const char* text, int scale) { return (int(strlen(text)) * 6 - 1) * scale; }

// Draws `text` with its top-left corner at (x, y); colour(row) gives the
// colour of each pixel row of the letters, counted from their top.
template <typename ColourOfRow>
void Text(Canvas& cv, const char* text, int x, int y, int scale, ColourOfRow colour) {
    for (const char* t = text; *t; ++t, x += 6 * scale) {
        const Glyph* g = GlyphOf(*t);
        if (!g) continue;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (g->rows[r][c] == '#')
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) cv.Put(x + c * scale + dx, y + r * scale + dy, colour(r * scale + dy));
    }
}

// A 6-bit colour between a and b, t of n of the way.
void Blend(uint8_t* out, const uint8_t a[3], const uint8_t b[3], int t, int n) {
    for (int k = 0; k < 3; ++k) out[k] = uint8_t((a[k] * (n - t) + b[k] * t + n / 2) / n);
}

// Logo colours: 0-99 the sky from top to bottom, 100-159 the sun, 160-199 the
// letters' fill, 200 the shadow, 201 the ground line, 202-209 the water.
constexpr uint8_t kSky = 0, kSun = 100, kLetters = 160, kShadow = 200, kLine = 201, kWater = 202;

}  // namespace

void SampleLogo(Bytes& pixels, Bytes& palette) {
    palette.assign(768, 0);
    const uint8_t skyTop[3] = {2, 3, 14}, skyBottom[3] = {44, 14, 24};
    const uint8_t sunTop[3] = {63, 60, 30}, sunBottom[3] = {63, 24, 6};
    const uint8_t fillTop[3] = {63, 63, 63}, fillBottom[3] = {30, 52, 63};
    const uint8_t waterTop[3] = {20, 8, 20}, waterBottom[3] = {2, 2, 10};
    for (int k = 0; k < 100; ++k) Blend(&palette[3 * (kSky + k)], skyTop, skyBottom, k, 99);
    for (int k = 0; k < 60; ++k) Blend(&palette[3 * (kSun + k)], sunTop, sunBottom, k, 59);
    for (int k = 0; k < 40; ++k) Blend(&palette[3 * (kLetters + k)], fillTop, fillBottom, k, 39);
    const uint8_t shadow[3] = {4, 2, 8}, line[3] = {63, 44, 20};
    memcpy(&palette[3 * kShadow], shadow, 3);
    memcpy(&palette[3 * kLine], line, 3);
    for (int k = 0; k < 8; ++k) Blend(&palette[3 * (kWater + k)], waterTop, waterBottom, k, 7);

    Canvas cv(320, 200, 0);
    const int horizon = 118;
    for (int y = 0; y < horizon; ++y) cv.Box(0, y, 320, y + 1, uint8_t(kSky + y * 99 / (horizon - 1)));
    for (int y = horizon; y < 200; ++y) cv.Box(0, y, 320, y + 1, uint8_t(kWater + (y - horizon) * 8 / (200 - horizon)));
    // The sun sits on the horizon, cut by bars that widen towards it.
    const int cx = 160, cy = 100, r = 58;
    for (int y = cy - r; y < horizon; ++y) {
        int dy = y - cy;
        int half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= r * r) ++half;
        int depth = y - (cy - r);
        bool bar = y > cy - 14 && (y - (cy - 14)) % 9 < 2 + (y - (cy - 14)) / 9;
        if (!bar) cv.Box(cx - half, y, cx + half + 1, y + 1, uint8_t(kSun + depth * 59 / (horizon - (cy - r))));
    }
    // Its reflection: short strokes on the water.
    for (int k = 0; k < 8; ++k) {
        int y = horizon + 4 + k * 4, half = 44 - k * 5;
        cv.Box(cx - half, y, cx + half, y + 1, uint8_t(kSun + 50 + k));
    }
    cv.Box(0, horizon, 320, horizon + 1, kLine);
    const char* name = "TALVIREN";
    const int scale = 4, tx = (320 - TextWidth(name, scale)) / 2, ty = 152;
    Text(cv, name, tx + 2, ty + 2, scale, [](int) { return kShadow; });
    Text(cv, name, tx, ty, scale, [](int row) { return uint8_t(kLetters + row * 39 / 27); });
    pixels = cv.px;
}

namespace {

// The office's sixteen colours.
enum : uint8_t {
    kBlack, kWall, kWallShade, kFloor, kFloorLine, kFrame, kSkyBlue, kSkyLight,
    kGreen, kDesk, kDeskDark, kGrey, kScreen, kLamp, kLightGrey, kWhite
};
const uint8_t kOfficeColours[48] = {
    0,  0,  0,   44, 38, 30,  34, 28, 22,  26, 16, 8,   18, 10, 5,   54, 54, 52,  22, 40, 60,  42, 53, 63,
    14, 34, 16,  40, 24, 12,  24, 14, 6,   30, 30, 34,  8,  18, 42,  63, 54, 22,  48, 48, 50,  63, 63, 63,
};

}  // namespace

void SampleOffice(Bytes& pixels, Bytes& palette) {
    palette.assign(kOfficeColours, kOfficeColours + 48);
    Canvas cv(640, 480, kWall);
    // Wall with a shaded corner, floor with planks.
    cv.Box(0, 0, 24, 320, kWallShade);
    cv.Box(0, 320, 640, 480, kFloor);
    for (int y = 336; y < 480; y += 24) cv.Box(0, y, 640, y + 2, kFloorLine);
    for (int k = 0; k < 12; ++k) {
        int y = 336 + (k % 6) * 24, x = 40 + k * 53 % 600;
        cv.Box(x, y, x + 2, y + 24, kFloorLine);
    }
    cv.Box(0, 312, 640, 320, kWallShade);  // skirting
    // The window: sky, a hill, a tree, and the frame's cross.
    cv.Box(72, 56, 304, 264, kFrame);
    cv.Box(80, 64, 296, 256, kSkyBlue);
    cv.Box(80, 64, 296, 120, kSkyLight);
    for (int x = 80; x < 296; ++x) {
        int d = (x - 200) * (x - 200) / 180;
        cv.Box(x, 200 + (d < 56 ? d : 56) / 2, x + 1, 256, kGreen);
    }
    cv.Box(128, 160, 136, 220, kDeskDark);  // trunk
    for (int y = 120; y < 176; ++y) {
        int half = 28 - (y - 148) * (y - 148) / 28;
        if (half > 0) cv.Box(132 - half, y, 132 + half, y + 1, kGreen);
    }
    cv.Box(184, 64, 192, 256, kFrame);
    cv.Box(80, 156, 296, 164, kFrame);
    cv.Box(64, 264, 312, 272, kLightGrey);  // sill
    // A picture on the wall.
    cv.Box(376, 72, 488, 152, kDeskDark);
    cv.Box(384, 80, 480, 144, kSkyLight);
    for (int x = 384; x < 480; ++x) {
        int top = 144 - (x < 432 ? x - 384 : 480 - x);
        cv.Box(x, top, x + 1, 144, kGreen);
    }
    // The desk, a screen with lines of text, a keyboard, a lamp.
    cv.Box(328, 264, 616, 280, kDesk);
    cv.Box(328, 280, 616, 288, kDeskDark);
    cv.Box(344, 288, 360, 416, kDeskDark);
    cv.Box(584, 288, 600, 416, kDeskDark);
    cv.Box(520, 288, 584, 360, kDesk);  // drawers
    cv.Box(520, 320, 584, 322, kDeskDark);
    cv.Box(544, 302, 560, 306, kLightGrey);
    cv.Box(544, 336, 560, 340, kLightGrey);
    cv.Box(392, 168, 520, 256, kGrey);
    cv.Box(400, 176, 512, 248, kScreen);
    for (int k = 0; k < 6; ++k) cv.Box(408, 184 + k * 10, 408 + 24 + (k * 37) % 72, 188 + k * 10, kSkyLight);
    cv.Box(448, 256, 464, 264, kGrey);
    cv.Box(408, 272, 504, 278, kLightGrey);  // keyboard
    cv.Box(568, 136, 576, 264, kGrey);       // lamp stand and shade
    cv.Box(536, 256, 600, 264, kGrey);
    for (int y = 112; y < 144; ++y) {
        int half = 12 + (y - 112) * 3 / 4;
        cv.Box(572 - half, y, 572 + half, y + 1, kLamp);
    }
    cv.Box(540, 144, 604, 146, kWhite);
    pixels = cv.px;
}

void SampleBand(Bytes& pixels) {
    // A dark band between white rules, the name in yellow letters with a
    // shadow, a thin light line under it.
    Canvas cv(640, 82, kBlack);
    cv.Box(0, 0, 640, 4, kWhite);
    cv.Box(0, 78, 640, 82, kWhite);
    cv.Box(0, 4, 640, 6, kGrey);
    cv.Box(0, 76, 640, 78, kGrey);
    const char* name = "KESTRANO";
    const int scale = 8, tx = (640 - TextWidth(name, scale)) / 2, ty = 12;
    Text(cv, name, tx + 4, ty + 4, scale, [](int) { return kDeskDark; });
    Text(cv, name, tx, ty, scale, [](int row) { return row < 8 ? kWhite : kLamp; });
    pixels = cv.px;
}

RgbImage SampleImage(Kind k) {
    Bytes pixels, palette;
    RgbImage image;
    if (k == Kind::Logo) {
        SampleLogo(pixels, palette);
    } else if (k == Kind::Office) {
        SampleOffice(pixels, palette);
    } else {
        SampleBand(pixels);
        Bytes unused;
        SampleOffice(unused, palette);
    }
    image.width = Info(k).width;
    image.height = Info(k).height;
    image.rgb.resize(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) image.rgb[3 * i + c] = Dac8(palette[3 * pixels[i] + c]);
    return image;
}
