// What a floppy holds, in the order a directory search meets it.  An image
// and a host folder are both read by the host DOS layer, as drive A: of the
// host programs: the same code the host INSTALL reads them with.  An image's
// raw directory entries are read as well (dos/host/fat_image.h), for what a
// search never shows: long-name entries, deleted ones, names DOS cannot
// open, chains that are cut or loop.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "dos/dos.h"
#include "dos/host/fat_image.h"
#include "dos/host/host_start.h"
#include "install/install.h"
#include "machine/host/settings.h"
#include "tools/floppy/floppy.h"

namespace {

// The listing's bound: no floppy's directory holds more entries than this
// (a 2.88 MB floppy of one-sector clusters full of entries holds fewer).
constexpr size_t kMostEntries = 100000;

// Drive A: is `path` (an image file or a host folder); no other drive.
void MapDriveA(const std::string& path) {
    static std::string driveA;
    driveA = path;
    HostSettings s = Settings();
    for (const char*& d : s.driveRoot) d = nullptr;
    s.driveRoot[0] = driveA.c_str();
    s.currentDrive = 0;
    s.screensDir = s.vgaDump = s.traceFile = s.recordFile = nullptr;
    SetSettings(s);
}

// Every entry a search of `pattern` yields with `mask`, until it ends or
// yields a name again (a directory whose chain loops).
std::vector<FloppyEntry> Search(const char* pattern, uint8_t mask, bool& loops) {
    std::vector<FloppyEntry> found;
    SearchRecord r;
    RepeatCheck repeat;
    StartRepeatCheck(repeat);
    loops = false;
    FindFirst(pattern, mask, r);
    while (SearchStatus == 0 && found.size() < kMostEntries) {
        if (FoundAgain(repeat, r.name)) {
            loops = true;
            break;
        }
        FloppyEntry e;
        e.name = r.name;
        e.attributes = r.attributes;
        e.size = r.size;
        if (e.name != "." && e.name != "..") found.push_back(e);
        FindNext(r);
    }
    return found;
}

std::string Printable(const uint8_t* raw, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        char hex[8];
        if (raw[i] >= 0x21 && raw[i] < 0x7F) s += char(raw[i]);
        else if (raw[i] == ' ') s += ' ';
        else snprintf(hex, sizeof hex, "<%02Xh>", raw[i]), s += hex;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What a search does not say of an image's directory, entry by entry.
void RawNotes(const FatVolume& v, uint32_t directory, const std::string& where, std::vector<std::string>& notes) {
    FatCursor c;
    c.start = directory;
    FatEntry e;
    std::set<std::string> seen;
    size_t longNames = 0, deleted = 0, count = 0;
    // Each entry once: a chain that loops back is walked to its first repeat.
    bool loops = false;
    uint32_t entries = directory == 0 ? v.rootEntries : ChainLength(v, directory, loops) * (v.ClusterBytes() / 32);
    if (loops) notes.push_back(where + ": its chain of clusters loops back; DOS would read it for ever");
    for (; c.index < entries;) {
        uint16_t code = NextFatEntry(v, c, e);
        if (code == kErrGeneralFailure) {
            notes.push_back(where + ": its chain of clusters is cut after entry " + std::to_string(c.index));
            break;
        }
        if (code != 0) break;
        if (e.End()) break;
        if (++count > kMostEntries) break;
        if (e.Deleted()) {
            ++deleted;
            continue;
        }
        if ((e.attributes & 0x3F) == 0x0F) {
            ++longNames;
            continue;
        }
        if (e.NoFile()) continue;  // the volume label
        std::string name = e.name;
        if (name == "." || name == "..") continue;
        std::string shown = where + Printable(reinterpret_cast<const uint8_t*>(e.name), strlen(e.name));
        bool lower = false, high = false;
        for (int i = 0; i < 11; ++i) {
            lower |= e.raw[i] >= 'a' && e.raw[i] <= 'z';
            high |= e.raw[i] >= 0x80 && !(i == 0 && e.raw[0] == 0x05);
        }
        if (e.raw[0] == 0x05) notes.push_back(shown + ": its first byte 05h stands for E5h, as DOS reads it");
        if (e.raw[0] == ' ') notes.push_back(shown + ": its name begins with a blank");
        if (lower)
            notes.push_back(shown + ": its directory entry holds lower-case letters, which DOS kernels never "
                                    "match (they look names up in upper case); DOSBox opens it all the same");
        if (high) notes.push_back(shown + ": its name holds bytes from 80h up, shown by the PC's code page");
        if (e.attributes & 0xC0) notes.push_back(shown + ": reserved attribute bits are set (ignored by DOS)");
        std::string key(reinterpret_cast<const char*>(e.raw), 11);
        if (!seen.insert(key).second)
            notes.push_back(shown + ": a second entry of this name; DOS opens the first of them");
        if (IsDeviceName(e.name))
            notes.push_back(shown + ": a DOS device name: opening it reaches the device, not this file");
        if (!(e.attributes & kAttrDirectory)) {
            std::string fault = ChainFault(v, e.cluster, e.size);
            if (!fault.empty()) {
                if (!v.ClusterValid(e.cluster))
                    fault += "; DOS kernels and DOSBox-X read nothing of it, DOSBox 0.74 reads zeros in its place";
                else if (fault.find("ends after") != std::string::npos)
                    fault += "; where a free cluster cuts it, DOSBox 0.74 reads on past it and copies wrong bytes "
                             "without a word";
                notes.push_back(shown + ": " + fault);
            }
        }
    }
    if (longNames > 0)
        notes.push_back((where.empty() ? std::string("the root") : where) + ": " + std::to_string(longNames) +
                        " long-name entries of another system, which DOS ignores (it knows each file by its "
                        "short name)");
    if (deleted > 0) notes.push_back((where.empty() ? std::string("the root") : where) + ": " + std::to_string(deleted) + " deleted entries");
}

std::string FormatText(const FatVolume& v, uint64_t size) {
    const FloppyFormat* f = FormatBySize(size);
    std::string s = f != nullptr ? std::string("a ") + f->name + " floppy image"
                                 : "a " + std::to_string(v.totalSectors * v.bytesPerSector / 1024) + " KB " +
                                       (v.fat16 ? "FAT16" : "FAT12") + " disk image";
    if (v.totalIn32) s += " (its sector count in the 32-bit field)";
    const uint8_t* b = v.bytes.data();
    if (b[38] == 0x29) {
        std::string label(reinterpret_cast<const char*>(b + 43), 11);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        if (!label.empty() && label != "NO NAME") s += ", label " + label;
    }
    return s;
}

bool ListDriveA(FloppyListing& out, std::string& error, const std::string& what) {
    HostDosReset();
    bool loops = false;
    // Everything but the volume label; INSTALL's mask 20h yields the plain ones.
    out.root = Search("A:\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory, loops);
    if (SearchStatus != 0 && SearchStatus != 18 && SearchStatus != 2 && out.root.empty()) {
        error = what + ": its entries cannot be listed: " + DosErrorText(SearchStatus);
        return false;
    }
    for (const FloppyEntry& e : out.root)
        if (e.Directory() && e.name == "DATA") out.haveData = true;
    if (out.haveData) out.data = Search("A:\\DATA\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory, loops);
    out.dataLoops = loops;
    TakeIoError();
    return true;
}

}  // namespace

bool ListImage(const std::string& image, FloppyListing& out, std::string& error) {
    out = FloppyListing{};
    out.image = true;
    out.path = image;
    // The volume the image drive reads below: the image is read once.
    std::string why;
    uint16_t code = 0;
    const FatVolume* volume = DriveVolume(image.c_str(), code, &why);
    if (volume == nullptr) {
        error = code == kErrUnknownMedia ? image + " is no floppy image: " + why
                                         : image + " cannot be read: " + why;
        return false;
    }
    const FatVolume& v = *volume;
    out.description = FormatText(v, v.bytes.size());
    out.imageBytes = v.bytes.size();
    uint64_t declared = uint64_t(v.totalSectors) * v.bytesPerSector;
    if (v.bytes.size() < declared)
        out.notes.push_back("the image holds " + std::to_string(v.bytes.size()) + " of the " +
                            std::to_string(declared) +
                            " bytes its boot sector gives: nothing past its end can be read, and a PC's drive "
                            "may refuse such an image (DOSBox takes its geometry from the size)");
    SetImageRules(FatRules{});
    out.rootFull = RootFull(v);
    if (out.rootFull)
        out.notes.push_back("the root: every one of its " + std::to_string(v.rootEntries) +
                            " entries is in use; DOSBox 0.74 then finds no folder in it");
    RawNotes(v, 0, "", out.notes);
    FatEntry data;
    char padded[11];
    memcpy(padded, "DATA       ", 11);
    SetImageRules(FatRules{});
    if (FindFatEntry(v, 0, padded, data) == 0 && (data.attributes & kAttrDirectory)) {
        if (data.attributes & (kAttrHidden | kAttrSystem))
            out.notes.push_back("DATA: a hidden or system folder: DOS kernels and DOSBox-X find its files, "
                                "DOSBox 0.74 finds none");
        RawNotes(v, data.cluster, "DATA\\", out.notes);
    }
    MapDriveA(image);
    return ListDriveA(out, error, image);
}

bool ListFolder(const std::string& folder, FloppyListing& out, std::string& error) {
    out = FloppyListing{};
    std::error_code ec;
    std::string root = std::filesystem::absolute(folder, ec).string();
    struct stat st;
    if (ec || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + ": not a folder";
        return false;
    }
    out.path = root;
    out.description = "a floppy folder for the host programs' drive A:";
    MapDriveA(root);
    SetImageRules(FatRules{});
    return ListDriveA(out, error, folder);
}

void MapFloppy(const FloppyListing& listing) { MapDriveA(listing.path); }
