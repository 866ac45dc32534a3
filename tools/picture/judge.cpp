/*
 * Weighs a packed picture or a palette file against what the intro needs and words each
 * shortcoming as a fault. A packed file passes through its header, then DecodeCodes over the bytes
 * its count covers, then the choice of a kind, and last the checks of that kind. Without a header
 * or a kind the judgement returns early with that one fault, since the later checks would have
 * nothing to measure against. JudgeIntroFile chooses between the two judgements by the table's
 * palette flag.
 */
#include "tools/picture/judge.h"

namespace {

// Reads b[0] to b[3] unchecked, so the caller must have tested the size. The bytes 2F 22 00 00
// give 0x222F, which is 8751.
uint32_t Le32(const Bytes& b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

std::string N(uint64_t v) { return std::to_string(v); }

}  // namespace

const IntroFile kIntroFile[kIntroFiles] = {
    {"TALVIREN.APK", "the logo's picture", false, Kind::Logo},
    {"TALVIREN.PAL", "the logo's palette", true, Kind::Logo},
    {"OFFICE.APK", "the office scene's picture", false, Kind::Office},
    {"OFFICE.PAL", "the office scene's palette", true, Kind::Office},
    {"KESTRANO.APK", "the title band's picture", false, Kind::Band},
};

PackedJudgement JudgePacked(const std::string& fileName, const Bytes& file, const std::string& givenKind) {
    PackedJudgement j;
    j.fileSize = file.size();
    if (file.size() < 4) {
        j.faults.push_back("the file is shorter than the 4 bytes of its header");
        return j;
    }
    j.header = true;
    j.n = Le32(file);
    uint32_t n16 = j.n & 0xFFFF;
    size_t avail = file.size() - 4;
    // A count of 200 in a 104-byte file leaves 100 bytes to decode and sets shortOfN. Decoding
    // still goes on, so the size reached can name the kind.
    j.packedBytes = n16 < avail ? n16 : avail;
    j.shortOfN = n16 > avail;
    j.decoded = DecodeCodes(file.data() + 4, j.packedBytes, 0);

    if (!givenKind.empty()) {
        j.kindKnown = KindByName(givenKind, j.kind);
    } else if (fileName == "TALVIREN.APK") {
        j.kindKnown = true, j.kind = Kind::Logo;
    } else if (fileName == "OFFICE.APK") {
        j.kindKnown = true, j.kind = Kind::Office;
    } else if (fileName == "KESTRANO.APK") {
        j.kindKnown = true, j.kind = Kind::Band;
    } else {
        // The three decoded sizes differ, so at most one kind matches and the order of trial does
        // not matter.
        for (Kind k : {Kind::Logo, Kind::Office, Kind::Band})
            if (j.decoded.produced == Info(k).decoded) {
                j.kindKnown = true, j.kind = k;
                break;
            }
    }
    if (!j.kindKnown) {
        j.faults.push_back("its " + N(j.decoded.produced) +
                           " decoded bytes are none of the logo's 64000, the office scene's 153600 or the "
                           "title band's 26240");
        return j;
    }
    const KindInfo& k = Info(j.kind);
    if (j.kind == Kind::Logo) {
        // The logo is held to the low 16 bits of the count, while the other kinds are held to the
        // whole of it. Bytes beyond 8755 are no fault here; the other kinds need the exact file
        // size.
        if (n16 > kLogoMaxPacked)
            j.faults.push_back("N gives " + N(n16) + " packed bytes, " + N(n16 - kLogoMaxPacked) +
                               " more than the 8751 the logo may hold");
        if (file.size() < kLogoFileBytes)
            j.faults.push_back("the file is " + N(file.size()) + " bytes, " + N(kLogoFileBytes - file.size()) +
                               " short of the 8755 the intro reads");
    } else {
        if (n16 != j.n) j.faults.push_back("N is above 65535: the intro reads 4 + N bytes");
        if (j.n > kMaxPacked)
            j.faults.push_back("N is " + N(j.n) + ", " + N(uint64_t(j.n) - kMaxPacked) +
                               " more than the 64996 the working buffer holds");
        // The sum is made in 64 bits, so a count near the top of 32 bits cannot wrap round to a
        // small file size.
        if (file.size() != 4 + uint64_t(j.n))
            j.faults.push_back("the header gives a file of " + N(4 + uint64_t(j.n)) + " bytes; it is " +
                               N(file.size()));
    }
    if (j.shortOfN) j.faults.push_back("the codes run past the end of the file");
    if (j.decoded.firstPastEnd >= 0) j.faults.push_back("a code runs past the packed bytes");
    if (j.decoded.produced != k.decoded)
        j.faults.push_back("it decodes to " + N(j.decoded.produced) + " bytes, not the " + N(k.decoded) + " of " +
                           k.what);
    return j;
}

PaletteJudgement JudgePalette(const Bytes& data, uint32_t wantColours) {
    PaletteJudgement j;
    uint32_t need = wantColours ? 3 * wantColours : 48;
    if (data.size() < need) {
        j.faults.push_back(wantColours == 256 ? "shorter than the 768 bytes of a 256-colour palette"
                                              : "shorter than the 48 bytes of a 16-colour palette");
        return j;
    }
    // With no size asked for, 100 bytes give 16 colours and 768 give 256.
    j.colours = wantColours ? wantColours : data.size() >= 768 ? 256 : 16;
    for (uint32_t c = 0; c < j.colours; ++c) {
        const uint8_t* p = &data[3 * c];
        if (p[0] > 63 || p[1] > 63 || p[2] > 63) {
            j.faults.push_back("colour " + N(c) + " has a byte above 63: not a DAC intensity");
            break;
        }
    }
    return j;
}

std::vector<std::string> JudgeIntroFile(int index, const Bytes& data) {
    const IntroFile& f = kIntroFile[index];
    if (f.palette) return JudgePalette(data, Info(f.kind).colours).faults;
    return JudgePacked(f.name, data).faults;
}
