// Drawings like painted or scanned art, for trying and testing the fit: soft
// gradients, shapes with soft edges and a little grain, so that nearly every
// pixel differs from its neighbours.
#include <math.h>

#include <algorithm>

#include "tools/picture/fit.h"

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// 0 outside, 1 inside, a soft step `soft` pixels wide at distance 0.
double Inside(double distance, double soft) { return std::clamp(0.5 - distance / soft, 0.0, 1.0); }

// A small generator of grain that every build and machine repeats.
struct Grain {
    uint32_t state;
    int Next(int amount) {
        state = state * 1664525u + 1013904223u;
        return int(state >> 16) % (2 * amount + 1) - amount;
    }
};

template <typename Paint>
RgbImage Draw(uint32_t w, uint32_t h, uint32_t seed, int grain, Paint paint) {
    RgbImage image;
    image.width = w;
    image.height = h;
    image.rgb.resize(size_t(w) * h * 3);
    Grain g{seed * 2654435761u + 1};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            Rgb c = paint(double(x), double(y));
            double v[3] = {c.r, c.g, c.b};
            int n = g.Next(grain);
            for (int k = 0; k < 3; ++k)
                image.rgb[3 * (size_t(y) * w + x) + k] = uint8_t(std::clamp(lround(v[k]) + n + g.Next(grain / 2), 0L, 255L));
        }
    return image;
}

}  // namespace

RgbImage PaintedImage(Kind kind, uint32_t seed) {
    double s = (seed % 97) / 97.0;  // moves the shapes and shifts the colours a little
    if (kind == Kind::Logo) {
        // An evening sky, a sun with a glow, two rows of hills.
        return Draw(320, 200, seed, 6, [=](double x, double y) {
            Rgb c = Mix({20, 30, 110 + 40 * s}, {250, 150, 70}, y / 130.0);
            double sx = 90 + 140 * s, sy = 95;
            double d = hypot(x - sx, y - sy);
            c = Mix(c, {255, 220, 140}, 0.6 * exp(-d / 45.0));
            c = Mix(c, {255, 245, 200}, Inside(d - 22, 3));
            double far = 120 + 14 * sin(x / 37.0 + 6 * s) + 6 * sin(x / 11.0);
            c = Mix(c, Mix({90, 110, 120}, {60, 90, 80}, (y - far) / 40), Inside(far - y, 2.5));
            double near = 150 + 18 * sin(x / 53.0 + 3 * s + 1) + 4 * sin(x / 7.0);
            c = Mix(c, Mix({60, 120, 40}, {20, 50, 20}, (y - near) / 50), Inside(near - y, 1.5));
            return c;
        });
    }
    if (kind == Kind::Office) {
        // A wall in lamplight, a window on a sky, a desk of wood and a screen.
        return Draw(640, 480, seed, 5, [=](double x, double y) {
            Rgb c = Mix({150, 130, 110}, {80, 70, 65}, (x + y) / 1000.0);
            double lx = 470 + 60 * s, ly = 160;
            c = Mix(c, {255, 230, 180}, 0.5 * exp(-hypot(x - lx, y - ly) / 120.0));
            double wx = std::max(fabs(x - 200) - 110, fabs(y - 150) - 80);
            c = Mix(c, {200, 190, 170}, Inside(wx - 8, 2));
            c = Mix(c, Mix({90, 150, 230}, {220, 230, 245}, (y - 70) / 160.0), Inside(wx, 2));
            double cloud = hypot((x - 170 - 40 * s) / 2.2, y - 110) - 20;
            c = Mix(c, {245, 245, 250}, Inside(cloud, 10) * Inside(wx, 2));
            if (y > 330) {
                double grainOfWood = 0.5 + 0.5 * sin(y / 3.0 + 3 * sin(x / 90.0));
                c = Mix(c, Mix({140, 90, 50}, {100, 60, 35}, grainOfWood), Inside(330 - y, 2));
            }
            double sc = std::max(fabs(x - 420) - 90, fabs(y - 260) - 65);
            c = Mix(c, {40, 40, 45}, Inside(sc - 6, 2));
            c = Mix(c, Mix({30, 70, 120}, {60, 140, 160}, (x - 330) / 180), Inside(sc, 1.5));
            return c;
        });
    }
    // The band: a dusk gradient with soft lights along it.
    return Draw(640, 82, seed, 6, [=](double x, double y) {
        Rgb c = Mix({20, 30, 80}, {40, 120, 140}, x / 640.0 + 0.2 * sin(y / 20.0 + 6 * s));
        for (int k = 0; k < 6; ++k) {
            double d = hypot(x - (60 + 105 * k + 30 * s), (y - 41) * 1.5);
            c = Mix(c, {250, 200, 90}, Inside(d - 18, 8));
        }
        return c;
    });
}
