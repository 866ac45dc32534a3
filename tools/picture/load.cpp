#include "tools/picture/load.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// A picture larger than this many pixels is refused before it is decoded: a
// small file can claim an enormous size.
constexpr uint64_t kMostPixels = uint64_t(1) << 28;  // 268 million, a 16384 x 16384 picture

// vips once for the process, its operation cache off (every picture is read
// once), its warnings kept from standard error: each failure is said once,
// in the tool's own words.
bool StartVips(std::string& error) {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = VIPS_INIT("kestrano-picture") == 0;
        if (!ok) return;
        vips_cache_set_max(0);
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    if (!ok) error = "the imaging library (libvips) cannot start";
    return ok;
}

// vips' last error as one line: its text after the operation's name, for a
// message that has nothing clearer to say.
std::string VipsReason() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    size_t colon = text.find(": ");
    if (colon != std::string::npos && colon < 40) text.erase(0, colon + 2);
    // ImageMagick's (the BMP reader's) own prefix, the file's name and its source position.
    if (text.rfind("libMagick error: ", 0) == 0) text.erase(0, 17);
    for (const char* tail : {" `", " @ "})
        if (size_t at = text.find(tail); at != std::string::npos && at > 0) text.resize(at);
    return text.empty() ? "damaged or cut short" : text;
}

// An image reference that is let go at the end of its scope.
struct Image {
    VipsImage* p = nullptr;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        if (p) g_object_unref(p);
    }
    // Replaces the image by the one an operation made.
    void Take(VipsImage* next) {
        if (p) g_object_unref(p);
        p = next;
    }
};

struct Format {
    const char* loader;  // the vips loader's class name begins with it
    const char* name;
};
constexpr Format kFormats[] = {
    {"VipsForeignLoadPng", "PNG"},   {"VipsForeignLoadJpeg", "JPEG"}, {"VipsForeignLoadGif", "GIF"}, {"VipsForeignLoadNsgif", "GIF"},
    {"VipsForeignLoadWebp", "WebP"}, {"VipsForeignLoadTiff", "TIFF"}, {"VipsForeignLoadSvg", "SVG"},
};

// The format of the file by its loader; BMP comes through ImageMagick, whose
// loader reads many formats, so only a file that begins as a BMP is let to it.
const char* FormatOf(const char* loader, const Bytes& head) {
    for (const Format& f : kFormats)
        if (strncmp(loader, f.loader, strlen(f.loader)) == 0) return f.name;
    if (strncmp(loader, "VipsForeignLoadMagick", 21) == 0 && head.size() >= 2 && head[0] == 'B' && head[1] == 'M')
        return "BMP";
    return nullptr;
}

// The format a file's first bytes announce, for one that no reader takes
// (cut short before its header ends, or damaged in it); null for others.
const char* Announced(const Bytes& head) {
    auto starts = [&](const char* sig, size_t n) { return head.size() >= n && memcmp(head.data(), sig, n) == 0; };
    if (starts("\x89PNG", 4)) return "PNG";
    if (starts("\xFF\xD8\xFF", 3)) return "JPEG";
    if (starts("GIF8", 4)) return "GIF";
    if (starts("BM", 2)) return "BMP";
    if (starts("II*", 4) || starts("MM\0*", 4)) return "TIFF";
    if (starts("RIFF", 4) && head.size() >= 12 && memcmp(head.data() + 8, "WEBP", 4) == 0) return "WebP";
    return nullptr;
}

std::string Size(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// "a JPEG", "an SVG"
std::string Article(const std::string& format) {
    return (format == "SVG" ? "an " : "a ") + format;
}

// A picture file that fails while it is read: cut short, damaged, or
// beyond what the library can do.
std::string Unreadable(const std::string& path, const std::string& what, const std::string& reason) {
    return path + ": " + what + " file that cannot be read (" + reason + ")";
}

// What was cut or bordered on one axis, e.g. "53 columns cut on each side",
// "12 rows bordered at the top and 13 at the bottom".
std::string Sides(uint32_t before, uint32_t after, bool columns, const char* what) {
    std::string unit = columns ? "columns" : "rows";
    std::string first = columns ? "on the left" : "at the top", second = columns ? "on the right" : "at the bottom";
    if (before == after) return std::to_string(before) + " " + unit + " " + what + " " + (columns ? "on each side" : "at the top and at the bottom");
    if (after == 0) return std::to_string(before) + " " + unit + " " + what + " " + first;
    if (before == 0) return std::to_string(after) + " " + unit + " " + what + " " + second;
    return std::to_string(before) + " " + unit + " " + what + " " + first + " and " + std::to_string(after) + " " + second;
}

// The picture in 8-bit sRGB, by its embedded profile or without it.
VipsImage* Srgb8(VipsImage* in, bool byProfile) {
    Image a;
    VipsImage* next = nullptr;
    if (byProfile) {
        if (vips_icc_transform(in, &a.p, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_RELATIVE, "depth", 8,
                               nullptr) != 0)
            return nullptr;
    } else {
        g_object_ref(in);
        a.p = in;
    }
    if (vips_colourspace(a.p, &next, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return nullptr;
    a.Take(next);
    if (a.p->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(a.p, &next, VIPS_FORMAT_UCHAR, nullptr) != 0) return nullptr;
        a.Take(next);
    }
    next = a.p;
    a.p = nullptr;
    return next;
}

// Whether the embedded profile changes any colour by more than 1 of 255: a
// picture tagged with sRGB's own profile is taken as it is (so a drawing in
// 16 exact colours keeps them).  A damaged profile changes nothing.
bool ProfileChanges(VipsImage* in) {
    if (!vips_image_get_typeof(in, VIPS_META_ICC_NAME)) return false;
    Image raw, profiled, difference, magnitude;
    double most = 0;
    raw.p = Srgb8(in, false);
    profiled.p = raw.p ? Srgb8(in, true) : nullptr;
    bool ok = raw.p && profiled.p && raw.p->Bands == profiled.p->Bands &&
              vips_subtract(raw.p, profiled.p, &difference.p, nullptr) == 0 &&
              vips_abs(difference.p, &magnitude.p, nullptr) == 0 && vips_max(magnitude.p, &most, nullptr) == 0;
    vips_error_clear();
    return ok && most > 1;
}

// The picture's own pixels as 8-bit sRGB with alpha (4 bands), by its
// profile when `byProfile`.
bool ToSrgba(Image& im, bool byProfile, bool& profiled, std::string& error) {
    VipsImage* next = nullptr;
    profiled = false;
    if (byProfile) {
        if (vips_icc_transform(im.p, &next, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_RELATIVE, "depth", 8,
                               nullptr) == 0) {
            im.Take(next);
            profiled = true;
        } else {
            vips_error_clear();  // a damaged profile: the pixels as they are
        }
    }
    if (vips_colourspace(im.p, &next, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        error = "its colours cannot be read as red, green and blue (" + VipsReason() + ")";
        return false;
    }
    im.Take(next);
    if (im.p->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(im.p, &next, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            error = VipsReason();
            return false;
        }
        im.Take(next);
    }
    if (im.p->Bands > 4) {
        if (vips_extract_band(im.p, &next, 0, "n", 4, nullptr) != 0) {
            error = VipsReason();
            return false;
        }
        im.Take(next);
    }
    if (im.p->Bands == 3) {
        if (vips_bandjoin_const1(im.p, &next, 255, nullptr) != 0) {
            error = VipsReason();
            return false;
        }
        im.Take(next);
    }
    if (im.p->Bands != 4) {
        error = "it has " + std::to_string(im.p->Bands) + " bands, not red, green, blue and alpha";
        return false;
    }
    return true;
}

// The pixels of a 4-band image of `format` into memory.
template <typename T>
bool Pixels(VipsImage* im, std::vector<T>& out, std::string& error) {
    size_t size = 0;
    void* data = vips_image_write_to_memory(im, &size);
    if (!data) {
        error = VipsReason();
        return false;
    }
    size_t n = size_t(im->Xsize) * size_t(im->Ysize) * 4;
    bool ok = size == n * sizeof(T);
    if (ok) out.assign(static_cast<T*>(data), static_cast<T*>(data) + n);
    g_free(data);
    if (!ok) error = "the imaging library gave " + std::to_string(size) + " bytes for the picture";
    return ok;
}

// 8-bit red, green, blue, alpha to the image pack takes: each pixel as it
// shows over black, the pixels that were not opaque counted.
void OverBlack(const Bytes& rgba, uint32_t width, uint32_t height, RgbImage& image) {
    image = RgbImage{};
    image.width = width;
    image.height = height;
    size_t n = size_t(width) * height;
    image.rgb.resize(3 * n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = rgba[4 * i + 3];
        if (a != 255 && image.translucent++ == 0) {
            image.firstTranslucentX = uint32_t(i % width);
            image.firstTranslucentY = uint32_t(i / width);
        }
        for (int k = 0; k < 3; ++k) image.rgb[3 * i + k] = uint8_t((rgba[4 * i + k] * a + 127) / 255);
    }
}

// Premultiplied float pixels (colour already over black) to the same.
void FromPremultiplied(const std::vector<float>& px, uint32_t width, uint32_t height, RgbImage& image) {
    image = RgbImage{};
    image.width = width;
    image.height = height;
    size_t n = size_t(width) * height;
    image.rgb.resize(3 * n);
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    for (size_t i = 0; i < n; ++i) {
        if (byte(px[4 * i + 3]) != 255 && image.translucent++ == 0) {
            image.firstTranslucentX = uint32_t(i % width);
            image.firstTranslucentY = uint32_t(i / width);
        }
        for (int k = 0; k < 3; ++k) image.rgb[3 * i + k] = byte(px[4 * i + k]);
    }
}

// Nearest-neighbour enlargement to width x height: each output pixel takes
// the source pixel it lies in, so every colour stays as drawn (and a palette
// PNG keeps its colour numbers).  `rgba` is the source's 8-bit pixels with
// alpha, for the translucent pixels the enlarged picture has.
void Enlarge(const RgbImage& from, const Bytes& rgba, uint32_t width, uint32_t height, RgbImage& to) {
    to = RgbImage{};
    to.width = width;
    to.height = height;
    to.rgb.resize(size_t(width) * height * 3);
    bool indexed = !from.indices.empty();
    if (indexed) to.indices.resize(size_t(width) * height), to.palette8 = from.palette8;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t sy = uint32_t(uint64_t(y) * from.height / height);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t sx = uint32_t(uint64_t(x) * from.width / width);
            size_t s = size_t(sy) * from.width + sx, d = size_t(y) * width + x;
            std::copy_n(&from.rgb[3 * s], 3, &to.rgb[3 * d]);
            if (indexed) to.indices[d] = from.indices[s];
            if (rgba[4 * s + 3] != 255 && to.translucent++ == 0) to.firstTranslucentX = x, to.firstTranslucentY = y;
        }
    }
}

}  // namespace

std::string DroppedTransparency(const RgbImage& image) {
    if (!image.translucent) return "";
    return "transparency dropped: " + std::to_string(image.translucent) + " pixels are not opaque (the first at (" +
           std::to_string(image.firstTranslucentX) + ", " + std::to_string(image.firstTranslucentY) +
           ")); they are taken as shown over black";
}

bool ResizeByName(const std::string& name, Resize& resize) {
    if (name == "cover") resize = Resize::Cover;
    else if (name == "contain") resize = Resize::Contain;
    else if (name == "exact") resize = Resize::Exact;
    else return false;
    return true;
}

bool ColourByName(const std::string& text, uint8_t rgb[3]) {
    std::string s = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (s.size() != 6) return false;
    for (int k = 0; k < 3; ++k) {
        unsigned v = 0;
        for (int d = 0; d < 2; ++d) {
            char c = s[size_t(2 * k + d)];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            v = v * 16 + unsigned(digit);
        }
        rgb[k] = uint8_t(v);
    }
    return true;
}

bool LoadPicture(const std::string& path, Kind kind, const LoadSettings& settings, LoadedPicture& out,
                 std::string& error) {
    out = LoadedPicture{};
    error.clear();
    const KindInfo& k = Info(kind);

    // The file first: a missing or unreadable one said as the system says it.
    // Only a plain file is opened (a pipe would wait for a writer).
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + (S_ISDIR(st.st_mode) ? " is a directory, not a picture file" : " is not a plain file");
        return false;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    Bytes head(16, 0);
    head.resize(fread(head.data(), 1, head.size(), f));
    fclose(f);
    if (!StartVips(error)) return false;

    // The file is given to vips as a source, by its name as it is: a name
    // given as a file name would have vips take "[...]" in it as options.
    auto source = [&] { return vips_source_new_from_file(path.c_str()); };
    const char* loader = nullptr;
    if (VipsSource* found = source()) {
        loader = vips_foreign_find_load_source(found);
        g_object_unref(found);
    }
    const char* format = loader ? FormatOf(loader, head) : nullptr;
    // ImageMagick, which reads BMP for vips, does not say which sources it
    // takes: a file that begins as a BMP is given to it and judged as it loads.
    if (!loader && head.size() >= 2 && head[0] == 'B' && head[1] == 'M') format = "BMP";
    vips_error_clear();
    if (!format) {
        if (const char* announced = Announced(head))
            error = path + ": " + Article(announced) + " file that cannot be read (damaged or cut short)";
        else
            error = path + " is not a picture file that can be read (PNG, JPEG, GIF, BMP, WebP, TIFF or SVG)";
        return false;
    }
    out.format = format;
    std::string what = Article(out.format);

    // The file opened for reading in any order, or once from top to bottom
    // (no copy of the whole picture made), a JPEG decoded at 1/2, 1/4 or 1/8
    // of its size when `shrink` says.
    auto open = [&](VipsAccess access, int shrink, double scale = 0) {
        VipsSource* from = source();
        if (!from) return static_cast<VipsImage*>(nullptr);
        VipsImage* image =
            shrink > 1 ? vips_image_new_from_source(from, "", "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                                    "shrink", shrink, nullptr)
            : scale > 0 ? vips_image_new_from_source(from, "", "access", access, "scale", scale, nullptr)
                        : vips_image_new_from_source(from, "", "access", access, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                                     nullptr);
        g_object_unref(from);  // the image holds it while it needs it
        return image;
    };
    Image im;
    im.p = open(VIPS_ACCESS_RANDOM, 1);
    if (!im.p) {
        error = Unreadable(path, what, VipsReason());
        return false;
    }
    out.fileWidth = uint32_t(im.p->Xsize);
    out.fileHeight = uint32_t(im.p->Ysize);
    // A camera's picture stored on its side, with a tag that says how it
    // stands: turned upright, as every viewer shows it.
    int orientation = 1;
    bool turned = false;
    if (vips_image_get_typeof(im.p, VIPS_META_ORIENTATION) &&
        vips_image_get_int(im.p, VIPS_META_ORIENTATION, &orientation) == 0 && orientation > 1 && orientation <= 8) {
        VipsImage* upright = nullptr;
        if (vips_autorot(im.p, &upright, nullptr) != 0) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        im.Take(upright);
        turned = true;
    }
    vips_error_clear();
    uint32_t w = uint32_t(im.p->Xsize), h = uint32_t(im.p->Ysize);
    int pages = vips_image_get_n_pages(im.p);
    out.frames = pages > 1 ? uint32_t(pages) : 1;
    // vips reads the first frame (page) only unless asked for more.
    bool sameSize = w == k.width && h == k.height;
    if (!sameSize && settings.resize == Resize::Exact) {
        error = path + " is " + Size(w, h) + " pixels; " + k.what + " is " + Size(k.width, k.height);
        return false;
    }

    if (uint64_t(w) * h > kMostPixels) {
        error = path + " is " + Size(w, h) + " pixels, more than the " + std::to_string(kMostPixels) +
                " (16384 x 16384) that are read";
        return false;
    }

    // The size the picture is shown at, in square pixels: the logo's rows
    // are 1.2 times taller than its columns are wide.
    uint32_t squareHeight = kind == Kind::Logo ? kLogoSquareHeight : k.height;
    uint32_t factor = 0;  // a whole factor that enlarges the drawing to fill the kind
    if (!sameSize && w && h && k.width % w == 0 && k.width / w >= 2) {
        uint32_t f2 = k.width / w;
        if (h * f2 == k.height || h * f2 == squareHeight) factor = f2;
    }

    // A PNG of the kind's size as libpng reads it (as pack always read it),
    // unless it carries a colour profile that changes its colours, which
    // libpng does not apply.  A palette PNG keeps its colour numbers, also
    // when enlarged.
    bool profile = (sameSize || factor) && ProfileChanges(im.p);
    bool plainPng = out.format == "PNG" && !profile && !turned;
    RgbImage base, png;
    Bytes rgba;
    if (plainPng && (sameSize || factor)) {
        if (!ReadPng(path, png, error)) {
            if (error.empty()) error = path + ": the PNG file cannot be read";
            return false;
        }
    }
    if (factor || (sameSize && !plainPng)) {
        if (!ToSrgba(im, profile, out.profileConverted, error)) {
            error = path + ": " + error;
            return false;
        }
        if (!Pixels(im.p, rgba, error)) {
            error = Unreadable(path, what, error);
            return false;
        }
        OverBlack(rgba, w, h, base);
    }
    if (plainPng && sameSize) base = std::move(png);
    if (plainPng && factor) base.indices = png.indices, base.palette8 = png.palette8;

    std::string done = what + " of " + Size(out.fileWidth, out.fileHeight);
    if (turned) done += ", turned upright to " + Size(w, h);
    if (out.frames > 1)
        done += ", the first of its " + std::to_string(out.frames) + (out.format == "TIFF" ? " pages" : " frames");
    if (out.profileConverted) done += ", its colour profile converted to sRGB";

    if (sameSize) {
        out.image = std::move(base);
        if (out.format != "PNG" || out.frames > 1 || out.profileConverted || turned) out.report = done;
        return true;
    }
    if (factor) {
        Enlarge(base, rgba, k.width, k.height, out.image);
        out.resized = true;
        if (h * factor == k.height) {
            out.report = done + ", enlarged by " + std::to_string(factor) + " (whole pixels)";
        } else {
            // Square-pixel art for the logo: columns by the factor, each row
            // as many whole rows as it takes in the logo's taller pixels.
            uint32_t least = k.height / h, most = (k.height + h - 1) / h;
            out.report = done + ", enlarged by " + std::to_string(factor) + " across (whole pixels), each row " +
                         (least == most ? std::to_string(least) : std::to_string(least) + " or " + std::to_string(most)) +
                         " rows high for the logo's taller pixels";
        }
        return true;
    }

    // The scaled size in the kind's own pixels.
    bool cover = settings.resize == Resize::Cover;
    double sx = double(k.width) / w, sy = double(squareHeight) / h;
    double s = cover ? std::max(sx, sy) : std::min(sx, sy);
    double rows = double(k.height) / squareHeight;  // 200 / 240 for the logo
    double fw = std::round(w * s), fh = std::round(h * s * rows);
    // A long thin picture would cover the kind only at a size out of all
    // proportion to it: refused rather than made.
    if (cover && (fw > 16384 || fh > 16384)) {
        error = path + " is " + Size(w, h) + " pixels, too long and thin to cover " + k.what + " (" +
                Size(k.width, k.height) + "); --resize contain fits it inside";
        return false;
    }
    uint32_t sw = uint32_t(std::clamp(fw, 1.0, 16384.0)), sh = uint32_t(std::clamp(fh, 1.0, 16384.0));
    if (cover) {
        sw = std::max(sw, k.width);
        sh = std::max(sh, k.height);
    } else {
        sw = std::min(sw, k.width);
        sh = std::min(sh, k.height);
    }

    // A large picture is read once from top to bottom as it is scaled (a
    // JPEG decoded smaller still, keeping twice the pixels the scaling
    // needs), not copied whole first.  One stored on its side is turned,
    // which needs it all.
    double by = 1 / std::max(s, s * rows);
    int shrink = out.format == "JPEG" ? (by >= 16 ? 8 : by >= 8 ? 4 : by >= 4 ? 2 : 1) : 1;
    if (out.format != "SVG" && (!turned || shrink > 1)) {
        VipsAccess access = turned ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL;
        Image once;
        once.p = open(access, shrink);
        if (once.p) profile = ProfileChanges(once.p);
        im.Take(open(access, shrink));
        if (im.p && turned) {
            VipsImage* upright = nullptr;
            if (vips_autorot(im.p, &upright, nullptr) == 0) im.Take(upright);
            else im.Take(nullptr);
        }
        if (!im.p) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
    } else if (out.format != "SVG") {
        profile = ProfileChanges(im.p);
    }

    // SVG is drawn, not scaled: at the size that covers or fits the kind.
    if (out.format == "SVG") {
        Image drawn;
        drawn.p = open(VIPS_ACCESS_RANDOM, 1, s);
        if (!drawn.p) {
            error = path + ": an SVG file that cannot be drawn (" + VipsReason() + ")";
            return false;
        }
        im.Take(drawn.p);
        drawn.p = nullptr;
    }
    bool alpha = vips_image_hasalpha(im.p);
    if (!ToSrgba(im, profile, out.profileConverted, error)) {
        error = path + ": " + error;
        return false;
    }
    if (out.profileConverted) done += ", its colour profile converted to sRGB";

    // With transparency, each colour is scaled as it shows over black (the
    // colour times its alpha); without, red, green and blue are scaled as
    // bytes, four times less to hold than the premultiplied floats.
    VipsImage* next = nullptr;
    if (alpha ? vips_premultiply(im.p, &next, nullptr) != 0 : vips_extract_band(im.p, &next, 0, "n", 3, nullptr) != 0) {
        error = Unreadable(path, what, VipsReason());
        return false;
    }
    im.Take(next);
    uint32_t iw = uint32_t(im.p->Xsize), ih = uint32_t(im.p->Ysize);
    if (iw != sw || ih != sh) {
        // vips rounds the scaled size itself: the scales are chosen to land on ours.
        // Lanczos to make smaller; Mitchell's cubic to enlarge, which rings
        // less around sharp edges (an icon's outline).
        double hs = (sw + 0.25) / iw, vs = (sh + 0.25) / ih;
        VipsKernel kernel = hs < 1 && vs < 1 ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_MITCHELL;
        if (vips_resize(im.p, &next, hs, "vscale", vs, "kernel", kernel, nullptr) != 0) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        im.Take(next);
        if (uint32_t(im.p->Xsize) != sw || uint32_t(im.p->Ysize) != sh) {
            Image exact;
            if (vips_embed(im.p, &exact.p, 0, 0, int(sw), int(sh), "extend", VIPS_EXTEND_COPY, nullptr) != 0) {
                error = Unreadable(path, what, VipsReason());
                return false;
            }
            im.Take(exact.p);
            exact.p = nullptr;
        }
    }
    // The scaled picture is made once, in memory: the smart crop looks at it
    // many times, and each look would scale the file's pixels again.
    if (!(next = vips_image_copy_memory(im.p))) {
        error = Unreadable(path, what, VipsReason());
        return false;
    }
    im.Take(next);
    done += ", scaled to " + Size(sw, sh);

    if (cover && (sw > k.width || sh > k.height)) {
        // Where to cut: libvips' attention measure on the picture as shown.
        Image shown, cropped;
        int left = 0, top = 0;
        if (vips_extract_band(im.p, &shown.p, 0, "n", 3, nullptr) != 0 ||
            vips_cast(shown.p, &next, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        shown.Take(next);
        shown.p->Type = VIPS_INTERPRETATION_sRGB;
        if (vips_smartcrop(shown.p, &cropped.p, int(k.width), int(k.height), "interesting",
                           VIPS_INTERESTING_ATTENTION, nullptr) != 0) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        // The crop's place in the picture, which vips keeps as the offsets
        // of the image it gives (negated).
        left = std::abs(cropped.p->Xoffset);
        top = std::abs(cropped.p->Yoffset);
        left = std::clamp<int>(left, 0, int(sw - k.width));
        top = std::clamp<int>(top, 0, int(sh - k.height));
        if (vips_extract_area(im.p, &next, left, top, int(k.width), int(k.height), nullptr) != 0) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        im.Take(next);
        if (sw > k.width) done += ", " + Sides(uint32_t(left), sw - k.width - uint32_t(left), true, "cut");
        if (sh > k.height) done += ", " + Sides(uint32_t(top), sh - k.height - uint32_t(top), false, "cut");
    } else if (!cover && (sw < k.width || sh < k.height)) {
        uint32_t left = (k.width - sw) / 2, top = (k.height - sh) / 2;
        const uint8_t* b = settings.border;
        double colour[4] = {double(b[0]), double(b[1]), double(b[2]), 255.0};
        VipsArrayDouble* background = vips_array_double_new(colour, im.p->Bands);
        int failed = vips_embed(im.p, &next, int(left), int(top), int(k.width), int(k.height), "extend",
                                VIPS_EXTEND_BACKGROUND, "background", background, nullptr);
        vips_area_unref(VIPS_AREA(background));
        if (failed) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        im.Take(next);
        char hex[16];
        snprintf(hex, sizeof hex, "#%02X%02X%02X", b[0], b[1], b[2]);
        std::string border = b[0] || b[1] || b[2] ? std::string(" in ") + hex : " in black";
        if (sw < k.width) done += ", " + Sides(left, k.width - sw - left, true, "bordered") + border;
        if (sh < k.height) done += ", " + Sides(top, k.height - sh - top, false, "bordered") + border;
    }

    if (!alpha) {
        if (vips_bandjoin_const1(im.p, &next, 255, nullptr) != 0) {
            error = Unreadable(path, what, VipsReason());
            return false;
        }
        im.Take(next);
    }
    if (vips_cast(im.p, &next, VIPS_FORMAT_FLOAT, nullptr) != 0) {
        error = Unreadable(path, what, VipsReason());
        return false;
    }
    im.Take(next);
    std::vector<float> px;
    if (!Pixels(im.p, px, error)) {
        error = Unreadable(path, what, error);
        return false;
    }
    FromPremultiplied(px, k.width, k.height, out.image);
    out.resized = true;
    out.report = done;
    return true;
}
