// The installed tree held to the prediction: whether a destination holds
// every file INSTALL copies from the floppy, whole and the same, and SAVE.
// INSTALL's exit code is 0 even where it stops with its usage text, so the
// tree is what tells a finished install.
#include <stdio.h>

#include <filesystem>
#include <set>

#include "tools/floppy/floppy.h"

namespace fs = std::filesystem;

namespace {

// No floppy holds a file this large: more of one is never read.
constexpr uintmax_t kReadAtMost = 4u << 20;

// Brings both sides to one spelling before they are compared: "data/a.img" becomes "DATA\A.IMG".
std::string DosPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return UpperAscii(path);
}

// The result points into `tree` and holds only while that vector is unchanged; of names that
// differ only in case, the first wins.
const TreeFile* Lookup(const std::vector<TreeFile>& tree, const std::string& dosPath) {
    for (const TreeFile& f : tree)
        if (DosPath(f.path) == dosPath) return &f;
    return nullptr;
}

// Stops once more than kReadAtMost bytes are in, so a larger file comes back cut off yet still
// counts as read.
bool ReadUpTo(const fs::path& path, Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t piece[65536];
    size_t n;
    while (bytes.size() <= kReadAtMost && (n = fread(piece, 1, sizeof piece, f)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

// Each problem adds a phrase to `wrong`, which alone decides `complete` and the text; the lists in
// the verdict hold the bare names.
TreeVerdict JudgeTree(const Prediction& p, const std::vector<TreeFile>& tree) {
    TreeVerdict v;
    std::vector<std::string> wrong;
    if (p.copies.empty()) wrong.push_back("the floppy holds no file INSTALL copies");
    std::set<std::string> seen;
    for (size_t i = 0; i < p.copies.size(); ++i) {
        std::string name = DosPath(p.copies[i]);
        // A name copied twice is judged once, against the size and contents at its first index.
        if (!seen.insert(name).second) continue;
        const TreeFile* f = Lookup(tree, name);
        // An absent, zero or negative size becomes 0, and then no file can count as short.
        uint64_t want = i < p.sizes.size() && p.sizes[i] > 0 ? uint64_t(p.sizes[i]) : 0;
        if (!f || f->folder) {
            v.missing.push_back(name);
            wrong.push_back(name + " missing");
        } else if (f->bytes.size() < want) {
            v.shortFiles.push_back(name);
            wrong.push_back(name + " short (" + std::to_string(f->bytes.size()) + " of " + std::to_string(want) +
                            " bytes)");
        } else if (i < p.contents.size() ? f->bytes != p.contents[i] : f->bytes.size() != want) {
            v.differing.push_back(name);
            wrong.push_back(name + " differs");
        }
    }
    // SAVE has to be a folder at the top of the tree; a plain file of that name counts as missing.
    const TreeFile* save = Lookup(tree, "SAVE");
    if (!save || !save->folder) {
        v.missing.push_back("SAVE");
        wrong.push_back("SAVE missing");
    }
    // A predicted stop makes the verdict incomplete even when every file is in place.
    if (!p.finishes)
        wrong.push_back(p.stopReason.empty() ? std::string("there is no INSTALL.COM on the floppy")
                                             : "INSTALL stops at " + p.stopStep + ": " + p.stopReason);
    v.complete = wrong.empty();
    if (v.complete) {
        v.text = "complete: " + std::to_string(seen.size()) + " files as on the floppy, and SAVE";
    } else {
        v.text = "INCOMPLETE: ";
        for (size_t i = 0; i < wrong.size(); ++i) v.text += (i ? ", " : "") + wrong[i];
    }
    return v;
}

// Appends to `tree`, so entries added before a failure stay in it; `why` is set whenever the
// result is false.
bool ReadInstalledTree(const std::string& folder, std::vector<TreeFile>& tree, std::string& why) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        why = folder + " is not a folder";
        return false;
    }
    auto add = [&](const fs::directory_entry& e, const std::string& path) {
        TreeFile f;
        f.path = path;
        f.folder = e.is_directory(ec);
        // Folders, and entries that are neither folder nor regular file, are listed with empty
        // bytes.
        if (!f.folder && e.is_regular_file(ec) && !ReadUpTo(e.path(), f.bytes)) {
            why = e.path().string() + " cannot be read";
            return false;
        }
        tree.push_back(std::move(f));
        return true;
    };
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (!add(e, name)) return false;
        if (!e.is_directory(ec)) continue;
        // Goes one level down only: a folder inside a folder is listed, but its contents are not.
        for (const fs::directory_entry& inner : fs::directory_iterator(e.path(), ec))
            if (!add(inner, name + "/" + inner.path().filename().string())) return false;
    }
    if (ec) {
        why = folder + ": " + ec.message();
        return false;
    }
    return true;
}
