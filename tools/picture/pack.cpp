/*
 * Packs bytes into run and literal codes, converts between pixel and plane layouts, reads and
 * writes files, and reduces RGB images to colour numbers with a 6-bit palette. ReadPng yields RGB
 * pixels over black, plus the file's own colour numbers when it is a palette PNG. Those go through
 * KeptColourNumbers unchanged, or the RGB goes through one of the colour functions to give one
 * byte per pixel. PlanarContent can then split 4-bit numbers into planes, a packer turns bytes
 * into codes, and PictureFile puts the length in front. Palettes given to or returned by the
 * colour functions hold 6-bit values, while images hold 8-bit ones, so Dac6 and Dac8 stand at each
 * crossing.
 */
#include "tools/picture/pack.h"

#include <errno.h>
#include <libimagequant.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>

// ---- Codes --------------------------------------------------------------------

Bytes PackRuns(const Bytes& raw) {
    // Every encoding cuts the input into pieces of one code each (an empty
    // literal only adds a byte), so the smallest is a shortest path over the
    // cut positions: cost[i] is the fewest bytes that encode raw[0, i).
    size_t n = raw.size();
    // For the bytes A B B C the table ends in cost[4] = 5, one literal of four. Breaking out the
    // pair BB would cost 2 + 2 + 2 = 6, which is what PackRunsGreedy gives.
    std::vector<uint32_t> cost(n + 1, 0);
    std::vector<uint8_t> runLen(n + 1, 0), litLen(n + 1, 0);  // the last piece: one of them non-zero
    size_t runStart = 0;  // where the equal bytes ending at raw[i - 1] begin
    for (size_t i = 1; i <= n; ++i) {
        if (i >= 2 && raw[i - 1] != raw[i - 2]) runStart = i - 1;
        uint32_t best = UINT32_MAX;
        // A run piece may not reach back past runStart, because its one operand has to stand for
        // all its bytes. For A A B at i = 3, runStart is 2 and only a run of 1 is tried.
        size_t longestRun = std::min<size_t>(128, i - runStart);
        for (size_t k = 1; k <= longestRun; ++k) {
            uint32_t c = cost[i - k] + 2;
            if (c < best) {
                best = c;
                runLen[i] = static_cast<uint8_t>(k);
            }
        }
        size_t longestLiteral = std::min<size_t>(127, i);
        for (size_t k = 1; k <= longestLiteral; ++k) {
            uint32_t c = cost[i - k] + 1 + static_cast<uint32_t>(k);
            // Strictly less, so a run keeps a tie: a lone byte costs 2 either way and becomes a
            // run of 1.
            if (c < best) {
                best = c;
                litLen[i] = static_cast<uint8_t>(k);
                // The walk back below looks at runLen first, so a run beaten by a literal must be
                // erased here or it would be followed instead.
                runLen[i] = 0;
            }
        }
        cost[i] = best;
    }
    // The table records only how each prefix ends, so the pieces are found from the end of the
    // input and written out in reverse. Each length is at least 1, so the walk reaches 0.
    std::vector<std::pair<bool, uint8_t>> pieces;  // (run, length), last first
    for (size_t i = n; i > 0;) {
        if (runLen[i]) {
            pieces.push_back({true, runLen[i]});
            i -= runLen[i];
        } else {
            pieces.push_back({false, litLen[i]});
            i -= litLen[i];
        }
    }
    Bytes out;
    // cost[n] is the exact size of the output, so the vector does not grow while the codes are
    // written.
    out.reserve(cost[n]);
    size_t at = 0;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it->first) {
            // A run of 3 gets control 253 (FDh) and a run of 128 gets 128 (80h). A literal's
            // control is its plain length, at most 127, so the top bit tells the two apart.
            out.push_back(static_cast<uint8_t>(256 - it->second));
            out.push_back(raw[at]);
        } else {
            out.push_back(it->second);
            out.insert(out.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + it->second));
        }
        at += it->second;
    }
    return out;
}

// Takes time proportional to n, where PackRuns tries up to 255 pieces at each position. The two
// must agree on piece limits and costs: a change to 128, 127 or the cost of a code in one has to
// be made in the other.
size_t PackedSize(const uint8_t* raw, size_t n) {
    // The shortest path of PackRuns, its cost alone.  cost[] never falls (an
    // encoding of raw[0, i) less its last byte encodes raw[0, i - 1) in no
    // more bytes), so the best run ending at i starts as early as it can,
    // and the best literal is a sliding minimum of cost[j] - j.
    std::vector<uint32_t> cost(n + 1, 0);
    // A queue held in [head, tail). Each position is appended once, so n + 1 slots are enough and
    // the indices never wrap.
    std::vector<uint32_t> window(n + 1);  // positions j, cost[j] - j rising
    size_t head = 0, tail = 0;
    size_t runStart = 0;
    // Position 0 is a valid start for a literal and has cost 0, so it has to be queued before the
    // first step.
    window[tail++] = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (i >= 2 && raw[i - 1] != raw[i - 2]) runStart = i - 1;
        size_t longestRun = std::min<size_t>(128, i - runStart);
        // A run costs 2 whatever its length, so only the earliest permitted start needs looking
        // at.
        uint32_t best = cost[i - longestRun] + 2;
        while (window[head] + 127 < i) ++head;
        // The head has the smallest cost[j] - j among starts within 127 bytes, and a literal from
        // j costs cost[j] - j + i + 1. The queue is not empty here, since i - 1 was appended last
        // and is still in reach.
        uint32_t j = window[head];
        best = std::min<uint32_t>(best, cost[j] + 1 + static_cast<uint32_t>(i - j));
        cost[i] = best;
        // Signed, because the key drops below zero on long runs: 128 equal bytes cost 2, giving 2
        // - 128 = -126. Older positions with an equal or larger key are dropped next, as the new
        // one is no worse and stays in reach longer.
        int64_t key = int64_t(best) - int64_t(i);
        while (tail > head && int64_t(cost[window[tail - 1]]) - int64_t(window[tail - 1]) >= key) --tail;
        window[tail++] = static_cast<uint32_t>(i);
    }
    return cost[n];
}

// Scans once, leaving single bytes pending from literalStart until a run or the end of input
// forces them out. The result decodes to the same bytes as that of PackRuns but can be longer.
Bytes PackRunsGreedy(const Bytes& raw) {
    Bytes out;
    size_t i = 0, n = raw.size();
    size_t literalStart = 0;
    // Writes the pending bytes [literalStart, end) in pieces of at most 127: 200 pending bytes
    // become literals of 127 and 73, 202 bytes in all. With nothing pending it writes nothing, so
    // no empty literal appears.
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
            // Pending bytes come before the run in the input, so their codes must go out first.
            flushLiteral(i);
            out.push_back(static_cast<uint8_t>(256 - run));
            out.push_back(raw[i]);
            i += run;
            // The run's bytes are already coded; without this step the next flush would write them
            // again as a literal.
            literalStart = i;
        } else {
            ++i;
        }
    }
    flushLiteral(n);
    return out;
}

// ---- Files --------------------------------------------------------------------

Bytes PictureFile(const Bytes& codes) {
    uint32_t n = static_cast<uint32_t>(codes.size());
    Bytes out(4 + codes.size());
    // Lowest byte first, whatever the host's byte order: 300 codes give 2Ch 01h 00h 00h.
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(n >> (8 * k));
    std::copy(codes.begin(), codes.end(), out.begin() + 4);
    return out;
}

// The width has to be a multiple of 8, as rows are built from whole bytes, and `pixels` must hold
// width x height entries. At 640 x 480 a plane takes 80 x 480 = 38400 bytes and the result 153600.
Bytes PlanarContent(const Bytes& pixels, uint32_t width, uint32_t height) {
    uint32_t wb = width / 8;
    Bytes out(4u * wb * height, 0);
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t xb = 0; xb < wb; ++xb) {
                uint8_t b = 0;
                for (uint32_t k = 0; k < 8; ++k) {
                    uint8_t c = pixels[y * width + xb * 8 + k];
                    // The leftmost of eight pixels lands in bit 7. Colour 5 (0101b) at k = 0 sets
                    // 80h in planes 0 and 2 and nothing in planes 1 and 3. Bits of a colour above
                    // the fourth are dropped.
                    b = static_cast<uint8_t>(b | ((c >> p & 1) << (7 - k)));
                }
                out[(p * height + y) * wb + xb] = b;
            }
        }
    }
    return out;
}

Bytes PlanarPixels(const Bytes& content, uint32_t width, uint32_t height) {
    uint32_t wb = width / 8;
    // Must start at zero, because each plane ORs its own bit into the pixel.
    Bytes pixels(static_cast<size_t>(width) * height, 0);
    for (uint32_t p = 0; p < 4; ++p) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t xb = 0; xb < wb; ++xb) {
                size_t at = (static_cast<size_t>(p) * height + y) * wb + xb;
                // Content cut short, as from codes that end early, still gives a full picture:
                // bits from the absent bytes read as 0. Extra content is ignored.
                uint8_t b = at < content.size() ? content[at] : 0;
                for (uint32_t k = 0; k < 8; ++k)
                    pixels[y * width + xb * 8 + k] |= static_cast<uint8_t>((b >> (7 - k) & 1) << p);
            }
        }
    }
    return pixels;
}

bool ReadFile(const std::string& path, Bytes& data, std::string& error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    // Whatever the caller had in `data` goes once the file is open. After a read error it holds
    // the part read so far.
    data.clear();
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before the file is closed.
    bool ok = !ferror(f);
    if (!ok) error = path + ": " + strerror(errno);
    fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const Bytes& data, std::string& error) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    // Saved at once, because fclose may change errno and the first failure is the one to report.
    int err = errno;
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite has succeeded. A failed write can leave a partial file behind.
    if (f && fclose(f) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (!ok) error = "cannot write " + path + ": " + strerror(err);
    return ok;
}

// ---- PNG ----------------------------------------------------------------------

namespace {
// Declared ahead because ReadPng calls it and the definition comes later.
bool ReadPaletteIndices(const std::string& path, uint32_t width, uint32_t height, Bytes& indices, Bytes& palette8);
}  // namespace

bool ReadPng(const std::string& path, RgbImage& image, std::string& error, uint32_t wantWidth, uint32_t wantHeight) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // Cleared so that a value left by an earlier call is not taken for the reason of this failure.
    errno = 0;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + (errno && strstr(png.message, "open") ? strerror(errno) : png.message);
        return false;
    }
    // The size is known from the header: a picture of the wrong size is not
    // read, however large it claims to be.
    if (wantWidth && (png.width != wantWidth || png.height != wantHeight)) {
        image = RgbImage{};
        image.width = png.width;
        image.height = png.height;
        // An empty error with a false result is how the caller tells a wrong size from an
        // unreadable file.
        error.clear();
        png_image_free(&png);
        return false;
    }
    // libpng converts every colour type and bit depth to 8-bit RGBA, so the loop below handles one
    // layout.
    png.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    image = RgbImage{};
    image.width = png.width;
    image.height = png.height;
    image.rgb.resize(static_cast<size_t>(png.width) * png.height * 3);
    for (size_t i = 0; i < static_cast<size_t>(png.width) * png.height; ++i) {
        uint32_t a = rgba[4 * i + 3];
        // The counter is tested before it goes up, so only the first pixel that is not opaque
        // records its position.
        if (a != 255 && image.translucent++ == 0) {
            image.firstTranslucentX = static_cast<uint32_t>(i % png.width);
            image.firstTranslucentY = static_cast<uint32_t>(i / png.width);
        }
        // The screen has no transparency: a pixel shows over black.
        for (int k = 0; k < 3; ++k) image.rgb[3 * i + k] = static_cast<uint8_t>((rgba[4 * i + k] * a + 127) / 255);
    }
    // The result is ignored on purpose: false just leaves `indices` and `palette8` empty, and the
    // RGB picture is complete without them.
    ReadPaletteIndices(path, image.width, image.height, image.indices, image.palette8);
    return true;
}

namespace {

// The colour numbers and palette of a palette PNG, read with the low-level
// interface, which keeps the palette's order.  False for other files.
bool ReadPaletteIndices(const std::string& path, uint32_t width, uint32_t height, Bytes& indices, Bytes& palette8) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // The file was read once already: quiet handlers, no second message.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Declared before setjmp, so that a jump out of libpng does not skip its construction or
    // destruction.
    std::vector<png_bytep> rows;
    bool ok = false;
    // An error inside libpng comes back here with a non-zero value, skips the block and falls
    // through to the cleanup. `ok` becomes true only after the last libpng call in the block, so
    // it is still false after a jump.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        // The size is compared again because the file has been opened a second time and must match
        // the RGB pixels already read.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_image_width(png, info) == width &&
            png_get_image_height(png, info) == height) {
            png_colorp plte = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &plte, &count);
            png_set_packing(png);  // 1, 2 and 4 bits to a byte each
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            indices.assign(size_t(width) * height, 0);
            rows.resize(height);
            // Rows are decoded straight into `indices`, so it must not be resized until
            // png_read_image has returned.
            for (uint32_t y = 0; y < height; ++y) rows[y] = indices.data() + size_t(y) * width;
            png_read_image(png, rows.data());
            palette8.clear();
            for (int k = 0; k < count; ++k) palette8.insert(palette8.end(), {plte[k].red, plte[k].green, plte[k].blue});
            ok = true;
            // A number beyond the palette would make later lookups read past its end. One such
            // pixel, say 16 with a palette of 16 entries, rejects the numbers of the whole file.
            for (uint8_t i : indices) ok = ok && i < count;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    // Rows may have been filled before a failure; empty vectors are what KeptColourNumbers takes
    // to mean there are no kept numbers.
    if (!ok) indices.clear(), palette8.clear();
    return ok;
}

// A prepared png_image written to a FILE of ours: every write and the close checked.
bool WritePngImage(const std::string& path, png_image& png, const void* pixels, const void* colormap,
                   std::string& error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    // A row stride of 0 means rows packed without gaps, which is how the pixel vectors are laid
    // out.
    bool ok = png_image_write_to_stdio(&png, f, 0, pixels, 0, colormap) != 0;
    std::string message = ok ? "" : png.message;
    // Read before fclose can change errno. The system's reason is preferred in the message, with
    // libpng's text used when there is none.
    int err = ferror(f) ? errno : 0;
    if (ferror(f)) ok = false;
    if (fclose(f) != 0) {
        if (!err) err = errno;
        ok = false;
    }
    if (!ok) error = "cannot write " + path + ": " + (err ? strerror(err) : message.c_str());
    return ok;
}

}  // namespace

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    return WritePngImage(path, png, image.rgb.data(), nullptr, error);
}

bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height, const Bytes& pixels,
                     const Bytes& palette6, uint32_t count, std::string& error) {
    // Needs at least 3 * count bytes in `palette6`, and each pixel below `count`.
    Bytes colormap(3 * count);
    for (size_t i = 0; i < colormap.size(); ++i) colormap[i] = Dac8(palette6[i]);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = count;
    return WritePngImage(path, png, pixels.data(), colormap.data(), error);
}

bool KeptColourNumbers(const RgbImage& image, uint32_t colours, Bytes& pixels, Bytes& palette) {
    // Sizes are in bytes: with 16 colours allowed the limit is 48, so a palette of 17 entries (51
    // bytes) is refused even if the picture uses fewer of them.
    if (image.indices.empty() || image.palette8.size() > 3 * colours) return false;
    pixels = image.indices;
    palette.assign(3 * colours, 0);
    // Entries that become equal in 6 bits keep their separate numbers, unlike in IndexColours,
    // which would merge them.
    for (size_t i = 0; i < image.palette8.size(); ++i) palette[i] = Dac6(image.palette8[i]);
    return true;
}

// ---- Colours --------------------------------------------------------------------

namespace {

std::string Hex(const uint8_t* rgb) {
    char s[16];
    snprintf(s, sizeof s, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return s;
}

std::string Dac(uint8_t r, uint8_t g, uint8_t b) {
    char s[32];
    snprintf(s, sizeof s, "DAC %u,%u,%u", r, g, b);
    return s;
}

}  // namespace

bool IndexColours(const RgbImage& image, uint32_t colours, Bytes& pixels, Bytes& palette,
                  std::string& error, Indexing* report) {
    // 6-bit colour to its colour number, filled in the second pass.
    std::map<uint32_t, uint8_t> index;
    std::map<uint32_t, uint32_t> first8;  // 6-bit colour -> the first 8-bit colour seen for it
    std::map<uint32_t, bool> seen8;
    Indexing r;
    size_t count = static_cast<size_t>(image.width) * image.height;
    pixels.assign(count, 0);
    palette.assign(colours * 3, 0);
    // Count every colour first, so that the error can say how many there are.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.rgb[3 * i];
        uint32_t key8 = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        uint32_t key = static_cast<uint32_t>(Dac6(p[0])) << 16 | Dac6(p[1]) << 8 | Dac6(p[2]);
        // Each 8-bit colour is examined once, so `merged` counts colours and not pixels.
        if (!seen8.emplace(key8, true).second) continue;
        auto f = first8.find(key);
        if (f == first8.end()) {
            first8.emplace(key, key8);
        } else {
            // For example #FF0000 and then #FC0000: both reduce to DAC 63,0,0, so the second one
            // counts as merged.
            ++r.merged;
            if (r.mergedExample.empty()) {
                uint8_t a[3] = {uint8_t(f->second >> 16), uint8_t(f->second >> 8), uint8_t(f->second)};
                r.mergedExample = Hex(a) + " and " + Hex(p) + " are both " + Dac(Dac6(p[0]), Dac6(p[1]), Dac6(p[2]));
            }
        }
    }
    r.distinct = static_cast<uint32_t>(first8.size());
    // Filled in before the limit is checked, so the caller has the counts even when the image is
    // refused.
    if (report) *report = r;
    if (r.distinct > colours) {
        error = "has " + std::to_string(r.distinct) + " colours (in the DAC's 6 bits per channel), more than the " +
                std::to_string(colours) + " allowed";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.rgb[3 * i];
        uint8_t rr = Dac6(p[0]), g = Dac6(p[1]), b = Dac6(p[2]);
        uint32_t key = static_cast<uint32_t>(rr) << 16 | g << 8 | b;
        auto it = index.find(key);
        if (it == index.end()) {
            // The size before insertion is the next free number. The check above keeps it below
            // `colours`, which must be at most 256 for it to fit a byte.
            uint8_t k = static_cast<uint8_t>(index.size());
            it = index.emplace(key, k).first;
            palette[3 * k] = rr;
            palette[3 * k + 1] = g;
            palette[3 * k + 2] = b;
        }
        pixels[i] = it->second;
    }
    return true;
}

// Searches from entry 0 and stops at the first match, so of two equal entries the lower number is
// used. Unused black entries within `count` match black pixels too. After a failure `pixels` is
// only partly filled.
bool MapToPalette(const RgbImage& image, const Bytes& palette, uint32_t count, const std::string& paletteName,
                  Bytes& pixels, std::string& error) {
    size_t n = static_cast<size_t>(image.width) * image.height;
    pixels.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &image.rgb[3 * i];
        int found = -1;
        for (uint32_t k = 0; k < count && found < 0; ++k) {
            if (palette[3 * k] == Dac6(p[0]) && palette[3 * k + 1] == Dac6(p[1]) && palette[3 * k + 2] == Dac6(p[2]))
                found = static_cast<int>(k);
        }
        if (found < 0) {
            error = "pixel (" + std::to_string(i % image.width) + ", " + std::to_string(i / image.width) +
                    ") has colour " + Hex(p) + " (" + Dac(Dac6(p[0]), Dac6(p[1]), Dac6(p[2])) +
                    "), which " + paletteName + " lacks";
            return false;
        }
        pixels[i] = static_cast<uint8_t>(found);
    }
    return true;
}

void RemapNearest(const RgbImage& image, const Bytes& palette, uint32_t count, bool dither, Bytes& pixels) {
    uint32_t w = image.width, h = image.height;
    pixels.assign(static_cast<size_t>(w) * h, 0);
    // Error carried to the pixels not yet mapped, in 8-bit units: this row and the next.
    std::vector<float> err(2 * (static_cast<size_t>(w) + 2) * 3, 0.0f);
    // Rows alternate between the two halves by parity, and x + 1 moves column -1 to slot 0.
    auto at = [&](uint32_t row, int64_t x, int k) -> float& {
        return err[((row % 2) * (static_cast<size_t>(w) + 2) + static_cast<size_t>(x + 1)) * 3 + k];
    };
    for (uint32_t y = 0; y < h; ++y) {
        // The half for row y + 1 still holds what row y - 1 used, so it is cleared before this row
        // adds to it. The half for row y must be left alone: it carries the error from the row
        // above.
        for (int64_t x = -1; x <= static_cast<int64_t>(w); ++x)
            for (int k = 0; k < 3; ++k) at(y + 1, x, k) = 0.0f;
        for (int64_t x = 0; x < static_cast<int64_t>(w); ++x) {
            const uint8_t* p = &image.rgb[3 * (static_cast<size_t>(y) * w + static_cast<size_t>(x))];
            float want[3];
            for (int k = 0; k < 3; ++k) {
                float v = p[k] + (dither ? at(y, x, k) : 0.0f);
                // Clamped before matching, and the error is taken from the clamped value, so
                // overshoot that no entry could show does not pile up across the picture.
                want[k] = v < 0 ? 0 : v > 255 ? 255 : v;
            }
            uint32_t best = 0;
            float bestD = 1e30f;
            for (uint32_t c = 0; c < count; ++c) {
                float d = 0;
                for (int k = 0; k < 3; ++k) {
                    float e = want[k] - Dac8(palette[3 * c + k]);
                    d += e * e;
                }
                // On equal distance the lower number stays.
                if (d < bestD) {
                    bestD = d;
                    best = c;
                }
            }
            pixels[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = static_cast<uint8_t>(best);
            if (!dither) continue;
            for (int k = 0; k < 3; ++k) {
                float e = want[k] - Dac8(palette[3 * best + k]);
                // The four shares add up to 16/16. An error of 16 sends 7 to the right, then 3, 5
                // and 1 to the row below.
                at(y, x + 1, k) += e * 7 / 16;
                at(y + 1, x - 1, k) += e * 3 / 16;
                at(y + 1, x, k) += e * 5 / 16;
                at(y + 1, x + 1, k) += e * 1 / 16;
            }
        }
    }
}

bool Quantize(const RgbImage& image, uint32_t colours, bool dither, Bytes& pixels, Bytes& palette,
              std::string& error) {
    size_t n = static_cast<size_t>(image.width) * image.height;
    // The quantizer sees the colours the DAC can show.
    Bytes rgba(4 * n);
    for (size_t i = 0; i < n; ++i) {
        // Rounds each channel to what the DAC gives back: 200 becomes 50 in 6 bits and 203 in 8.
        for (int k = 0; k < 3; ++k) rgba[4 * i + k] = Dac8(Dac6(image.rgb[3 * i + k]));
        rgba[4 * i + 3] = 255;
    }
    // Each step below runs only if the ones before it succeeded, and handles start as null, so the
    // cleanup at the end serves every outcome.
    liq_attr* attr = liq_attr_create();
    liq_image* img = nullptr;
    liq_result* res = nullptr;
    bool ok = attr && liq_set_max_colors(attr, static_cast<int>(colours)) == LIQ_OK &&
              liq_set_min_posterization(attr, 2) == LIQ_OK && liq_set_speed(attr, 1) == LIQ_OK;
    // The image refers to `rgba` without copying it, so that buffer must stay unchanged until
    // liq_image_destroy.
    if (ok) img = liq_image_create_rgba(attr, rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0);
    ok = ok && img && liq_image_quantize(img, attr, &res) == LIQ_OK;
    if (ok) {
        liq_set_dithering_level(res, dither ? 1.0f : 0.0f);
        pixels.assign(n, 0);
        ok = liq_write_remapped_image(res, img, pixels.data(), n) == LIQ_OK;
    }
    if (ok) {
        // Fetched after remapping, which may still adjust the palette, and copied out before
        // `res`, which owns it, is destroyed.
        const liq_palette* pal = liq_get_palette(res);
        palette.assign(colours * 3, 0);
        for (unsigned k = 0; k < pal->count && k < colours; ++k) {
            palette[3 * k] = Dac6(pal->entries[k].r);
            palette[3 * k + 1] = Dac6(pal->entries[k].g);
            palette[3 * k + 2] = Dac6(pal->entries[k].b);
        }
    } else {
        error = "the colour quantizer failed";
    }
    if (res) liq_result_destroy(res);
    if (img) liq_image_destroy(img);
    if (attr) liq_attr_destroy(attr);
    return ok;
}

bool DitherToPalette(const RgbImage& image, const Bytes& palette, uint32_t count, Bytes& pixels) {
    size_t n = static_cast<size_t>(image.width) * image.height;
    // Numbers are stored in bytes, hence the limit of 256. This test returns before any handle
    // exists, so nothing needs freeing.
    if (count == 0 || count > 256 || palette.size() < 3 * size_t(count)) return false;
    Bytes rgba(4 * n);
    for (size_t i = 0; i < n; ++i) {
        // Keeps the full 8 bits, unlike Quantize, so the dithering can work with differences finer
        // than the DAC's steps.
        for (int k = 0; k < 3; ++k) rgba[4 * i + k] = image.rgb[3 * i + k];
        rgba[4 * i + 3] = 255;
    }
    liq_attr* attr = liq_attr_create();
    liq_image* img = nullptr;
    liq_result* res = nullptr;
    bool ok = attr && liq_set_max_colors(attr, static_cast<int>(count)) == LIQ_OK && liq_set_speed(attr, 5) == LIQ_OK;
    if (ok) img = liq_image_create_rgba(attr, rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0);
    // Every given entry is fixed in its 8-bit form before quantizing, so that the quantizer works
    // with these colours and not with its own choice.
    for (uint32_t c = 0; ok && img && c < count; ++c) {
        liq_color colour{Dac8(palette[3 * c]), Dac8(palette[3 * c + 1]), Dac8(palette[3 * c + 2]), 255};
        ok = liq_image_add_fixed_color(img, colour) == LIQ_OK;
    }
    ok = ok && img && liq_image_quantize(img, attr, &res) == LIQ_OK;
    // Holds numbers in the quantizer's order; `pixels` is left untouched unless all steps succeed.
    Bytes theirs(n, 0);
    if (ok) {
        liq_set_dithering_level(res, 1.0f);
        ok = liq_write_remapped_image(res, img, theirs.data(), n) == LIQ_OK;
    }
    if (ok) {
        // The quantizer's palette holds the given colours in an order of its
        // own: each of its entries back to the nearest given one.
        const liq_palette* pal = liq_get_palette(res);
        uint8_t number[256] = {};
        for (unsigned k = 0; k < pal->count && k < 256; ++k) {
            int best = 0, bestD = INT32_MAX;
            for (uint32_t c = 0; c < count; ++c) {
                int d0 = int(pal->entries[k].r) - Dac8(palette[3 * c]), d1 = int(pal->entries[k].g) - Dac8(palette[3 * c + 1]),
                    d2 = int(pal->entries[k].b) - Dac8(palette[3 * c + 2]);
                int d = d0 * d0 + d1 * d1 + d2 * d2;
                // Ties go to the lower number, so if the given palette repeats a colour, its first
                // entry is used.
                if (d < bestD) bestD = d, best = int(c);
            }
            number[k] = uint8_t(best);
        }
        pixels.resize(n);
        // If the quantizer's entry 0 is the colour given as number 7, number[0] is 7 and each 0 in
        // `theirs` becomes 7.
        for (size_t i = 0; i < n; ++i) pixels[i] = number[theirs[i]];
    }
    if (res) liq_result_destroy(res);
    if (img) liq_image_destroy(img);
    if (attr) liq_attr_destroy(attr);
    return ok;
}
