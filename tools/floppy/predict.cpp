// What INSTALL will do with a floppy, worked out from what the floppy holds
// the way INSTALL goes through it: the plain files of the root in search
// order, then those of DATA, each opened for reading and writing and read
// whole, a dot each; any file it cannot copy, a root without a plain file, a
// missing or empty DATA end it with its usage text.
#include <stdio.h>

#include "dos/host/fat_image.h"
#include "dos/host/host_start.h"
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

// Works in three steps: what the listing alone tells (files left out, warnings), then the two
// passes, which really search and read drive A: under the chosen PC's rules, then a verdict on
// each intro file from the bytes the second pass kept. It changes the mapped drive and the image
// rules, both global to the host DOS layer.
Prediction PredictInstall(const FloppyListing& l, Pc pc, bool keepContents) {
    Prediction p;
    for (const FloppyEntry& e : l.root)
        if (!e.Plain() && !(e.Directory() && e.name == "DATA")) p.leftOut.push_back(e.name + ": " + Why(e, false));
    for (const FloppyEntry& e : l.data)
        if (!e.Plain()) p.leftOut.push_back("DATA\\" + e.name + ": " + Why(e, true));

    // A missing INSTALL.COM is only a warning here; the passes still run, and the pointer is asked
    // again when finishes is set.
    const FloppyEntry* install = Find(l.root, "INSTALL.COM");
    if (!install) p.warnings.push_back("there is no INSTALL.COM in the root: the user has no INSTALL to run");
    const FloppyEntry* intro = Find(l.root, "INTRO.COM");
    if (!intro || !intro->Plain())
        p.warnings.push_back("INTRO.COM is not among the files INSTALL copies: the installed product has no show");
    const FloppyEntry* save = Find(l.root, "SAVE");
    if (save && save->Plain())
        p.warnings.push_back("the root holds a plain file SAVE: INSTALL copies it, and then finds it where it would "
                             "make the SAVE folder, so the destination gets no SAVE folder");

    // The two passes, as INSTALL makes them, on this PC's reading of drive A:.
    MapFloppy(l);
    // Set before the passes search or open anything, as the rules shape both. A host folder has no
    // image quirks, so it is read by the default rules whatever the PC.
    SetImageRules(l.image ? RulesOf(pc) : FatRules{});
    HostDosReset();
    // Filled by the second pass only, as the intro's files are looked for in DATA.
    std::vector<std::pair<std::string, Bytes>> introBytes;
    // One pass over one directory: true when the search ran to its end, false with stopStep and
    // stopReason set. The copies made before a stop stay in p.
    auto pass = [&](const std::string& source, const std::string& prefix, bool first) {
        const char* step = first ? "the first pass" : "the second pass";
        SearchRecord r;
        RepeatCheck repeat;
        StartRepeatCheck(repeat);
        FindFirst((source + "*.*").c_str(), kAttrArchive, r);
        // Nothing found at all. The reasons go from the general to the particular, and the DOSBox
        // 0.74 ones must come before the last, which would otherwise blame an empty DATA for files
        // that PC merely cannot see.
        if (SearchStatus != 0) {
            p.stopStep = step;
            const FloppyEntry* dataEntry = Find(l.root, "DATA");
            if (first) p.stopReason = "the root holds no plain file";
            else if (!l.haveData)
                p.stopReason = dataEntry ? "DATA is a plain file, not a folder" : "the floppy has no DATA folder";
            else if (pc == Pc::kDosBox && l.image && dataEntry && (dataEntry->attributes & (kAttrHidden | kAttrSystem)))
                p.stopReason = "DATA is a hidden or system folder, inside which DOSBox 0.74 finds no file";
            else if (pc == Pc::kDosBox && l.rootFull)
                p.stopReason = "every entry of the root is in use, and DOSBox 0.74 then finds no folder in it";
            else
                p.stopReason = "DATA holds no plain file";
            return false;
        }
        // Set once the root yields a first file, before it is read, so a failure on that very file
        // still counts as announced, with 0 dots.
        if (first) p.announced = true;
        do {
            std::string name = r.name;
            std::string shown = prefix + name;
            auto stop = [&](const std::string& why) {
                p.stopStep = step;
                p.stopReason = why;
                return false;
            };
            // The name is judged before the file is opened: a device name or a repeated one must
            // not reach ReadWhole, or a looping directory would be copied again and again.
            if (!IsShortName(r.name)) return stop("the search gives \"" + shown + "\", which is no DOS 8.3 name INSTALL takes");
            if (IsDeviceName(r.name))
                return stop(shown + " is a DOS device name: opening it reaches the device, not the file");
            if (FoundAgain(repeat, r.name))
                return stop("the search gives " + shown + " again: the directory's chain of clusters loops back");
            int64_t size = r.size;
            Bytes bytes;
            // DATA's bytes are needed for judging the pictures; the root's are kept only when the
            // caller wants the contents.
            bool keep = !first || keepContents;
            std::string why = ReadWhole(source + name, size, keep, bytes);
            if (!why.empty()) return stop("it cannot copy " + shown + ": " + why);
            // copies and sizes grow together, and contents too when asked for, so one index serves
            // them all.
            p.copies.push_back(shown);
            p.sizes.push_back(size);
            p.bytes += uint64_t(size);
            if (keepContents) p.contents.push_back(bytes);
            // The move empties bytes, so it must follow the copy into contents. The upper-case key
            // lets a name found in lower case match the intro's own names.
            if (!first) introBytes.emplace_back(UpperAscii(name), std::move(bytes));
            FindNext(r);
        } while (SearchStatus == 0);
        // 18 is DOS's "no more files", the normal end; any other code means the directory broke
        // off midway.
        if (SearchStatus != 18) {
            p.stopStep = step;
            p.stopReason = std::string("the directory cannot be read on: ") + DosErrorText(SearchStatus);
            return false;
        }
        return true;
    };
    // DOSBox 0.74 mounts an image as a floppy only in a size it knows (its
    // geometry comes from the size, counted in whole KB): else A: holds no
    // disk, and INSTALL finds none.
    uint64_t kb = l.imageBytes / 1024;
    // The division drops a part of a KB: 1474560 bytes give 1440, and so do 1475000. Folders and
    // the other PCs pass without a look at the size.
    bool mounts = !(l.image && pc == Pc::kDosBox) || kb == 160 || kb == 180 || kb == 320 || kb == 360 ||
                  kb == 720 || kb == 1200 || kb == 1440 || kb == 2880;
    if (!mounts) {
        p.stopStep = "the start";
        p.stopReason = "DOSBox 0.74 mounts no floppy image of " + std::to_string(l.imageBytes) +
                       " bytes (it takes images of 160, 180, 320, 360, 720, 1200, 1440 and 2880 KB), so there "
                       "is no disk in A: or B:";
    } else if (pass("A:\\", "", true) && pass("A:\\DATA\\", "DATA\\", false)) {
        // Reached only when both passes ran to their end; the second is not tried after a failed
        // first. Without INSTALL.COM, finishes stays false while stopReason stays empty, a pair
        // DescribePrediction tells apart.
        p.finishes = install != nullptr;
    }
    // Drops a pending error and puts the default rules back, so that later reads do not inherit
    // this PC's quirks.
    TakeIoError();
    SetImageRules(FatRules{});

    // The intro's five files as INSTALL leaves them in the destination's DATA.
    p.picturesShow = true;
    for (int i = 0; i < kIntroFiles; ++i) {
        const IntroFile& f = kIntroFile[i];
        // Two views of one file: e is the entry as the listing has it, copied the bytes the second
        // pass read. An entry without bytes was seen on the floppy but not installed, and e then
        // helps say why.
        const FloppyEntry* e = nullptr;
        for (const FloppyEntry& x : l.data)
            if (UpperAscii(x.name) == f.name && !e) e = &x;
        const Bytes* copied = nullptr;
        for (const auto& c : introBytes)
            if (c.first == f.name && !copied) copied = &c.second;
        std::string line = std::string(f.name) + " (" + f.what + "): ";
        std::string fault;
        // Kept apart from fault because a damaged file is still there after the install: only an
        // absent title band is said to stop the intro with a runtime error.
        bool absent = true;  // not in the destination's DATA after the install
        if (copied) {
            absent = false;
            std::vector<std::string> faults = JudgeIntroFile(i, *copied);
            // Only the first fault is told, to keep each picture to one line.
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
