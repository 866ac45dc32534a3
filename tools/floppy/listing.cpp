// What a floppy holds, in the order a directory search meets it: an image
// through mtools, a host folder through the host DOS layer, which is what the
// host INSTALL reads it with.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "dos/dos.h"
#include "dos/host/host_start.h"
#include "machine/host/settings.h"
#include "tools/floppy/floppy.h"
#include "tools/picture/judge.h"

namespace {

bool IntroFileName(const std::string& name) {
    for (const IntroFile& f : kIntroFile)
        if (name == f.name) return true;
    return false;
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// ---- Images -------------------------------------------------------------------
// mdir -a lists a folder's entries in their directory order, one a line:
// "NAME     EXT       SIZE DATE TIME" or "NAME     EXT   <DIR>  DATE TIME".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void ParseMdir(const std::string& text, std::vector<FloppyEntry>& out) {
    for (const std::string& line : Lines(text)) {
        if (line.size() < 14 || line[0] == ' ' || line[8] != ' ') continue;
        if (line.compare(0, 13, "Directory for") == 0) continue;
        std::string base = line.substr(0, 8), ext = line.substr(9, 3);
        while (!base.empty() && base.back() == ' ') base.pop_back();
        while (!ext.empty() && ext.back() == ' ') ext.pop_back();
        size_t p = line.find_first_not_of(' ', 12);
        if (p == std::string::npos) continue;
        size_t q = line.find(' ', p);
        std::string field = line.substr(p, q == std::string::npos ? std::string::npos : q - p);
        FloppyEntry e;
        e.name = ext.empty() ? base : base + "." + ext;
        if (e.name == "." || e.name == "..") continue;
        if (field == "<DIR>") {
            e.attributes = kAttrDirectory;
        } else if (!field.empty() && field.find_first_not_of("0123456789") == std::string::npos) {
            e.size = strtoll(field.c_str(), nullptr, 10);
        } else {
            continue;
        }
        out.push_back(e);
    }
}

// mattrib lists "  A  SHR     ::/PATH": archive, system, hidden, read-only.
void ParseMattrib(const std::string& text, const std::string& folder, std::vector<FloppyEntry>& entries) {
    std::map<std::string, uint8_t> attrs;
    for (const std::string& line : Lines(text)) {
        size_t at = line.find("::/");
        if (at == std::string::npos || at < 8) continue;
        std::string path = line.substr(at + 3);
        if (path.compare(0, folder.size(), folder) != 0) continue;
        path = path.substr(folder.size());
        uint8_t a = 0;
        if (line[2] == 'A') a |= kAttrArchive;
        if (line[5] == 'S') a |= kAttrSystem;
        if (line[6] == 'H') a |= kAttrHidden;
        if (line[7] == 'R') a |= kAttrReadOnly;
        attrs[path] = a;
    }
    for (FloppyEntry& e : entries) {
        auto it = attrs.find(e.name);
        if (it != attrs.end()) e.attributes |= it->second;
    }
}

bool ListImageFolder(const std::string& image, const std::string& folder, std::vector<FloppyEntry>& out,
                     std::string& error) {
    Ran dir = RunTool({"mdir", "-a", "-i", image, "::/" + folder});
    if (dir.code != 0) {
        error = "mdir cannot list ::/" + folder + ": " + FirstLine(dir.err);
        return false;
    }
    ParseMdir(dir.out, out);
    if (out.empty()) return true;
    Ran attrib = RunTool({"mattrib", "-i", image, "::/" + folder + "*"});
    ParseMattrib(attrib.out, folder, out);
    return true;
}

// Takes each file INSTALL copies off the image: one that mtools cannot read
// whole is one DOS cannot either.
void ReadImageFiles(const std::string& image, const std::string& folder, std::vector<FloppyEntry>& entries,
                    const std::string& scratch) {
    for (FloppyEntry& e : entries) {
        if (!e.Plain()) continue;
        if (e.attributes & kAttrReadOnly) {
            e.readable = false;
            e.unreadable = "read-only: INSTALL opens its files for reading and writing, which DOS refuses for "
                           "a read-only file";
        }
        std::string local = scratch + "/file";
        unlink(local.c_str());
        Ran r = RunTool({"mcopy", "-n", "-i", image, "::/" + folder + e.name, local});
        struct stat st;
        if (r.code != 0 || stat(local.c_str(), &st) != 0) {
            e.readable = false;
            e.unreadable = "it cannot be read: " + FirstLine(r.err);
            continue;
        }
        if (st.st_size != e.size) {
            e.readable = false;
            e.unreadable = "it cannot be read whole: " + std::to_string(st.st_size) + " of its " +
                           std::to_string(e.size) + " bytes";
            continue;
        }
        if (folder == "DATA/" && IntroFileName(e.name)) {
            FILE* f = fopen(local.c_str(), "rb");
            if (f) {
                e.bytes.resize(size_t(e.size));
                e.haveBytes = fread(e.bytes.data(), 1, e.bytes.size(), f) == e.bytes.size();
                fclose(f);
            }
        }
    }
    unlink((scratch + "/file").c_str());
}

}  // namespace

bool ListImage(const std::string& image, FloppyListing& out, std::string& error) {
    // Opened without waiting: a pipe or a device is refused, never read.
    int fd = open(image.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = image + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = image + ": not a file";
        return false;
    }
    Bytes first(512);
    ssize_t got = pread(fd, first.data(), first.size(), 0);
    first.resize(got > 0 ? size_t(got) : 0);
    close(fd);
    std::string why;
    const FloppyFormat* format = JudgeImage(first, uint64_t(st.st_size), why);
    if (!format) {
        error = image + " is no floppy image: " + why;
        return false;
    }
    std::string label;
    if (first[38] == 0x29) {
        label.assign(reinterpret_cast<const char*>(&first[43]), 11);
        while (!label.empty() && label.back() == ' ') label.pop_back();
    }
    out.description = std::string("a ") + format->name + " floppy image" +
                      (label.empty() || label == "NO NAME" ? "" : ", label " + label);
    if (!ListImageFolder(image, "", out.root, error)) return false;
    for (const FloppyEntry& e : out.root)
        if (e.Directory() && e.name == "DATA") out.haveData = true;
    if (out.haveData && !ListImageFolder(image, "DATA/", out.data, error)) return false;

    char scratch[] = "/tmp/floppy-check-XXXXXX";
    if (!mkdtemp(scratch)) {
        error = std::string("a scratch folder cannot be made: ") + strerror(errno);
        return false;
    }
    ReadImageFiles(image, "", out.root, scratch);
    ReadImageFiles(image, "DATA/", out.data, scratch);
    rmdir(scratch);
    return true;
}

// ---- Host folders ------------------------------------------------------------------
namespace {

// Every entry a search of `pattern` yields with `mask`.
std::vector<FloppyEntry> Search(const char* pattern, uint8_t mask) {
    std::vector<FloppyEntry> found;
    SearchRecord r;
    FindFirst(pattern, mask, r);
    while (SearchStatus == 0) {
        FloppyEntry e;
        e.name = r.name;
        e.attributes = r.attributes;
        e.size = r.size;
        if (e.name != "." && e.name != "..") found.push_back(e);
        FindNext(r);
    }
    return found;
}

// Opens each file INSTALL copies as INSTALL opens it, and reads it whole.
void ReadFolderFiles(const std::string& prefix, std::vector<FloppyEntry>& entries) {
    static uint8_t piece[65535];
    for (FloppyEntry& e : entries) {
        if (!e.Plain()) continue;
        std::string name = prefix + e.name;
        FileHandle f;
        BindFile(f, name.c_str());
        OpenExisting(f, 1);
        int32_t size = FileSize(f);
        bool keep = prefix == "A:\\DATA\\" && IntroFileName(e.name);
        Bytes data;
        uint64_t total = 0;
        for (;;) {
            uint16_t n = ReadUpTo(f, FarPtr{piece}, sizeof piece);
            if (keep && data.size() < (1u << 20)) data.insert(data.end(), piece, piece + n);
            total += n;
            if (n < sizeof piece) break;
        }
        CloseFile(f);
        uint16_t code = TakeIoError();
        if (code != 0) {
            e.readable = false;
            e.unreadable = code == 5 ? "access denied (5): INSTALL opens its files for reading and writing, which "
                                       "DOS refuses for a read-only file"
                                     : std::string("it cannot be read: ") + DosErrorText(code) + " (" +
                                           std::to_string(code) + ")";
        } else if (total != uint64_t(size)) {
            e.readable = false;
            e.unreadable = "it cannot be read whole: " + std::to_string(total) + " of its " + std::to_string(size) +
                           " bytes";
        } else if (keep) {
            e.haveBytes = true;
            e.bytes = std::move(data);
        }
        e.size = size;
    }
}

}  // namespace

bool ListFolder(const std::string& folder, FloppyListing& out, std::string& error) {
    std::error_code ec;
    std::string root = std::filesystem::absolute(folder, ec).string();
    struct stat st;
    if (ec || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + ": not a folder";
        return false;
    }
    HostSettings s = Settings();
    for (const char*& d : s.driveRoot) d = nullptr;
    static std::string driveA;
    driveA = root;
    s.driveRoot[0] = driveA.c_str();
    s.currentDrive = 0;
    s.screensDir = s.vgaDump = s.traceFile = s.recordFile = nullptr;
    SetSettings(s);
    HostDosReset();
    out.description = "a floppy folder for the host programs' drive A:";
    // Everything but the volume label; INSTALL's mask 20h yields the plain ones.
    out.root = Search("A:\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory);
    if (SearchStatus != 18 && SearchStatus != 2 && out.root.empty()) {
        error = folder + ": its entries cannot be listed: " + DosErrorText(SearchStatus);
        return false;
    }
    for (const FloppyEntry& e : out.root)
        if (e.Directory() && e.name == "DATA") out.haveData = true;
    if (out.haveData) out.data = Search("A:\\DATA\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory);
    TakeIoError();
    ReadFolderFiles("A:\\", out.root);
    ReadFolderFiles("A:\\DATA\\", out.data);
    return true;
}
