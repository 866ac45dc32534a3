// Making and reading the intro's picture and palette files on the host: the
// run-length packer and decoder, the layouts the intro expects, PNG files and
// colour reduction.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// ---- Codes --------------------------------------------------------------------
// Codes for `raw`: runs of 1 to 128 equal bytes (control FFh-80h, one operand),
// literals of 1 to 127 bytes (01h-7Fh).  PackRuns gives the smallest encoding
// the scheme allows; PackRunsGreedy is the earlier packer (every run of 2 or
// more taken as it comes), kept to compare against.
Bytes PackRuns(const Bytes& raw);
Bytes PackRunsGreedy(const Bytes& raw);
// The number of bytes PackRuns gives for raw[0, n), found without making
// the codes (and faster).
size_t PackedSize(const uint8_t* raw, size_t n);

// What the codes in p[0, length) give, read the way the intro reads them: a
// code starts while its control byte lies before `length`.  A code whose
// operands run past `length` ends the decoding (it is not carried out).
// Bytes beyond `keep` are counted, not kept.
struct Decoded {
    Bytes bytes;              // the first `keep` bytes produced
    uint64_t produced = 0;    // all bytes the codes produce
    uint32_t codes = 0;       // codes carried out
    int64_t firstPastEnd = -1;  // offset of the code that runs past the end, or -1
};
Decoded DecodeCodes(const uint8_t* p, size_t length, size_t keep);

// ---- Files --------------------------------------------------------------------
// A PackedPicture file: N (little-endian 32 bits) and the codes.
Bytes PictureFile(const Bytes& codes);

// Colour numbers (0-15), one per pixel, rows top to bottom, to the intro's
// plane-by-plane content: plane 0's rows of width / 8 bytes, then plane 1, ...
Bytes PlanarContent(const Bytes& pixels, uint32_t width, uint32_t height);
// And back: colour numbers from plane-by-plane content (missing bytes as 0).
Bytes PlanarPixels(const Bytes& content, uint32_t width, uint32_t height);

// The logo is read as a fixed 8755 bytes: its file carries at most 8751
// packed bytes and is padded with zeros to that length.  The office scene and
// the title band are read as 4 + N bytes into a working buffer of 65000.
constexpr uint32_t kLogoFileBytes = 8755;
constexpr uint32_t kLogoMaxPacked = kLogoFileBytes - 4;
constexpr uint32_t kMaxPacked = 64996;

// The three kinds of picture the intro shows.
enum class Kind { Logo, Office, Band };
struct KindInfo {
    const char* name;      // "logo", "office", "band"
    const char* what;      // "the logo", ...
    uint32_t width, height;
    uint32_t colours;      // 256 or 16
    uint32_t decoded;      // bytes the codes must produce
};
const KindInfo& Info(Kind k);
bool KindByName(const std::string& name, Kind& k);

bool ReadFile(const std::string& path, Bytes& data, std::string& error);
bool WriteFile(const std::string& path, const Bytes& data, std::string& error);

// ---- PNG ----------------------------------------------------------------------
// A picture in 8-bit colour: width x height pixels of red, green, blue.
struct RgbImage {
    uint32_t width = 0, height = 0;
    Bytes rgb;
    // Pixels that were not fully opaque (taken over black), and the first.
    uint32_t translucent = 0;
    uint32_t firstTranslucentX = 0, firstTranslucentY = 0;
    // A palette PNG also keeps its colour numbers: one per pixel, and the
    // palette's 8-bit triples in its own order.  Empty for other PNG files.
    Bytes indices, palette8;
};

// Reads a PNG file of any colour type; false with `error` set when it cannot.
// Given a wanted size, a file of another size is not read: false with
// `error` empty and the file's size in `image`.
bool ReadPng(const std::string& path, RgbImage& image, std::string& error, uint32_t wantWidth = 0,
             uint32_t wantHeight = 0);
// Writes one; every write and the close checked.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);
// A palette PNG: colour numbers (width x height) into `count` 6-bit triples,
// written in the palette's order as the DAC shows them.
bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height, const Bytes& pixels,
                     const Bytes& palette6, uint32_t count, std::string& error);

// Colour numbers kept from a palette PNG whose palette has at most `colours`
// entries: the pixels and the palette in 6 bits (`colours` entries, unused
// ones black).  False for other PNG files and larger palettes.
bool KeptColourNumbers(const RgbImage& image, uint32_t colours, Bytes& pixels, Bytes& palette);

// ---- Colours --------------------------------------------------------------------
// A DAC intensity of 6 bits shown in 8 (as the adapter model shows it), and
// the 6 bits of an 8-bit intensity.
inline uint8_t Dac8(uint8_t c6) { return static_cast<uint8_t>(c6 << 2 | c6 >> 4); }
inline uint8_t Dac6(uint8_t c8) { return static_cast<uint8_t>(c8 >> 2); }

// Colour numbers for an image of at most `colours` distinct 6-bit colours, in
// the order they first occur, and the palette of their intensities (3 bytes
// each, `colours` entries, unused ones black).  False with `error` set when
// the image has more colours.  `merged` counts the 8-bit colours that became
// one DAC colour with another, `mergedExample` describes one such pair.
struct Indexing {
    uint32_t distinct = 0;   // 6-bit colours found
    uint32_t merged = 0;
    std::string mergedExample;
};
bool IndexColours(const RgbImage& image, uint32_t colours, Bytes& pixels, Bytes& palette,
                  std::string& error, Indexing* report = nullptr);

// Colour numbers into a given palette (`count` entries of 6-bit triples).
// Exact: every pixel's 6-bit colour must be in it, else false with `error`
// naming the first pixel that is not.  Nearest: the nearest entry, with
// Floyd-Steinberg error diffusion when `dither`.
bool MapToPalette(const RgbImage& image, const Bytes& palette, uint32_t count, const std::string& paletteName,
                  Bytes& pixels, std::string& error);
void RemapNearest(const RgbImage& image, const Bytes& palette, uint32_t count, bool dither, Bytes& pixels);

// A palette of at most `colours` entries chosen for the image by a colour
// quantizer (libimagequant), 6-bit, and the pixels remapped to it.  False with
// `error` set when the quantizer fails.
bool Quantize(const RgbImage& image, uint32_t colours, bool dither, Bytes& pixels, Bytes& palette,
              std::string& error);
// The quantizer's own dithering (error diffusion that spares edges and
// noise) into a given palette of `count` 6-bit entries.  False when the
// quantizer fails.
bool DitherToPalette(const RgbImage& image, const Bytes& palette, uint32_t count, Bytes& pixels);

// ---- Sample art (art.cpp) -------------------------------------------------------
// A 320 x 200 logo in 256 colours that reads "TALVIREN", a 640 x 480 office
// scene and a 640 x 82 title band that reads "KESTRANO" in the office's 16
// colours: colour numbers and 6-bit palettes.
void SampleLogo(Bytes& pixels, Bytes& palette);    // palette: 768 bytes
void SampleOffice(Bytes& pixels, Bytes& palette);  // palette: 48 bytes
void SampleBand(Bytes& pixels);
// The same as 8-bit RGB pictures, as a person would draw them.
RgbImage SampleImage(Kind k);
