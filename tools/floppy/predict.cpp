// What INSTALL will do with a floppy, worked out from what the floppy holds
// the way INSTALL goes through it: the plain files of the root in search
// order, then those of DATA, each opened for reading and writing and read
// whole, a dot each; any file it cannot copy, a root without a plain file, a
// missing or empty DATA end it with its usage text.
#include <stdio.h>

#include "tools/floppy/floppy.h"
#include "tools/picture/judge.h"

namespace {

// "hidden", "system", or "hidden and system".
std::string Marks(const FloppyEntry& e) {
    std::string marks;
    if (e.attributes & kAttrHidden) marks = "hidden";
    if (e.attributes & kAttrSystem) marks += marks.empty() ? "system" : " and system";
    return marks;
}

std::string Why(const FloppyEntry& e, bool inData) {
    if (e.Directory())
        return inData ? "a folder inside DATA: INSTALL copies the plain files of the root and of DATA only"
                      : "a folder: INSTALL copies the plain files of the root and of DATA only";
    return Marks(e) + ": INSTALL copies plain files only";
}

const FloppyEntry* Find(const std::vector<FloppyEntry>& entries, const char* name) {
    for (const FloppyEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

Prediction PredictInstall(const FloppyListing& l) {
    Prediction p;
    for (const FloppyEntry& e : l.root)
        if (!e.Plain() && !(e.Directory() && e.name == "DATA")) p.leftOut.push_back(e.name + ": " + Why(e, false));
    for (const FloppyEntry& e : l.data)
        if (!e.Plain()) p.leftOut.push_back("DATA\\" + e.name + ": " + Why(e, true));

    const FloppyEntry* install = Find(l.root, "INSTALL.COM");
    if (!install) p.warnings.push_back("there is no INSTALL.COM in the root: the user has no INSTALL to run");
    const FloppyEntry* intro = Find(l.root, "INTRO.COM");
    if (!intro || !intro->Plain())
        p.warnings.push_back("INTRO.COM is not among the files INSTALL copies: the installed product has no show");
    const FloppyEntry* save = Find(l.root, "SAVE");
    if (save && save->Plain())
        p.warnings.push_back("the root holds a plain file SAVE: INSTALL copies it, and then finds it where it would "
                             "make the SAVE folder, so the destination gets no SAVE folder");

    // The two passes.
    auto pass = [&](const std::vector<FloppyEntry>& entries, const std::string& prefix, const char* step) {
        for (const FloppyEntry& e : entries) {
            if (!e.Plain()) continue;
            if (!e.readable) {
                p.stopStep = step;
                p.stopReason = "it cannot copy " + prefix + e.name + ": " + e.unreadable;
                return false;
            }
            p.copies.push_back(prefix + e.name);
            p.bytes += uint64_t(e.size);
        }
        return true;
    };
    bool anyRoot = false;
    for (const FloppyEntry& e : l.root) anyRoot |= e.Plain();
    bool anyData = false;
    for (const FloppyEntry& e : l.data) anyData |= e.Plain();
    const FloppyEntry* dataFile = Find(l.root, "DATA");
    bool dataMarked = dataFile && dataFile->Directory() && (dataFile->attributes & (kAttrHidden | kAttrSystem));
    if (!anyRoot) {
        p.stopStep = "the first pass";
        p.stopReason = "the root holds no plain file";
    } else if ((p.announced = true, !pass(l.root, "", "the first pass"))) {
    } else if (!l.haveData) {
        p.stopStep = "the second pass";
        p.stopReason = dataFile ? "DATA is a plain file, not a folder" : "the floppy has no DATA folder";
    } else if (dataMarked) {
        // Seen on DOSBox 0.74 and the page's DOSBox engine with an image: a
        // search inside a hidden or system folder finds nothing (DOSBox-X
        // finds the files).  The floppy must install there too.
        p.stopStep = "the second pass";
        p.stopReason = "DATA is a hidden or system folder, inside which DOSBox (0.74, and the page's DOSBox engine) "
                       "finds no file, so INSTALL stops there on DOSBox";
    } else if (!anyData) {
        p.stopStep = "the second pass";
        p.stopReason = "DATA holds no plain file";
    } else if (pass(l.data, "DATA\\", "the second pass")) {
        p.finishes = install != nullptr;
    }

    // The intro's five files as INSTALL leaves them in the destination's DATA.
    p.picturesShow = true;
    for (int i = 0; i < kIntroFiles; ++i) {
        const IntroFile& f = kIntroFile[i];
        const FloppyEntry* e = Find(l.data, f.name);
        std::string line = std::string(f.name) + " (" + f.what + "): ";
        std::string fault;
        bool absent = true;  // not in the destination's DATA after the install
        if (!e)
            fault = "missing";
        else if (!e->Plain())
            fault = "not copied (" + (e->Directory() ? std::string("a folder") : Marks(*e)) + ")";
        else if (!e->readable || !e->haveBytes)
            fault = "not copied (it cannot be read)";
        else {
            absent = false;
            std::vector<std::string> faults = JudgeIntroFile(i, e->bytes);
            if (!faults.empty()) fault = faults.front();
        }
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

std::string DescribePrediction(const std::string& what, const FloppyListing& l, const Prediction& p) {
    std::string s = what + ": " + l.description + "\n";
    s += "\nINSTALL copies, in this order:\n";
    if (p.copies.empty()) s += "  nothing\n";
    size_t n = 0;
    for (const std::string& c : p.copies) {
        const FloppyEntry* e = nullptr;
        for (const FloppyEntry& x : c.compare(0, 5, "DATA\\") == 0 ? l.data : l.root)
            if (x.name == (c.compare(0, 5, "DATA\\") == 0 ? c.substr(5) : c)) e = &x;
        char line[96];
        snprintf(line, sizeof line, "  %3zu  %-18s %9lld bytes\n", ++n, c.c_str(), e ? static_cast<long long>(e->size) : 0LL);
        s += line;
    }
    if (!p.leftOut.empty()) {
        s += "\nLeft on the floppy:\n";
        for (const std::string& x : p.leftOut) s += "  " + x + "\n";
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
        s += "INSTALL would copy " + dots + ", but there is no INSTALL.COM on the floppy to run.\n";
    } else {
        s += "INSTALL would stop at " + p.stopStep + " with its usage text: " + p.stopReason + ".\n";
        s += p.announced ? "It prints \"Installing : \" and " + dots + " first.\n"
                         : "It prints no \"Installing : \" line, only the usage text.\n";
    }
    return s;
}
