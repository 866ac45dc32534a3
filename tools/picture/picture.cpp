// picture: makes the intro's picture and palette files.
//
//   picture samples DIR                    the five sample files into DIR
//   picture logo IN.PNG LOGO.APK LOGO.PAL  320 x 200, at most 256 colours
//   picture office IN.PNG OFFICE.APK OFFICE.PAL   640 x 480, at most 16 colours
//   picture band IN.PNG OFFICE.PAL BAND.APK       640 x 82, in the office's colours
#include <stdio.h>
#include <string.h>

#include <string>

#include "tools/picture/pack.h"

namespace {

bool WriteFile(const std::string& path, const Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "picture: cannot write %s\n", path.c_str());
    return ok;
}

bool ReadFile(const std::string& path, Bytes& data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    data.clear();
    int c;
    while ((c = fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return true;
}

bool WriteLogo(const std::string& apk, const std::string& pal, const Bytes& pixels,
               const Bytes& palette) {
    Bytes codes = PackRuns(pixels);
    if (codes.size() > kLogoFileBytes - 4) {
        fprintf(stderr, "picture: the logo packs to %zu bytes, more than the %u it may hold\n",
                codes.size(), kLogoFileBytes - 4);
        return false;
    }
    Bytes file = PictureFile(codes);
    file.resize(kLogoFileBytes, 0);
    return WriteFile(apk, file) && WriteFile(pal, palette);
}

bool WritePlanar(const std::string& apk, const Bytes& pixels, uint32_t width, uint32_t height) {
    Bytes codes = PackRuns(PlanarContent(pixels, width, height));
    if (codes.size() > 64996) {
        fprintf(stderr, "picture: the picture packs to %zu bytes, more than 64996\n", codes.size());
        return false;
    }
    return WriteFile(apk, PictureFile(codes));
}

bool LoadPng(const char* path, uint32_t width, uint32_t height, RgbImage& image) {
    std::string error;
    if (!ReadPng(path, image, error)) {
        fprintf(stderr, "picture: %s\n", error.c_str());
        return false;
    }
    if (image.width != width || image.height != height) {
        fprintf(stderr, "picture: %s is %ux%u, not %ux%u\n", path, image.width, image.height, width,
                height);
        return false;
    }
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: picture samples DIR\n"
            "       picture logo IN.PNG LOGO.APK LOGO.PAL      (320x200, up to 256 colours)\n"
            "       picture office IN.PNG OFFICE.APK OFFICE.PAL (640x480, up to 16 colours)\n"
            "       picture band IN.PNG OFFICE.PAL BAND.APK     (640x82, the office's colours)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    std::string error;
    if (cmd == "samples" && argc == 3) {
        std::string dir = argv[2];
        Bytes pixels, palette;
        SampleLogo(pixels, palette);
        if (!WriteLogo(dir + "/TALVIREN.APK", dir + "/TALVIREN.PAL", pixels, palette)) return 1;
        SampleOffice(pixels, palette);
        if (!WritePlanar(dir + "/OFFICE.APK", pixels, 640, 480) || !WriteFile(dir + "/OFFICE.PAL", palette))
            return 1;
        SampleBand(pixels);
        return WritePlanar(dir + "/KESTRANO.APK", pixels, 640, 82) ? 0 : 1;
    }
    if (cmd == "logo" && argc == 5) {
        RgbImage image;
        Bytes pixels, palette;
        if (!LoadPng(argv[2], 320, 200, image)) return 1;
        if (!IndexColours(image, 256, pixels, palette, error)) {
            fprintf(stderr, "picture: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return WriteLogo(argv[3], argv[4], pixels, palette) ? 0 : 1;
    }
    if (cmd == "office" && argc == 5) {
        RgbImage image;
        Bytes pixels, palette;
        if (!LoadPng(argv[2], 640, 480, image)) return 1;
        if (!IndexColours(image, 16, pixels, palette, error)) {
            fprintf(stderr, "picture: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return WritePlanar(argv[3], pixels, 640, 480) && WriteFile(argv[4], palette) ? 0 : 1;
    }
    if (cmd == "band" && argc == 5) {
        RgbImage image;
        Bytes palette;
        if (!LoadPng(argv[2], 640, 82, image)) return 1;
        if (!ReadFile(argv[3], palette) || palette.size() < 48) {
            fprintf(stderr, "picture: %s is not a 16-colour palette\n", argv[3]);
            return 1;
        }
        Bytes pixels(640 * 82);
        for (size_t i = 0; i < pixels.size(); ++i) {
            int found = -1;
            for (int k = 0; k < 16 && found < 0; ++k) {
                if (palette[3 * k] == image.rgb[3 * i] >> 2 && palette[3 * k + 1] == image.rgb[3 * i + 1] >> 2 &&
                    palette[3 * k + 2] == image.rgb[3 * i + 2] >> 2)
                    found = k;
            }
            if (found < 0) {
                fprintf(stderr, "picture: %s: pixel %zu,%zu has a colour the palette lacks\n", argv[2],
                        i % 640, i / 640);
                return 1;
            }
            pixels[i] = static_cast<uint8_t>(found);
        }
        return WritePlanar(argv[4], pixels, 640, 82) ? 0 : 1;
    }
    return Usage();
}
