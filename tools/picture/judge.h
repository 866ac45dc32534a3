// Whether the intro can show a packed picture or a palette file: the one
// judgement behind `picture info` and the floppy tools' warnings.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/picture/pack.h"

// A packed picture file as the intro reads it.
struct PackedJudgement {
    size_t fileSize = 0;
    bool header = false;     // the file holds the 4-byte count
    uint32_t n = 0;          // the count as stored
    size_t packedBytes = 0;  // the packed bytes decoded: the count's low 16 bits, at most what the file holds
    bool shortOfN = false;   // the file holds fewer bytes than the count's low 16 bits
    Decoded decoded;         // the codes carried out (bytes not kept)
    bool kindKnown = false;
    Kind kind = Kind::Logo;
    std::vector<std::string> faults;  // empty when the intro shows it
    bool Fits() const { return header && kindKnown && faults.empty(); }
};

// `fileName` is the file's DOS name (TALVIREN.APK, OFFICE.APK, KESTRANO.APK
// tell the kind); `givenKind` ("logo", "office", "band") overrides it; with
// neither, the kind is the one whose size the codes decode to.
PackedJudgement JudgePacked(const std::string& fileName, const Bytes& file, const std::string& givenKind = "");

// A palette file: 768 bytes and more give the logo's 256 colours, 48 and
// more the office scene's 16.  `wantColours` (256 or 16) asks for a palette
// of that many; 0 takes what the size gives.
struct PaletteJudgement {
    uint32_t colours = 0;  // 256, 16, or 0 when the file is too short
    std::vector<std::string> faults;
    bool Fits() const { return colours && faults.empty(); }
};
PaletteJudgement JudgePalette(const Bytes& data, uint32_t wantColours = 0);

// The intro's five files in DATA: the name, what it is and the kind of file.
struct IntroFile {
    const char* name;  // "TALVIREN.APK"
    const char* what;  // "the logo's picture"
    bool palette;
    Kind kind;         // the picture's kind, or the kind whose colours the palette holds
};
constexpr int kIntroFiles = 5;
extern const IntroFile kIntroFile[kIntroFiles];
// The judgement of one of them (by its index in kIntroFile).
std::vector<std::string> JudgeIntroFile(int index, const Bytes& data);
