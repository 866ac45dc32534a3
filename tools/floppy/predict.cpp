// What INSTALL will do with a floppy, worked out from what the floppy holds
// the way INSTALL goes through it: the plain files of the root in search
// order, then those of DATA, each opened for reading and writing and read
// whole, a dot each; any file it cannot copy, a root without a plain file, a
// missing or empty DATA end it with its usage text.
#include <stdio.h>

#include "dos/host/fat_image.h"
#include "dos/host/host_start.h"
#include "install/copy_pass.h"
#include "install/install.h"
#include "tools/floppy/floppy.h"
#include "tools/picture/judge.h"

namespace {

// "hidden", "system", or "hidden and system".
std::string Marks(const FloppyEntry& e) {
    // Empty when neither bit is set; the second test looks at what the first left, to choose
    // between "system" and " and system".
    std::string marks;
    if (e.attributes & kAttrHidden) marks = "hidden";
    if (e.attributes & kAttrSystem) marks += marks.empty() ? "system" : " and system";
    return marks;
}

// The folder test comes first, so a hidden folder is reported as a folder and its marks go unsaid.
std::string Why(const FloppyEntry& e, bool inData) {
    if (e.Directory())
        return inData ? "a folder inside DATA: INSTALL copies the plain files of the root and of DATA only"
                      : "a folder: INSTALL copies the plain files of the root and of DATA only";
    return Marks(e) + ": INSTALL copies plain files only";
}

// Compares names exactly, case included, and gives the first match in search order. The pointer
// leads into the caller's vector and holds only while that vector is unchanged.
const FloppyEntry* Find(const std::vector<FloppyEntry>& entries, const char* name) {
    for (const FloppyEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

const char* PcName(Pc pc) {
    switch (pc) {
        case Pc::kDosBox: return "DOSBox 0.74";
        case Pc::kDosBoxX: return "DOSBox-X";
        default: return "a DOS kernel";
    }
}

namespace {

// How each PC reads a floppy, as seen here on hand-made floppies.
FatRules RulesOf(Pc pc) {
    // The rules build up in steps: a DOS kernel keeps the defaults, both DOSBoxes share the next
    // two, DOSBox-X adds one and returns, and what follows is for DOSBox 0.74 alone.
    FatRules r;
    if (pc == Pc::kDos) return r;
    r.openIgnoresCase = true;
    r.blanksDropped = true;
    if (pc == Pc::kDosBoxX) {
        r.searchYieldsMarked = true;
        return r;
    }
    r.markedFolderEmpty = true;
    r.noClusterReadsZeros = true;
    r.keeps05 = true;
    r.highBytesRefused = true;
    r.freeClusterReadsOn = true;
    r.fullRootHidesFolders = true;
    return r;
}

// Opens a found file as INSTALL opens it and reads it whole: "" when it
// can be copied, else why not.  The intro's files keep their bytes.
std::string ReadWhole(const std::string& name, int64_t& size, bool keep, Bytes& bytes) {
    // 65535 is the most a uint16_t count can tell, so a full piece and a short one stay distinct.
    // Being static, the buffer is shared by all calls.
    static uint8_t piece[65535];
    FileHandle f;
    BindFile(f, name.c_str());
    OpenExisting(f, 1);
    // Tested before any size or read, since a device has no length to compare with; size keeps the
    // caller's value on this way out.
    if (IsDevice(f)) {
        CloseFile(f);
        TakeIoError();
        return "DOS opens it as a device, not a file";
    }
    int32_t have = FileSize(f);
    uint64_t total = 0;
    for (;;) {
        uint16_t n = ReadUpTo(f, FarPtr{piece}, sizeof piece);
        // The cap is tested before the append, so what is kept can pass 16 MB by less than one
        // piece. Counting goes on past it, so total still covers the whole file.
        if (keep && bytes.size() < (16u << 20)) bytes.insert(bytes.end(), piece, piece + n);
        total += n;
        // A short piece ends the file: 70000 bytes come as 65535 and 4465, while exactly 65535
        // bytes take a second read that gives 0.
        if (n < sizeof piece) break;
    }
    CloseFile(f);
    // Asked once, after the close, so one code answers for the open, the reads and the close
    // together.
    uint16_t code = TakeIoError();
    // Set before the code is judged, so the caller's size changes even when a reason is returned
    // below.
    size = have;
    if (code == 5)
        return "access denied (5): INSTALL opens its files for reading and writing, which DOS refuses for a "
               "read-only file";
    if (code == 2) return "file not found (2): DOS cannot open it by the name its search gives";
    if (code != 0) return std::string("it cannot be read: ") + DosErrorText(code) + " (" + std::to_string(code) + ")";
    // Catches a file that ends early without an error code, such as one whose entry gives more
    // bytes than could be read.
    if (total != uint64_t(have))
        return "it cannot be read whole: " + std::to_string(total) + " of its " + std::to_string(have) + " bytes";
    return "";
}

}  // namespace

namespace {

// INSTALL's pass with a prediction for its action: each file is opened and
// read whole as INSTALL's copy reads it, and a stop is noted with its reason.
// There is no destination: nothing is written.
struct PredictCopy {
    Prediction& p;
    const FloppyListing& l;
    Pc pc;
    bool first;  // the root's pass
    bool keepContents;
    std::string prefix;  // "" or "DATA\\"
    const SearchRecord& search;
    std::vector<std::pair<std::string, Bytes>>& introBytes;
    bool found = false;  // the first search found a file
    int64_t size = 0;    // of the file last copied
    Bytes bytes{};
    std::string why{};  // why the file last tried cannot be copied

    const char* Step() const { return first ? "the first pass" : "the second pass"; }
    std::string Shown() const { return prefix + search.name; }

    bool Join(char* dst, const char* tail) {
        if (TextJoin(dst, tail)) return true;
        Note(std::string("the path ") + dst + tail + " is longer than INSTALL's 255 characters");
        return false;
    }
    bool Same(const char*, const char*) { return false; }
    void Announce() {
        found = true;
        if (first) p.announced = true;
    }
    bool Copy(const char* from, const char*) {
        size = search.size;
        bytes.clear();
        why = ReadWhole(from, size, !first || keepContents, bytes);
        return why.empty();
    }
    void Dot() {
        p.copies.push_back(Shown());
        p.sizes.push_back(size);
        p.bytes += uint64_t(size);
        if (keepContents) p.contents.push_back(bytes);
        if (!first) introBytes.emplace_back(UpperAscii(search.name), std::move(bytes));
    }
    void Stop(PassStop stop, const char*) {
        switch (stop) {
            case PassStop::kDevice:
                return Note(Shown() + " is a DOS device name: opening it reaches the device, not the file");
            case PassStop::kLoop:
                return Note("the search gives " + Shown() + " again: the directory's chain of clusters loops back");
            case PassStop::kCopy: return Note("it cannot copy " + Shown() + ": " + why);
            case PassStop::kSame: return Note("the source is the destination");
            case PassStop::kFind: break;
        }
        if (SearchStatus == 0)
            Note("the search gives \"" + Shown() + "\", which is no DOS 8.3 name INSTALL takes");
        else if (found)
            Note(std::string("the directory cannot be read on: ") + DosErrorText(SearchStatus));
        else
            Note(NothingFound());
    }
    void Note(const std::string& reason) {
        p.stopStep = Step();
        p.stopReason = reason;
    }
    // Why a pass finds no plain file at all.
    std::string NothingFound() const {
        const FloppyEntry* dataEntry = Find(l.root, "DATA");
        if (first) return "the root holds no plain file";
        if (!l.haveData) return dataEntry ? "DATA is a plain file, not a folder" : "the floppy has no DATA folder";
        if (pc == Pc::kDosBox && l.image && dataEntry && (dataEntry->attributes & (kAttrHidden | kAttrSystem)))
            return "DATA is a hidden or system folder, inside which DOSBox 0.74 finds no file";
        if (pc == Pc::kDosBox && l.rootFull)
            return "every entry of the root is in use, and DOSBox 0.74 then finds no folder in it";
        return "DATA holds no plain file";
    }
};

// What stays on the floppy, and what the user will miss.
void NoteWhatStays(const FloppyListing& l, Prediction& p) {
    for (const FloppyEntry& e : l.root)
        if (!e.Plain() && !(e.Directory() && e.name == "DATA")) p.leftOut.push_back(e.name + ": " + Why(e, false));
    for (const FloppyEntry& e : l.data)
        if (!e.Plain()) p.leftOut.push_back("DATA\\" + e.name + ": " + Why(e, true));

    if (!Find(l.root, "INSTALL.COM"))
        p.warnings.push_back("there is no INSTALL.COM in the root: the user has no INSTALL to run");
    const FloppyEntry* intro = Find(l.root, "INTRO.COM");
    if (!intro || !intro->Plain())
        p.warnings.push_back("INTRO.COM is not among the files INSTALL copies: the installed product has no show");
    const FloppyEntry* save = Find(l.root, "SAVE");
    if (save && save->Plain())
        p.warnings.push_back("the root holds a plain file SAVE: INSTALL copies it, and then finds it where it would "
                             "make the SAVE folder, so the destination gets no SAVE folder");
}

// DOSBox 0.74 mounts an image as a floppy only in a size it knows (its
// geometry comes from the size, counted in whole KB): else A: holds no disk,
// and INSTALL finds none.
bool Mounts(const FloppyListing& l, Pc pc) {
    uint64_t kb = l.imageBytes / 1024;
    return !(l.image && pc == Pc::kDosBox) || kb == 160 || kb == 180 || kb == 320 || kb == 360 || kb == 720 ||
           kb == 1200 || kb == 1440 || kb == 2880;
}

// INSTALL's two passes, on this PC's reading of drive A:.  The DATA files
// copied, by name, for the intro's judgement.
void RunPasses(const FloppyListing& l, Pc pc, bool keepContents, Prediction& p,
               std::vector<std::pair<std::string, Bytes>>& introBytes) {
    MapFloppy(l);
    if (!Mounts(l, pc)) {
        p.stopStep = "the start";
        p.stopReason = "DOSBox 0.74 mounts no floppy image of " + std::to_string(l.imageBytes) +
                       " bytes (it takes images of 160, 180, 320, 360, 720, 1200, 1440 and 2880 KB), so there "
                       "is no disk in A: or B:";
        return;
    }
    SetImageRules(l.image ? RulesOf(pc) : FatRules{});
    HostDosReset();
    SearchRecord search;
    RepeatCheck repeat;
    PredictCopy root{p, l, pc, true, keepContents, "", search, introBytes};
    PredictCopy data{p, l, pc, false, keepContents, "DATA\\", search, introBytes};
    if (RunCopyPass("A:\\", "", true, root, search, repeat) && RunCopyPass("A:\\DATA\\", "", true, data, search, repeat))
        p.finishes = Find(l.root, "INSTALL.COM") != nullptr;
    TakeIoError();
    SetImageRules(FatRules{});
}

// The intro's five files as INSTALL leaves them in the destination's DATA.
void JudgePictures(const FloppyListing& l, const std::vector<std::pair<std::string, Bytes>>& introBytes,
                   Prediction& p) {
    p.picturesShow = true;
    for (int i = 0; i < kIntroFiles; ++i) {
        const IntroFile& f = kIntroFile[i];
        const FloppyEntry* e = nullptr;
        for (const FloppyEntry& x : l.data)
            if (UpperAscii(x.name) == f.name && !e) e = &x;
        const Bytes* copied = nullptr;
        for (const auto& c : introBytes)
            if (c.first == f.name && !copied) copied = &c.second;
        std::string line = std::string(f.name) + " (" + f.what + "): ";
        std::string fault;
        bool absent = true;  // not in the destination's DATA after the install
        if (copied) {
            absent = false;
            std::vector<std::string> faults = JudgeIntroFile(i, *copied);
            if (!faults.empty()) fault = faults.front();
        } else if (!e)
            fault = "missing";
        else if (!e->Plain())
            fault = "not copied (" + (e->Directory() ? std::string("a folder") : Marks(*e)) + ")";
        else
            fault = "not copied (INSTALL stops before it, or cannot read it)";
        if (fault.empty()) {
            line += "shows";
        } else {
            p.picturesShow = false;
            line += fault + "; ";
            line += f.kind == Kind::Band && absent ? "the intro stops with a runtime error before the title band"
                                                   : std::string("the intro does not show ") + Info(f.kind).what;
        }
        p.pictures.push_back(line);
    }
}

}  // namespace

Prediction PredictInstall(const FloppyListing& l, Pc pc, bool keepContents) {
    Prediction p;
    NoteWhatStays(l, p);
    std::vector<std::pair<std::string, Bytes>> introBytes;
    RunPasses(l, pc, keepContents, p, introBytes);
    JudgePictures(l, introBytes, p);
    return p;
}

// Builds the text from p and l alone, without touching the drive, so p must come from this same
// listing. Empty sections are left out, except that a floppy with no copies says "nothing".
std::string DescribePrediction(const std::string& what, const FloppyListing& l, const Prediction& p) {
    std::string s = what + ": " + l.description + "\n";
    s += "\nINSTALL copies, in this order:\n";
    if (p.copies.empty()) s += "  nothing\n";
    for (size_t n = 0; n < p.copies.size(); ++n) {
        // Ample for a row: the passes admit only 8.3 names, so the longest shown is "DATA\" and 12
        // characters, 17 in a column of 18.
        char line[96];
        snprintf(line, sizeof line, "  %3zu  %-18s %9lld bytes\n", n + 1, p.copies[n].c_str(),
                 static_cast<long long>(p.sizes[n]));
        s += line;
    }
    if (!p.leftOut.empty()) {
        s += "\nLeft on the floppy:\n";
        for (const std::string& x : p.leftOut) s += "  " + x + "\n";
    }
    if (!l.notes.empty()) {
        s += "\nIn the floppy's directories:\n";
        for (const std::string& x : l.notes) s += "  " + x + "\n";
    }
    s += "\nThe intro's pictures:\n";
    for (const std::string& x : p.pictures) s += "  " + x + "\n";
    if (!p.warnings.empty()) {
        s += "\nWarnings:\n";
        for (const std::string& x : p.warnings) s += "  " + x + "\n";
    }
    s += "\n";
    std::string dots = std::to_string(p.copies.size()) + (p.copies.size() == 1 ? " dot" : " dots");
    if (p.finishes) {
        s += "INSTALL would finish: \"Installing : \" and " + dots + ", then it makes SAVE.\n";
        s += "The destination needs " + std::to_string(p.bytes) + " bytes for " + std::to_string(p.copies.size()) +
             " files, and room for the folders DATA and SAVE.\n";
        s += "INSTALL still stops with its usage text when the destination cannot be made or fills up.\n";
    } else if (p.stopReason.empty()) {
        // Both passes ended well, as each way a pass fails fills stopReason; what remains is the
        // missing INSTALL.COM.
        s += "INSTALL would copy " + dots + ", but there is no INSTALL.COM on the floppy to run.\n";
    } else {
        s += "INSTALL would stop at " + p.stopStep + " with its usage text: " + p.stopReason + ".\n";
        // The dots count finished copies only: a stop at the third file prints "2 dots".
        s += p.announced ? "It prints \"Installing : \" and " + dots + " first.\n"
                         : "It prints no \"Installing : \" line, only the usage text.\n";
    }
    return s;
}

namespace {

// What one PC's INSTALL does, in a line: "finishes (8 dots)" or "stops at the
// second pass after 3 dots: ...".
std::string Outcome(const Prediction& p) {
    std::string dots = std::to_string(p.copies.size()) + (p.copies.size() == 1 ? " dot" : " dots");
    if (p.finishes) return "finishes (" + dots + ")";
    if (p.stopReason.empty()) return "would copy " + dots + ", but there is no INSTALL.COM to run";
    return "stops at " + p.stopStep + " after " + dots + ": " + p.stopReason;
}

bool SameOutcome(const Prediction& a, const Prediction& b) {
    return a.finishes == b.finishes && a.copies == b.copies && a.stopReason == b.stopReason;
}

}  // namespace


void JudgeFloppy(const std::string& what, const FloppyListing& listing, Pc pc, bool keep, CheckVerdict& v) {
    // The host programs read a floppy as a DOS kernel does; DOSBox 0.74 and
    // DOSBox-X read some floppies otherwise (an image's raw names, marked
    // folders, entries without clusters).  Each is predicted; the report
    // follows the PC asked for, a DOS kernel by default.
    const Pc pcs[] = {Pc::kDos, Pc::kDosBox, Pc::kDosBoxX};
    v.chosen = pc == Pc::kDosBox ? 1 : pc == Pc::kDosBoxX ? 2 : 0;
    // A folder is read alike on every PC: one prediction serves all three.
    for (int i = 0; i < 3; ++i) {
        bool keepThis = keep && (i == v.chosen || !listing.image);
        v.each[i] = listing.image || i == 0 ? PredictInstall(listing, pcs[i], keepThis) : v.each[0];
    }
    const Prediction& p = v.Chosen();
    v.allFinish = true;
    for (const Prediction& x : v.each) v.allFinish &= x.finishes;
    v.report = DescribePrediction(what, listing, p);
    std::string differ;
    for (int i = 0; i < 3; ++i)
        if (i != v.chosen && !SameOutcome(v.each[i], p))
            differ += std::string("  on ") + PcName(pcs[i]) + ", INSTALL " + Outcome(v.each[i]) + "\n";
    if (!differ.empty())
        v.report += std::string("\nThe PCs read this floppy differently (the report above is for ") +
                    PcName(pcs[v.chosen]) + ", which the host programs follow):\n" + differ;
}
