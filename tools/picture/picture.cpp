// picture: makes, reads and looks into the intro's picture and palette files.
//
//   picture pack logo|office IN OUT.APK OUT.PAL [--remap [--dither]] [--fit] [--resize MODE [--border #RRGGBB]]
//   picture pack band IN OFFICE.PAL OUT.APK [--remap [--dither]] [--fit] [--resize MODE [--border #RRGGBB]]
//     IN is a PNG, JPEG, GIF, BMP, WebP, TIFF or SVG picture of any size
//   picture unpack logo|office IN.APK IN.PAL OUT.PNG
//   picture unpack band IN.APK OFFICE.PAL OUT.PNG
//   picture info FILE... [--colours]
//   picture palette IN.PAL OUT.PNG [OUT.gpl]
//   picture art DIR [--painted]   the sample drawings as PNG files
//   picture samples DIR    the five sample DATA files
//   picture show DATA-DIR --logo A --office B --band C   the five DATA files from three pictures (show.cpp)
//
// Exit codes: 0 done, 1 bad input (or a file that cannot be written), 2 bad
// usage.  Warnings and errors go to standard error, prefixed with the name
// the tool was called by ("picture: ", "kestrano-picture: ").
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kestrano_version.h"
#include "tools/command_line.h"
#include "tools/picture/figures.h"
#include "tools/picture/fit.h"
#include "tools/picture/judge.h"
#include "tools/picture/load.h"
#include "tools/picture/pack.h"
#include "tools/picture/show.h"

namespace {

// For input that cannot be used and for files that cannot be read or written: main returns it when
// it catches a Failure, and InfoAll returns it when one of its files is unreadable or does not
// fit.
constexpr int kBadInput = 1;
// For a command line that cannot work: main returns it for a caught Usage, for a parse error and
// when no command was given.
constexpr int kBadUsage = 2;

// main replaces this before it parses anything, so that every later message carries the called
// name. Warn and Report read it on each call.
std::string gName = "picture";  // as called

// A warning leaves the exit code alone: the caller carries on and may still return 0.
void Warn(const std::string& text) { fprintf(stderr, "%s: warning: %s\n", gName.c_str(), text.c_str()); }
void Report(const std::string& text) { fprintf(stderr, "%s: %s\n", gName.c_str(), text.c_str()); }

// A failure with its reason: printed once, gives exit code 1.
struct Failure {
    // Holds the text without the tool's name, because Report puts that in front when main prints
    // it.
    std::string text;
};
// The same for a command line that cannot work: exit code 2.
struct Usage {
    // Thrown directly instead of through Fail, since the type alone decides between exit codes 2
    // and 1 in main.
    std::string text;
};
// Unwinds to main, unless PackOfficeAndBand catches it on the way to restore its outputs. Being
// noreturn, it can end a branch of a function that returns a value.
[[noreturn]] void Fail(const std::string& text) { throw Failure{text}; }

// Turns ReadFile's error result into a Failure, so callers need no check of their own. InfoAll
// calls ReadFile itself because it has to go on to the next file.
Bytes Read(const std::string& path) {
    Bytes data;
    std::string error;
    if (!ReadFile(path, data, error)) Fail(error);
    return data;
}

// The writing counterpart of Read. What a command wrote before the failing call stays on disk
// unless its caller undoes it, as PackOfficeAndBand does through Outputs.
void Write(const std::string& path, const Bytes& data) {
    std::string error;
    if (!WriteFile(path, data, error)) Fail(error);
}

// Reads the header little-endian: bytes 34 12 00 00 (hex) give 0x1234. It does not look at the
// size, so the caller must make sure of at least 4 bytes, as DecodePicture does.
uint32_t Le32(const Bytes& b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A palette file for `colours` entries: its first 3 x colours bytes.
Bytes ReadPalette(const std::string& path, uint32_t colours) {
    Bytes data = Read(path);
    // Only a file that is too short is refused. For 16 colours 48 bytes are needed, so a 768-byte
    // file passes too and its first 16 colours are taken.
    if (data.size() < 3 * colours) {
        Fail(path + " is " + std::to_string(data.size()) + " bytes; a palette of " + std::to_string(colours) +
             " colours needs " + std::to_string(3 * colours));
    }
    // Cutting before the loop means that bytes after the wanted colours are not checked, and that
    // callers can rely on a size of exactly 3 x colours.
    data.resize(3 * colours);
    for (size_t i = 0; i < data.size(); ++i) {
        // The DAC takes 6 bits for each of red, green and blue, hence 0 to 63. The message turns
        // the byte into a colour by dividing by 3: byte 100 belongs to colour 33.
        if (data[i] > 63) {
            Fail(path + ": byte " + std::to_string(i) + " (colour " + std::to_string(i / 3) + ") is " +
                 std::to_string(data[i]) + ", more than the DAC's 63");
        }
    }
    return data;
}

// The picture file as the kind's image, fitted to its size as `settings`
// ask; what was done to it is reported, dropped transparency warned of.
RgbImage LoadImage(const std::string& path, Kind kind, const LoadSettings& settings) {
    LoadedPicture loaded;
    std::string error;
    if (!LoadPicture(path, kind, settings, loaded, error)) Fail(error);
    if (!loaded.report.empty()) Report(path + ": " + loaded.report);
    std::string dropped = DroppedTransparency(loaded.image);
    if (!dropped.empty()) Warn(path + ": " + dropped);
    // A member of a local is not moved on return by itself; without std::move the whole image
    // would be copied.
    return std::move(loaded.image);
}

// The file of packed codes as the intro reads it: the logo padded to its
// fixed 8755 bytes.
Bytes FileOfCodes(Kind kind, const Bytes& codes) {
    Bytes file = PictureFile(codes);
    // The padding is zero bytes after the packed codes. A longer file would be cut by the same
    // resize, so PackImage compares the codes with PackedLimit before it calls this.
    if (kind == Kind::Logo) file.resize(kLogoFileBytes, 0);
    return file;
}

// Expects packed to be above the kind's limit, as the message subtracts one from the other
// unsigned. PackImage gets here without --fit only in that case. A logo of 9000 bytes against 8751
// is reported as 249 too many.
[[noreturn]] void FailTooLarge(Kind kind, size_t packed, const std::string& out) {
    uint32_t limit = PackedLimit(kind);
    Fail(out + ": " + Info(kind).what + " packs to " + std::to_string(packed) + " bytes, " +
         std::to_string(packed - limit) + " more than the " + std::to_string(limit) +
         " the intro reads (large areas of one colour pack smaller; --dither packs larger; --fit finds the "
         "closest picture that fits)");
}

// Refuses outputs that are an input or each other: packing over the
// drawing or the palette it reads would lose it.
void DistinctFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    // Device and inode together identify a file, so two spellings of a path, or a link and its
    // target, count as the same. When either file does not exist yet there is nothing to compare
    // but the names.
    auto same = [](const std::string& a, const std::string& b) {
        struct stat sa, sb;
        if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    };
    // Each output is held against all inputs and then against the outputs after it, so each pair
    // of outputs is compared once. This runs before the first write, which is why nothing is lost
    // when it throws.
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs)
            if (same(in, outputs[i])) throw Usage{outputs[i] + " is also an input; write to another file"};
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (same(outputs[i], outputs[j])) throw Usage{outputs[i] + " is given twice as an output"};
    }
}

// What the flags ask of a pack, handed down unchanged to the steps that need it. With all defaults
// a drawing must already have few enough colours and pack small enough, or it is refused; Samples
// and the short command forms rely on that.
struct PackOptions {
    bool remap = false;
    // Means two things: under --remap the reduction diffuses its error, and under --fit Settings
    // turns it into a demand for a dithered result. main refuses it when neither flag is given.
    bool dither = false;
    bool fit = false;
    // Set in PackOfficeAndBand's copy of the options, not from the command line. It changes the
    // advice WarnBandColours gives, since choosing new office colours is then not on offer.
    bool officeKept = false;  // the band of --band, in an office scene packed as it is
    LoadSettings load;        // how a picture of another size is fitted to the kind's
};

// A picture has 256 levels per channel and the DAC 64, so colours that differ in the file can
// become one on the screen. The caller must have filled the report through IndexColours.
void WarnMerged(const std::string& in, const Indexing& report) {
    Warn(in + ": " + std::to_string(report.merged) + " 8-bit colours fall on a DAC colour another one has (" +
         report.mergedExample + "); the picture keeps " + std::to_string(report.distinct));
}

// A palette PNG of the band whose colours are the office palette's, number
// for number: its colour numbers as they are (also where the office palette
// holds one colour twice).
bool KeptBandNumbers(const RgbImage& image, const Bytes& office, Bytes& pixels) {
    // Without indices the picture is not a palette picture and has no numbers to keep. The size
    // test also keeps the comparison below inside the office palette: 17 colours are 51 bytes,
    // more than the 48 of 16 colours.
    if (image.indices.empty() || image.palette8.size() > office.size()) return false;
    // Only numbers that some pixel uses have to agree with the office palette, so a differing
    // entry that no pixel shows does not spoil the match.
    std::vector<bool> used(256, false);
    for (uint8_t i : image.indices) used[i] = true;
    for (size_t i = 0; i < image.palette8.size() / 3; ++i)
        for (int c = 0; c < 3; ++c)
            if (used[i] && Dac6(image.palette8[3 * i + c]) != office[3 * i + c]) return false;
    // Reached only after all used colours matched; on a false return the caller's pixels are left
    // as they were, ready for the next attempt.
    pixels = image.indices;
    return true;
}

// Declared ahead of its definition because CheckFitted needs it.
std::string BaseName(const std::string& path);

// The picture --fit writes: checked by the intro's own judgement before a
// byte is written.
void CheckFitted(Kind kind, const Fitted& f, const std::string& apk, const std::string& pal) {
    const KindInfo& k = Info(kind);
    // The complete file is judged, header and padding included, in the same way as `info` judges a
    // file from disk. The kind's name is passed along, so the file name need not reveal it.
    PackedJudgement j = JudgePacked(BaseName(apk), FileOfCodes(kind, f.codes), k.name);
    if (!j.Fits()) Fail(apk + ": the fitted picture does not fit the intro: " + j.faults.front());
    // An empty path stands for a band, which uses the office's palette and writes none of its own.
    if (!pal.empty()) {
        PaletteJudgement pj = JudgePalette(f.palette, k.colours);
        if (!pj.Fits()) Fail(pal + ": the fitted palette does not fit the intro: " + pj.faults.front());
    }
}

void WriteFitted(Kind kind, const Fitted& f, const std::string& apk, const std::string& pal) {
    // Both the picture and the palette are judged before the first write, so a palette that is
    // refused does not leave a new picture beside an old palette.
    CheckFitted(kind, f, apk, pal);
    Write(apk, FileOfCodes(kind, f.codes));
    if (!pal.empty()) Write(pal, f.palette);
}

// The drawing as `pack` takes it without --fit: its own colours when they
// fit the kind (`lost` false), else reduced as --remap reduces them.
struct Taken {
    Bytes pixels, palette;
    // PackImage looks at this under --fit: a reduced picture goes on to the fitter even when it
    // already packs small enough.
    bool lost = false;
};

// Tries the ways that keep the colours first and the lossy one last. For the band the palette is
// given and read from palPath; for the other kinds it comes out of the picture and palPath is not
// used.
Taken TakeColours(Kind kind, const RgbImage& image, const std::string& in, const std::string& palPath,
                  const PackOptions& o) {
    const KindInfo& k = Info(kind);
    Taken t;
    std::string error;
    Indexing report;
    if (kind == Kind::Band) {
        t.palette = ReadPalette(palPath, 16);
        // This call is made for its report alone. Its pixels and palette are thrown away, because
        // the band must use the office's numbers, and its error is cleared so that it cannot show
        // up in a later message.
        Bytes unusedPixels, unusedPalette;
        IndexColours(image, 16, unusedPixels, unusedPalette, error, &report);
        if (report.merged && report.distinct <= 16) WarnMerged(in, report);
        error.clear();
        // Must come before MapToPalette. If the office holds one colour at numbers 3 and 9,
        // matching by colour cannot tell which of them a pixel meant, while the PNG's own numbers
        // can.
        if (KeptBandNumbers(image, t.palette, t.pixels)) {
            // a palette PNG in the office's colours keeps its colour numbers
        } else if (MapToPalette(image, t.palette, 16, palPath, t.pixels, error)) {
            // every pixel is one of the office's colours
        } else if (o.remap || o.fit) {
            // Under --fit this result serves to measure the size without fitting; marking it lost
            // makes PackImage look for a better one.
            RemapNearest(image, t.palette, 16, o.dither, t.pixels);
            t.lost = true;
        } else {
            Fail(in + ": " + error + " (--remap takes the nearest)");
        }
    } else if (KeptColourNumbers(image, k.colours, t.pixels, t.palette)) {
        // a palette PNG keeps its colour numbers and its palette's order
    } else if (!IndexColours(image, k.colours, t.pixels, t.palette, error, &report)) {
        // Without either flag too many colours are an error rather than a silent change to the
        // drawing.
        if (!o.remap && !o.fit) Fail(in + " " + error + " for " + k.what + " (--remap reduces them, --fit too)");
        // Replaces both pixels and palette with the reduced ones, so the two stay a matching pair.
        if (!Quantize(image, k.colours, o.dither, t.pixels, t.palette, error)) Fail(in + ": " + error);
        t.lost = true;
    } else if (report.merged) {
        WarnMerged(in, report);
    }
    return t;
}

// Prints the size without fitting, then the chosen picture's figures. `without` is the packed size
// of what TakeColours returned, which may already have had its colours reduced.
void ReportFit(const std::string& in, Kind kind, size_t without, const FitOutcome& outcome) {
    const Fitted& f = outcome.Written();
    Report(in + ": packs to " + std::to_string(without) + " bytes without --fit; fitted: " + Figures(kind, f) +
           (outcome.simpleWritten ? " (the simple way's picture, which looks better)" : ""));
    Report(in + ": the fit's picture: " + f.how);
    // The simple way's figures stood in the first message when its picture is the one written, so
    // the comparison below would only repeat them.
    if (outcome.simpleWritten) return;
    if (outcome.simple.found)
        Report(in + ": the simple way (" + outcome.simple.how + "): " + Figures(kind, outcome.simple));
    else
        Report(in + ": the simple way (fewer colours, wider pixels, dithered or not): none fits");
}

// Leaves the fitter's other settings at their defaults; --dither is the one option that reaches it
// from here.
FitSettings Settings(const PackOptions& o) {
    FitSettings s;
    s.ditherOnly = o.dither;
    return s;
}

// A band far below what 16 colours of its own would give: the office's
// colours are to blame, and choosing them with the band in view helps.
void WarnBandColours(const std::string& in, const RgbImage& image, const Fitted& written, const PackOptions& o) {
    // Fits the band a second time with colours of its own, purely to compare. Nothing of this is
    // written, and if no such picture is found the warning is left out.
    Fitted own;
    std::string error;
    if (!BandInOwnColours(image, Settings(o), own, error)) return;
    // Stays silent for a gap under 4 dB: 30 against 27 says nothing, 34 against 28 warns.
    if (own.look.eyePsnr - written.look.eyePsnr < 4.0) return;
    Warn(in + ": in the office's colours the band comes out at " + Decibels(written.look.eyePsnr) +
         " to the eye; 16 colours of its own would give " + Decibels(own.look.eyePsnr) +
         (o.officeKept ? " (the office scene keeps its own colours, which fit as they are)"
                       : " (pack office --fit ... --band BAND.PNG BAND.APK chooses the office's colours with the band "
                         "in view)"));
}

// `in` names the image in messages.  With --fit, a picture that does not fit
// as it is, or lost colours on the way, becomes the best-looking one that
// fits.
int PackImage(Kind kind, const RgbImage& image, const std::string& in, const std::string& a, const std::string& b,
              const PackOptions& o) {
    // The two paths trade places by kind: a is the office palette to read and b the output for the
    // band, while for the others a is the picture and b the palette, both outputs. From here on
    // only apk and pal are written.
    const std::string& apk = kind == Kind::Band ? b : a;
    // Empty for the band, which keeps the office palette it reads from being written over.
    const std::string pal = kind == Kind::Band ? "" : b;
    Taken t = TakeColours(kind, image, in, a, o);
    Bytes codes = PackRuns(KindContent(kind, t.pixels));
    // The picture is written as taken when it is small enough and, under --fit, has lost no
    // colours. So --remap alone accepts a reduced picture here, while --fit sends the same one on
    // to the fitter.
    if (codes.size() <= PackedLimit(kind) && (!o.fit || !t.lost)) {
        if (o.fit) Report(in + ": fits as it is: " + Figures(kind, AsItIs(kind, image, t.pixels, t.palette)));
        Write(apk, FileOfCodes(kind, codes));
        if (!pal.empty()) Write(pal, t.palette);
        return 0;
    }
    // Without --fit, the condition above can only have failed on size, so this message is the
    // right one.
    if (!o.fit) FailTooLarge(kind, codes.size(), apk);

    FitOutcome outcome;
    std::string error;
    // The fitter starts from the image itself, not from the reduced pixels. t.palette matters for
    // the band, whose colours are fixed by the office file.
    if (!FitDrawing(kind, image, t.palette, Settings(o), outcome, error)) Fail(in + ": " + error);
    ReportFit(in, kind, codes.size(), outcome);
    WriteFitted(kind, outcome.Written(), apk, pal);
    // Comes after the write because it is advice only: the band file is already complete and the
    // command still succeeds.
    if (kind == Kind::Band) WarnBandColours(in, image, outcome.Written(), o);
    return 0;
}

// The three outputs of --band as they were before: put back (or removed)
// when a later one cannot be written, so that a failure leaves none changed.
struct Outputs {
    // One entry per path, in the order given. An empty optional means there was nothing to read,
    // and PutBack then removes the path instead of writing it.
    std::vector<std::pair<std::string, std::optional<Bytes>>> before;
    // Reads the files at once, so the object must be built before the first write; built later, it
    // would remember the new contents.
    explicit Outputs(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) {
            Bytes data;
            std::string error;
            before.push_back({p, ReadFile(p, data, error) ? std::optional<Bytes>(data) : std::nullopt});
        }
    }
    // Errors are ignored here, so that one file that cannot be restored does not stop the others,
    // and the failure that led here stays the one reported.
    void PutBack() const {
        for (const auto& [path, data] : before) {
            std::string error;
            if (data)
                WriteFile(path, *data, error);
            else
                remove(path.c_str());
        }
    }
};

// pack office --fit IN OUT.APK OUT.PAL --band BAND.PNG BAND.APK: an office
// scene whose own colours fit is packed as it is and the band fitted into
// them; else the colours are chosen for both.
int PackOfficeAndBand(const std::string& in, const std::string& apk, const std::string& pal,
                      const std::string& bandIn, const std::string& bandApk, const PackOptions& o) {
    // All three outputs are checked together with both drawings, before either picture is loaded.
    DistinctFiles({in, bandIn}, {apk, pal, bandApk});
    RgbImage office = LoadImage(in, Kind::Office, o.load), band = LoadImage(bandIn, Kind::Band, o.load);
    Taken t = TakeColours(Kind::Office, office, in, "", o);
    Bytes codes = PackRuns(KindContent(Kind::Office, t.pixels));
    // A scene that has lost colours goes the other way even when it is small enough, as its 16
    // colours are then open to choice and can suit the band as well.
    if (codes.size() <= PackedLimit(Kind::Office) && !t.lost) {
        Report(in + ": fits as it is: " + Figures(Kind::Office, AsItIs(Kind::Office, office, t.pixels, t.palette)));
        // The colour numbers the office leaves unused take colours of the band's own.
        Bytes palette = WithBandColours(t.palette, t.pixels, band, Settings(o));
        // Counts the entries that differ from the office's own, for the message. A colour counts
        // once however many of its three bytes changed: 10 20 30 becoming 10 25 31 adds one.
        uint32_t given = 0;
        for (size_t i = 0; i + 3 <= palette.size() && i + 3 <= t.palette.size(); i += 3)
            if (!std::equal(palette.begin() + i, palette.begin() + i + 3, t.palette.begin() + i)) ++given;
        if (given > 0) Report(bandIn + ": " + std::to_string(given) + " colour numbers the office leaves unused take the band's colours");
        // Taken just before the first write. If the band fails afterwards, the office files that
        // were already replaced go back to what they were.
        Outputs outputs({apk, pal, bandApk});
        try {
            Write(apk, FileOfCodes(Kind::Office, codes));
            // Has to be on disk before PackImage runs for the band, because TakeColours reads the
            // office palette back from this path.
            Write(pal, palette);
            PackOptions forBand = o;
            forBand.officeKept = true;
            return PackImage(Kind::Band, band, bandIn, pal, bandApk, forBand);
        } catch (const Failure&) {
            // PackImage can fail after both office files are written, for instance when no band
            // picture fits. The rethrow keeps the original reason for main to print.
            outputs.PutBack();
            throw;
        }
    }
    FitOutcome officeFit, bandFit;
    std::string error;
    PairChoice choice;
    // Both pictures are fitted in one call because they share 16 colours: a palette chosen for the
    // scene alone could leave the band with poor ones.
    if (!FitOfficeAndBand(office, band, Settings(o), officeFit, bandFit, error, &choice)) Fail(in + ": " + error);
    ReportFit(in, Kind::Office, codes.size(), officeFit);
    Report(in + ": with " + bandIn + ": " + DescribeChoice(choice));
    Report(bandIn + ": in the office's colours: " + Figures(Kind::Band, bandFit.Written()));
    Report(bandIn + ": the fit's picture: " + bandFit.Written().how);
    // Both results are judged before anything is written. WriteFitted judges each again, but by
    // the time it reached the band the office files would already have been replaced.
    CheckFitted(Kind::Office, officeFit.Written(), apk, pal);
    CheckFitted(Kind::Band, bandFit.Written(), bandApk, "");
    Outputs outputs({apk, pal, bandApk});
    try {
        WriteFitted(Kind::Office, officeFit.Written(), apk, pal);
        WriteFitted(Kind::Band, bandFit.Written(), bandApk, "");
    } catch (const Failure&) {
        outputs.PutBack();
        throw;
    }
    return 0;
}

// Sorts a and b into inputs and outputs before loading, since for the band the first of them is
// the office palette, which is read.
int Pack(Kind kind, const std::string& in, const std::string& a, const std::string& b, const PackOptions& o) {
    if (kind == Kind::Band)
        DistinctFiles({in, a}, {b});
    else
        DistinctFiles({in}, {a, b});
    return PackImage(kind, LoadImage(in, kind, o.load), in, a, b, o);
}

// What the intro shows of a packed file: colour numbers of the kind's size.
Bytes DecodePicture(Kind kind, const Bytes& file, const std::string& path) {
    const KindInfo& k = Info(kind);
    if (file.size() < 4) Fail(path + " is " + std::to_string(file.size()) + " bytes, shorter than its 4-byte header");
    // Only the low 16 bits of the header count as the length: 0x00011234 gives 0x1234, or 4660
    // bytes.
    uint32_t n16 = Le32(file) & 0xFFFF;
    size_t avail = file.size() - 4;
    if (kind == Kind::Logo && avail > kLogoMaxPacked) avail = kLogoMaxPacked;  // what the intro reads
    // The smaller of what the header promises and what is there. With 500 in the header and 300
    // bytes after it, 300 are decoded and the warning names both numbers.
    size_t length = n16 < avail ? n16 : avail;
    if (n16 > avail) {
        Warn(path + ": the header gives " + std::to_string(n16) + " packed bytes, " + std::to_string(avail) +
             " are read; decoded as far as they go");
    }
    Decoded d = DecodeCodes(file.data() + 4, length, k.decoded);
    // Negative when every code lay within the data. Otherwise the offset counts from the first
    // packed byte, so 4 must be added for the place in the file; InfoPacked prints both.
    if (d.firstPastEnd >= 0)
        Warn(path + ": the code at packed byte " + std::to_string(d.firstPastEnd) + " runs past the end; decoding stops there");
    if (d.produced < k.decoded) {
        Warn(path + ": decodes to " + std::to_string(d.produced) + " bytes, fewer than the " +
             std::to_string(k.decoded) + " of " + k.what + "; the rest is colour 0");
    } else if (d.produced > k.decoded) {
        Warn(path + ": decodes to " + std::to_string(d.produced) + " bytes; the " +
             std::to_string(d.produced - k.decoded) + " after the " + std::to_string(k.decoded) + " of " + k.what +
             " are dropped");
    }
    // Fills a short picture with colour 0 and cuts a long one, so that what follows can count on
    // exactly k.decoded bytes.
    d.bytes.resize(k.decoded, 0);
    // A logo decodes to one byte per pixel and is done. The 16-colour kinds decode to bit planes,
    // which have to be gathered into one colour number per pixel.
    return kind == Kind::Logo ? d.bytes : PlanarPixels(d.bytes, k.width, k.height);
}

int Unpack(Kind kind, const std::string& apk, const std::string& pal, const std::string& out) {
    // Here both files are inputs, for the band as well, and the PNG is the one output.
    DistinctFiles({apk, pal}, {out});
    const KindInfo& k = Info(kind);
    // Read and checked before the picture, so a bad palette ends the command without any decoding
    // warnings.
    Bytes palette = ReadPalette(pal, k.colours);
    Bytes pixels = DecodePicture(kind, Read(apk), apk);
    // A palette PNG in the palette's order, so that packing it again keeps
    // every colour number.
    std::string error;
    if (!WriteIndexedPng(out, k.width, k.height, pixels, palette, k.colours, error)) Fail(error);
    return 0;
}

// Drops the directory and puts the rest in capitals: data/talviren.apk gives TALVIREN.APK. Names
// can then be compared without regard to case.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // toupper is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes above 127, hence the cast.
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name;
}

// Goes by the name and not by the contents. As BaseName gives capitals, office.pal counts as well;
// a file called just .PAL does not, since something must stand before the ending.
bool LooksLikePalette(const std::string& path) {
    std::string name = BaseName(path);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".PAL") == 0;
}

// True when the file fits what the intro reads.
bool InfoPacked(const std::string& path, const Bytes& file, const std::string& given) {
    printf("%s: packed picture\n", path.c_str());
    printf("  file size: %zu bytes\n", file.size());
    // `given` is the kind from --kind, or empty when the user named none; JudgePacked then has to
    // settle the kind from the file name or the bytes.
    PackedJudgement j = JudgePacked(BaseName(path), file, given);
    // Without a header there is no length and nothing was decoded, so the lines below would have
    // nothing to show.
    if (!j.header) {
        printf("  header: missing (the file is shorter than 4 bytes)\n  fits the intro: no\n");
        return false;
    }
    const Decoded& d = j.decoded;
    printf("  N: %u (low 16 bits: %u)\n", j.n, j.n & 0xFFFF);
    printf("  packed bytes: %zu%s\n", j.packedBytes, j.shortOfN ? " (the file holds fewer than N)" : "");
    printf("  codes: %u\n", d.codes);
    printf("  decoded bytes: %llu\n", static_cast<unsigned long long>(d.produced));
    if (d.firstPastEnd >= 0)
        printf("  first code past the end: at packed byte %lld (file offset %lld)\n",
               static_cast<long long>(d.firstPastEnd), static_cast<long long>(d.firstPastEnd + 4));
    else
        printf("  first code past the end: none\n");
    // Size and colours depend on the kind, so the report ends here when it could not be settled;
    // the reason given is the first fault.
    if (!j.kindKnown) {
        printf("  fits the intro: no (%s)\n", j.faults.front().c_str());
        return false;
    }
    const KindInfo& k = Info(j.kind);
    printf("  picture: %s, %u x %u, %u colours\n", k.what, k.width, k.height, k.colours);
    if (j.faults.empty()) {
        printf("  fits the intro: yes\n");
        return true;
    }
    printf("  fits the intro: no\n");
    for (const std::string& f : j.faults) printf("    %s\n", f.c_str());
    return false;
}

// One line by default; with `colours`, every colour on a line of its own.
bool InfoPalette(const std::string& path, const Bytes& data, bool colours) {
    PaletteJudgement j = JudgePalette(data);
    // Zero when the judgement found no usable number of colours. The loops then do nothing and the
    // output leaves out everything that is about colours.
    uint32_t n = j.colours;
    std::set<uint32_t> distinct;
    // Joins the three bytes into one number so that the set can compare whole colours: 63, 0, 1
    // becomes 0x3F0001.
    for (uint32_t c = 0; c < n; ++c) distinct.insert(uint32_t(data[3 * c]) << 16 | data[3 * c + 1] << 8 | data[3 * c + 2]);
    std::string fits = j.Fits() ? "yes" : "no (" + j.faults.front() + ")";
    std::string whose = n == 256 ? "the logo's" : "the office scene's";
    // Bytes beyond n colours are mentioned but are no fault in this text; whether the palette fits
    // is left to the judgement alone.
    std::string unread = data.size() > 3 * n ? "; the bytes after them are not read" : "";
    if (!colours) {
        if (n)
            printf("%s: palette, %zu bytes, %u colours (%s%s), %zu distinct; fits the intro: %s\n", path.c_str(),
                   data.size(), n, whose.c_str(), unread.c_str(), distinct.size(), fits.c_str());
        else
            printf("%s: palette, %zu bytes; fits the intro: %s\n", path.c_str(), data.size(), fits.c_str());
        return j.Fits();
    }
    printf("%s: palette\n", path.c_str());
    printf("  file size: %zu bytes\n", data.size());
    if (!n) {
        printf("  fits the intro: %s\n", fits.c_str());
        return false;
    }
    printf("  colours: %u (%s)%s\n", n, whose.c_str(), unread.c_str());
    for (uint32_t c = 0; c < n; ++c) {
        const uint8_t* p = &data[3 * c];
        bool dac = p[0] <= 63 && p[1] <= 63 && p[2] <= 63;
        // The numbers are printed as they stand in the file, while the #RRGGBB uses their low 6
        // bits, as Dac8 takes a DAC intensity. A byte of 70 prints as 70, is shown as the shade of
        // 6, and gets the remark at the end.
        printf("  %3u: %2u %2u %2u  #%02X%02X%02X%s\n", c, p[0], p[1], p[2], Dac8(p[0] & 63), Dac8(p[1] & 63),
               Dac8(p[2] & 63), dac ? "" : "  (a byte above 63: not a DAC intensity)");
    }
    printf("  distinct colours: %zu\n", distinct.size());
    printf("  fits the intro: %s\n", fits.c_str());
    return j.Fits();
}

// Goes through every file even after a bad one, so one run reports on all of them; a single
// unreadable or unfitting file is enough for exit code 1.
int InfoAll(const std::vector<std::string>& files, const std::string& kind, bool colours) {
    bool ok = true;
    for (const std::string& path : files) {
        Bytes data;
        std::string error;
        if (!ReadFile(path, data, error)) {
            Report(error);
            ok = false;
            continue;
        }
        // The palette or picture report is always printed; its result only feeds the exit code.
        if (!(LooksLikePalette(path) ? InfoPalette(path, data, colours) : InfoPacked(path, data, kind))) ok = false;
    }
    return ok ? 0 : kBadInput;
}

int Palette(const std::string& pal, const std::string& png, const std::string& gpl) {
    // The GIMP file is optional, and its empty name must not be compared as if it were an output.
    DistinctFiles({pal}, gpl.empty() ? std::vector<std::string>{png} : std::vector<std::string>{png, gpl});
    Bytes data = Read(pal);
    // 768 is 3 x 256. Anything shorter is taken as 16 colours, and ReadPalette then refuses what
    // is under 48 bytes.
    uint32_t colours = data.size() >= 768 ? 256 : 16;
    Bytes palette = ReadPalette(pal, colours);
    // Squares of 16 pixels, 16 to a row, colour 0 at the top left.
    RgbImage swatch;
    swatch.width = 256;
    // One row of squares for every 16 colours: 256 colours make a height of 256, 16 colours make
    // 16.
    swatch.height = colours / 16 * 16;
    swatch.rgb.resize(size_t(swatch.width) * swatch.height * 3);
    // The whole divisions find the square: pixel x 37, y 20 lies in row 1, column 2, so it gets
    // colour 1 x 16 + 2 = 18.
    for (uint32_t y = 0; y < swatch.height; ++y)
        for (uint32_t x = 0; x < swatch.width; ++x)
            for (int c = 0; c < 3; ++c)
                swatch.rgb[(size_t(y) * swatch.width + x) * 3 + c] = Dac8(palette[3 * ((y / 16) * 16 + x / 16) + c]);
    std::string error;
    if (!WritePng(png, swatch, error)) Fail(error);
    if (!gpl.empty()) {
        std::string name = BaseName(pal);
        // The ending goes from the name shown in GIMP: OFFICE.PAL becomes OFFICE.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PAL") == 0) name.resize(name.size() - 4);
        std::string text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
        for (uint32_t c = 0; c < colours; ++c) {
            char line[48];
            // GIMP palettes hold 8-bit intensities, so the 6-bit values are widened with Dac8 here
            // as in the swatch.
            snprintf(line, sizeof line, "%3u %3u %3u\tcolour %u\n", Dac8(palette[3 * c]), Dac8(palette[3 * c + 1]),
                     Dac8(palette[3 * c + 2]), c);
            text += line;
        }
        Write(gpl, Bytes(text.begin(), text.end()));
    }
    return 0;
}

// File names come from each kind's own name, such as logo.png. The first file that cannot be
// written ends the command, and those before it stay.
int Art(const std::string& dir, bool painted) {
    for (Kind k : {Kind::Logo, Kind::Office, Kind::Band}) {
        std::string error;
        if (!WritePng(dir + "/" + Info(k).name + ".png", painted ? PaintedImage(k, 1) : SampleImage(k), error))
            Fail(error);
    }
    return 0;
}

// The sample drawings packed as `pack` packs a PNG file.
int Samples(const std::string& dir) {
    // Default options: no reduction and no fitting, so a sample that had too many colours or
    // packed too large would stop the command with an error.
    PackImage(Kind::Logo, SampleImage(Kind::Logo), "the sample logo", dir + "/TALVIREN.APK", dir + "/TALVIREN.PAL", {});
    PackImage(Kind::Office, SampleImage(Kind::Office), "the sample office", dir + "/OFFICE.APK", dir + "/OFFICE.PAL", {});
    // Must follow the office: the band's colours are looked up in the OFFICE.PAL that the step
    // before has written.
    PackImage(Kind::Band, SampleImage(Kind::Band), "the sample band", dir + "/OFFICE.PAL", dir + "/KESTRANO.APK", {});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gName = CalledName(argc, argv, "picture");
    CLI::App app{"Makes, reads and looks into the intro's pictures (.APK) and palettes (.PAL).\n"
                 "Kinds: logo (320 x 200, 256 colours), office (640 x 480, 16 colours),\n"
                 "band (640 x 82, the office's 16 colours)."};
    SetUpCommandLine(app, gName, KESTRANO_VERSION);
    app.footer("Exit codes: 0 done, 1 bad input or a file that cannot be written, 2 bad usage.");

    // Shared by several subcommands under different meanings; a is an output for a logo, a palette
    // to read for a band and the swatch for `palette`. The dispatch at the end hands them on in
    // the right order.
    std::string kind, in, a, b, c, infoKind, dir;
    std::vector<std::string> files;
    PackOptions po;
    const std::vector<std::string> kinds{"logo", "office", "band"};

    CLI::App* pack = app.add_subcommand("pack", "A picture (PNG, JPEG, GIF, BMP, WebP, TIFF or SVG) to the intro's files.\n"
                                                "  pack logo|office PICTURE OUT.APK OUT.PAL\n"
                                                "  pack band PICTURE OFFICE.PAL OUT.APK");
    pack->add_option("kind", kind, "logo, office or band")->required()->check(CLI::IsMember(kinds));
    pack->add_option("in", in, "the picture, of any size (see --resize)")->required();
    pack->add_option("first", a, "OUT.APK (logo, office) or OFFICE.PAL (band)")->required();
    pack->add_option("second", b, "OUT.PAL (logo, office) or OUT.APK (band)")->required();
    pack->add_flag("--remap", po.remap,
                   "reduce the colours instead of refusing: to 256 or 16 chosen by a colour quantizer, "
                   "or for the band to the nearest of the office palette");
    // The option itself is kept so that main can ask after parsing whether it was given. Either
    // --remap or --fit satisfies it, which is checked there.
    CLI::Option* dither = pack->add_flag("--dither", po.dither,
                   "with --remap: diffuse the error (smoother, packs larger); with --fit: a dithered "
                   "picture only, or an error saying why none fits");
    pack->add_flag("--fit", po.fit,
                   "when the drawing does not fit as it is (too many colours, or more packed bytes than the "
                   "intro reads: 8751 for the logo, 64996 otherwise), write the best-looking picture that "
                   "fits: colours chosen by the quantizer (the office 16 down to 2), each strip of rows the best "
                   "of runs and literals chosen for the byte limit, wider pixels, error diffusion and ordered "
                   "dithering.  Reports on standard error the packed bytes, the colours shown, PSNR, the PSNR "
                   "to the eye (after the eye's blur) and SSIM, beside the simple way's (fewer colours, wider "
                   "pixels, dithered or not).  A drawing whose own colours fit is packed as without --fit");
    std::string resizeName = "cover", borderName;
    pack->add_option("--resize", resizeName,
                     "how a picture of another size becomes the kind's: cover (scaled to fill it, the part cut "
                     "away chosen where the picture's interest is), contain (scaled to fit inside it, bordered) or "
                     "exact (refused).  The logo's pixels show 1.2 times taller than wide, so a picture is scaled "
                     "to 320 x 240 square pixels and squeezed to its 200 rows.  A drawing whose size divides the "
                     "kind's by a whole factor (160 x 100 or 160 x 120 for the logo, 320 x 240 for the office "
                     "scene) is enlarged by whole pixels")
        ->check(CLI::IsMember({"cover", "contain", "exact"}))
        ->default_str("cover");
    pack->add_option("--border", borderName, "with --resize contain: the border's colour as #RRGGBB (default black)")
        ->type_name("#RRGGBB");
    std::vector<std::string> bandFiles;
    pack->add_option("--band", bandFiles,
                     "with pack office --fit: BAND.PNG BAND.APK, the title band fitted too, the 16 colours "
                     "chosen for both (the band covers rows 372 to 453 of the final screen)")
        ->expected(2)
        ->type_name("BAND.PNG BAND.APK");

    CLI::App* unpack = app.add_subcommand("unpack", "The intro's files back to a PNG picture.\n"
                                                    "  unpack logo|office IN.APK IN.PAL OUT.PNG\n"
                                                    "  unpack band IN.APK OFFICE.PAL OUT.PNG");
    unpack->add_option("kind", kind, "logo, office or band")->required()->check(CLI::IsMember(kinds));
    unpack->add_option("apk", in, "the packed picture")->required();
    unpack->add_option("pal", a, "its palette (the office's for the band)")->required();
    unpack->add_option("out", b, "the PNG file to write")->required();

    CLI::App* info = app.add_subcommand("info", "What packed pictures and palettes hold, and whether the intro reads them.\n"
                                                "A palette (a file named *.PAL) in one line, every colour with "
                                                "--colours.\nExit code 1 when one does not fit.");
    info->add_option("files", files, "APK and PAL files")->required();
    bool infoColours = false;
    info->add_flag("--colours", infoColours, "list every colour of a palette: its number, DAC intensities and #RRGGBB");
    info->add_option("--kind", infoKind, "the kind of the packed files (default: by name, or by the bytes they decode to)")
        ->check(CLI::IsMember(kinds));

    CLI::App* palette = app.add_subcommand("palette", "A palette as a PNG swatch (for convert -remap) and a GIMP palette.\n"
                                                      "  palette IN.PAL OUT.PNG [OUT.gpl]");
    palette->add_option("pal", in, "the palette file")->required();
    palette->add_option("png", a, "the swatch: squares of 16 pixels, 16 to a row")->required();
    palette->add_option("gpl", b, "a GIMP palette file");

    CLI::App* art = app.add_subcommand("art", "The sample drawings as PNG files: DIR/logo.png, office.png, band.png.");
    art->add_option("dir", dir, "an existing directory")->required();
    bool painted = false;
    art->add_flag("--painted", painted,
                  "drawings like painted art instead (gradients, soft shapes, grain), to try pack --fit on: "
                  "too many colours as they are, and the logo and office scene too many packed bytes");
    CLI::App* samples = app.add_subcommand("samples", "The five sample DATA files, packed, into DIR.");
    samples->add_option("dir", dir, "an existing directory")->required();
    ShowRequest showRequest;
    CLI::App* show = AddShowCommand(app, showRequest);

    // The earlier command forms: picture logo|office|band IN.PNG X Y.
    std::map<std::string, CLI::App*> legacy;
    for (const std::string& k : kinds) {
        CLI::App* l = app.add_subcommand(k, "same as pack " + k);
        // An empty group name keeps these commands out of the help text; they still parse.
        l->group("");
        l->add_option("in", in)->required();
        l->add_option("first", a)->required();
        l->add_option("second", b)->required();
        legacy[k] = l;
    }

    AddHelpAll(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, the version or the error. Asking for help is no failure and yields
        // 0; CLI11's own error numbers are all turned into exit code 2.
        int code = app.exit(e);
        return code == 0 ? 0 : kBadUsage;
    }
    try {
        Kind k = Kind::Logo;
        if (*pack) {
            // The result needs no check, as IsMember has already limited the name to the three
            // kinds.
            KindByName(kind, k);
            if (*dither && !po.remap && !po.fit) throw Usage{"--dither requires --remap or --fit"};
            ResizeByName(resizeName, po.load.resize);
            if (!borderName.empty()) {
                if (po.load.resize != Resize::Contain) throw Usage{"--border goes with --resize contain"};
                if (!ColourByName(borderName, po.load.border))
                    throw Usage{"--border " + borderName + ": a colour is given as #RRGGBB, e.g. #000080"};
            }
            // Either empty or exactly two names, because the option expects 2; the indices below
            // rely on that.
            if (!bandFiles.empty()) {
                if (k != Kind::Office || !po.fit) throw Usage{"--band goes with pack office --fit"};
                return PackOfficeAndBand(in, a, b, bandFiles[0], bandFiles[1], po);
            }
            return Pack(k, in, a, b, po);
        }
        for (auto& [name, l] : legacy) {
            if (*l) {
                KindByName(name, k);
                // Default options, since these forms define no flags: the picture is packed as it
                // is or refused.
                return Pack(k, in, a, b, PackOptions{});
            }
        }
        if (*unpack) {
            KindByName(kind, k);
            return Unpack(k, in, a, b);
        }
        if (*info) return InfoAll(files, infoKind, infoColours);
        if (*palette) return Palette(in, a, b);
        if (*art) return Art(dir, painted);
        if (*samples) return Samples(dir);
        if (*show) return RunShow(showRequest, gName);
    } catch (const Failure& f) {
        Report(f.text);
        return kBadInput;
    } catch (const Usage& u) {
        Report(u.text);
        return kBadUsage;
    }
    // Reached only when none of the commands above was on the command line.
    Report("a command is required: pack, unpack, info or palette (" + gName + " --help)");
    return kBadUsage;
}
