#include "tools/picture/pack.h"

#include <png.h>
#include <stdio.h>

#include <algorithm>
#include <map>

Bytes PackRuns(const Bytes& raw) {
    Bytes out;
    size_t i = 0, n = raw.size();
    size_t literalStart = 0;
    auto flushLiteral = [&](size_t end) {
        while (literalStart < end) {
            size_t k = end - literalStart < 127 ? end - literalStart : 127;
            out.push_back(static_cast<uint8_t>(k));
            out.insert(out.end(), raw.begin() + literalStart, raw.begin() + literalStart + k);
            literalStart += k;
        }
    };
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && raw[i + run] == raw[i]) ++run;
        if (run >= 2) {
            flushLiteral(i);
            out.push_back(static_cast<uint8_t>(256 - run));
            out.push_back(raw[i]);
            i += run;
            literalStart = i;
        } else {
            ++i;
        }
    }
    flushLiteral(n);
    return out;
}

Bytes PictureFile(const Bytes& codes) {
    uint32_t n = static_cast<uint32_t>(codes.size());
    Bytes out(4 + codes.size());
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(n >> (8 * k));
    std::copy(codes.begin(), codes.end(), out.begin() + 4);
    return out;
}

Bytes PlanarContent(const Bytes& pixels, uint32_t width, uint32_t height) {
    uint32_t wb = width / 8;
    Bytes out(4u * wb * height, 0);
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t xb = 0; xb < wb; ++xb) {
                uint8_t b = 0;
                for (uint32_t k = 0; k < 8; ++k) {
                    uint8_t c = pixels[y * width + xb * 8 + k];
                    b = static_cast<uint8_t>(b | ((c >> p & 1) << (7 - k)));
                }
                out[(p * height + y) * wb + xb] = b;
            }
        }
    }
    return out;
}

bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool IndexColours(const RgbImage& image, uint32_t colours, Bytes& pixels, Bytes& palette,
                  std::string& error) {
    std::map<uint32_t, uint8_t> index;
    pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    palette.assign(colours * 3, 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // 6-bit DAC intensities: two colours that differ only below them are one.
        uint8_t r = image.rgb[3 * i] >> 2, g = image.rgb[3 * i + 1] >> 2, b = image.rgb[3 * i + 2] >> 2;
        uint32_t key = static_cast<uint32_t>(r) << 16 | g << 8 | b;
        auto it = index.find(key);
        if (it == index.end()) {
            if (index.size() == colours) {
                error = "the picture has more than " + std::to_string(colours) + " colours";
                return false;
            }
            uint8_t k = static_cast<uint8_t>(index.size());
            it = index.emplace(key, k).first;
            palette[3 * k] = r;
            palette[3 * k + 1] = g;
            palette[3 * k + 2] = b;
        }
        pixels[i] = it->second;
    }
    return true;
}

void SampleLogo(Bytes& pixels, Bytes& palette) {
    // Rings of colour around a dark centre band, in blocks of 16 pixels, so
    // the codes stay well below the 8751 bytes a logo may hold.
    pixels.assign(320 * 200, 0);
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            int dx = static_cast<int>(x / 16) - 10, dy = static_cast<int>(y / 10) - 10;
            int ring = dx * dx + dy * dy;
            pixels[y * 320 + x] = static_cast<uint8_t>(y >= 90 && y < 110 ? 255 : (ring * 3) % 255);
        }
    }
    palette.assign(768, 0);
    for (uint32_t k = 0; k < 255; ++k) {
        // red rises, green rises and falls, blue falls
        palette[3 * k] = static_cast<uint8_t>(k * 63 / 254);
        palette[3 * k + 1] = static_cast<uint8_t>(k < 128 ? k / 2 : (254 - k) / 2);
        palette[3 * k + 2] = static_cast<uint8_t>(63 - k * 63 / 254);
    }
    palette[3 * 255] = palette[3 * 255 + 1] = palette[3 * 255 + 2] = 8;
}

void SampleOffice(Bytes& pixels, Bytes& palette) {
    // Wall, floor, a window with sky, a desk and a lamp; edges on byte columns.
    pixels.assign(640 * 480, 0);
    auto box = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t c) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) pixels[y * 640 + x] = c;
    };
    box(0, 0, 640, 300, 1);       // wall
    box(0, 300, 640, 480, 2);     // floor
    box(64, 48, 272, 208, 3);     // window frame
    box(72, 56, 264, 200, 4);     // sky
    box(72, 160, 264, 200, 5);    // hills
    box(160, 56, 168, 200, 3);    // window bar
    box(344, 232, 600, 256, 6);   // desk top
    box(352, 256, 368, 360, 7);   // desk legs
    box(576, 256, 592, 360, 7);
    box(400, 176, 480, 232, 8);   // screen
    box(408, 184, 472, 224, 9);
    box(520, 120, 528, 232, 10);  // lamp
    box(496, 104, 552, 128, 11);
    for (uint32_t x = 0; x < 640; x += 16) box(x, 300, x + 8, 304, 12);  // skirting
    static const uint8_t kColours[48] = {0,  0,  0,  40, 36, 28, 24, 18, 10, 50, 50, 52,
                                         20, 40, 63, 16, 44, 16, 44, 28, 12, 30, 20, 10,
                                         10, 10, 14, 20, 50, 40, 60, 60, 30, 63, 56, 20,
                                         56, 56, 56, 63, 16, 16, 16, 63, 16, 63, 63, 63};
    palette.assign(kColours, kColours + 48);
}

void SampleBand(Bytes& pixels) {
    // A dark band with a light rule above and below and eight blocks of
    // colour across it, 640 x 82.
    pixels.assign(640 * 82, 0);
    for (uint32_t x = 0; x < 640; ++x) {
        for (uint32_t y = 0; y < 4; ++y) pixels[y * 640 + x] = pixels[(81 - y) * 640 + x] = 15;
    }
    for (uint32_t k = 0; k < 8; ++k) {
        for (uint32_t y = 20; y < 62; ++y)
            for (uint32_t x = 40 + k * 72; x < 96 + k * 72; ++x) pixels[y * 640 + x] = static_cast<uint8_t>(8 + k);
    }
}
