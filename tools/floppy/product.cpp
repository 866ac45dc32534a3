// floppy build: a product folder to an install floppy image.
//
// The floppy's order, which is the order a directory search and so INSTALL
// meet the files: the product's root files by name (byte order of their DOS
// names), INSTALL.COM, INTRO.COM, the DATA folder, then DATA's files by name.
// Every stamp is 1 January 2000 00:00 and the volume serial is 4B45-5354, so
// the same product gives the same bytes.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "dos/dos.h"
#include "tools/floppy/floppy.h"
#include "tools/picture/judge.h"

namespace {

namespace fs = std::filesystem;

// Builds a FAT12 floppy image from a product folder in three stages. Gather reads the files into
// memory and notes what is wrong in one Gathered, so that a single run can report many problems
// together. Once BuildFloppy has found no problem, it writes the bytes to a scratch folder and has
// mkfs.fat, mcopy and mmd fill a part file through RunTool. That file is read back, synced and
// renamed to the image's name. The optional host folder comes last, from the same bytes in memory.
constexpr time_t kStamp = 946684800;  // 2000-01-01 00:00:00 UTC
// mkfs.fat's -i takes the serial as eight hex digits without the dash.
const char kSerial[] = "4B455354";

struct ProductFile {
    std::string hostPath;  // for messages: as given on the command line
    std::string dosName;   // on the floppy
    Bytes bytes;           // empty for a file larger than the whole floppy (not read)
    uint64_t size = 0;     // its size
};

// The whole file into `out`, and its size into `size`; a file larger than
// `limit` is not read (`out` empty, `size` its size).
bool ReadWhole(const std::string& path, uint64_t limit, Bytes& out, uint64_t& size, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("it cannot be read: ") + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "it is no longer a plain file";
        return false;
    }
    size = uint64_t(st.st_size);
    if (size > limit) {  // never read more than a floppy holds
        close(fd);
        out.clear();
        return true;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::string("it cannot be read: ") + strerror(errno) : "it became shorter while it was read";
            close(fd);
            return false;
        }
        got += size_t(n);
    }
    close(fd);
    return true;
}

// One folder's entries, sorted by host name so that the messages come in a
// fixed order.
std::vector<std::string> Entries(const std::string& dir, std::string& why) {
    // `why` is written only on failure, so the caller passes it empty and tells an unreadable
    // folder from an empty one by it.
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        why = strerror(errno);
        return names;
    }
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

struct Gathered {
    std::vector<ProductFile> root, data;
    bool haveData = false;
    std::vector<std::string> problems, warnings;
    std::string dataShown;  // DATA as the messages show it
};

// The plain files of one folder of the product; `where` is "" for the root or
// "DATA/" for DATA.
void Gather(const std::string& dir, const std::string& shown, const std::string& where, uint64_t limit,
            Gathered& g, std::vector<ProductFile>& files, std::string* dataDir) {
    std::string why;
    std::vector<std::string> names = Entries(dir, why);
    if (!why.empty()) {
        g.problems.push_back(shown + ": the folder cannot be read: " + why);
        return;
    }
    std::map<std::string, std::string> taken;  // DOS name -> the host name that has it
    for (const std::string& name : names) {
        std::string path = dir + "/" + name, show = shown + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            g.problems.push_back(show + ": it cannot be read: " + strerror(errno));
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            g.problems.push_back(show + ": a symbolic link: the floppy takes plain files, and links are not followed");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (dataDir && UpperAscii(name) == "DATA") {
                if (g.haveData) {
                    g.problems.push_back(show + ": a second folder that becomes DATA on the floppy");
                } else {
                    g.haveData = true;
                    *dataDir = name;
                }
                taken.emplace("DATA", name);
                continue;
            }
            g.problems.push_back(show + (where.empty() ? ": a folder other than DATA" : ": a folder inside DATA") +
                                 ": INSTALL copies the plain files of the root and of DATA only");
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            g.problems.push_back(show + ": a device, pipe or socket, not a plain file");
            continue;
        }
        bool ascii = true;
        for (unsigned char c : name) ascii = ascii && c < 0x80;
        if (!ascii) {
            // DOS reads such bytes in its code page: the name on the floppy
            // would not be the one given here.
            g.problems.push_back(show + ": not a DOS 8.3 name: DOS shows characters beyond ASCII by its code "
                                        "page, not as this name");
            continue;
        }
        if (!IsShortName(name.c_str())) {
            g.problems.push_back(show + ": not a DOS 8.3 name (1 to 8 characters, then optionally a dot and 1 to "
                                        "3 more; letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~)");
            continue;
        }
        std::string dos = UpperAscii(name);
        auto clash = taken.find(dos);
        if (clash != taken.end()) {
            g.problems.push_back(show + ": becomes " + where + dos + " on the floppy, as " + shown + "/" +
                                 clash->second + " does");
            continue;
        }
        taken.emplace(dos, name);
        if (where.empty() && (dos == "INSTALL.COM" || dos == "INTRO.COM")) {
            g.problems.push_back(show + ": the floppy's " + dos + " is the build's own; a product file may not "
                                        "take its name");
            continue;
        }
        ProductFile f{show, dos, {}, 0};
        if (!ReadWhole(path, limit, f.bytes, f.size, why)) {
            g.problems.push_back(show + ": " + why);
            continue;
        }
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(),
              [](const ProductFile& a, const ProductFile& b) { return a.dosName < b.dosName; });
}

bool WriteStaged(const std::string& path, const Bytes& bytes, std::string& why) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        why = path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The call stands left of `&& ok` here and in the next lines so that it runs even after a
    // failure; otherwise a short write would leave the file open.
    ok = (fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        why = path + ": " + strerror(errno);
        return false;
    }
    // Set after the close, since writing changes the modification time. mcopy -m later carries
    // this stamp into the image.
    timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool Step(const ToolResult& r, const std::string& what, std::string& why) {
    if (r.code == 0) return true;
    std::string err = r.err.substr(0, r.err.find('\n'));
    why = what + " failed" + (err.empty() ? "" : ": " + err);
    return false;
}

// The floppy's files as a host folder (for the host programs' PCM_DRIVE_A).
bool LayFolder(const std::string& folder, const std::vector<ProductFile>& root, const std::vector<ProductFile>& data,
               std::string& why) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to an empty folder is refused too.
    if (fs::exists(fs::symlink_status(folder, ec))) {
        if (!fs::is_directory(fs::symlink_status(folder, ec)) || !fs::is_empty(folder, ec)) {
            why = folder + ": the folder must be new or empty";
            return false;
        }
    } else if (!fs::create_directory(folder, ec)) {
        why = folder + ": " + ec.message();
        return false;
    }
    fs::create_directory(folder + "/DATA", ec);
    // The mode given at creation is cut down by the umask; chmod sets it exactly.
    chmod(folder.c_str(), 0755);
    chmod((folder + "/DATA").c_str(), 0755);
    for (const ProductFile& f : root)
        if (!WriteStaged(folder + "/" + f.dosName, f.bytes, why)) return false;
    for (const ProductFile& f : data)
        if (!WriteStaged(folder + "/DATA/" + f.dosName, f.bytes, why)) return false;
    // The folders are stamped after the files are in, because each new entry changes its folder's
    // modification time.
    for (const std::string& p : {folder + "/DATA", folder}) {
        timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
    return true;
}

// The line goes in as an argument, not as the format, since file names may contain a percent sign.
void Report(const std::vector<std::string>& lines, const char* kind) {
    for (const std::string& l : lines) Tell("%s%s\n", kind, l.c_str());
}

// ---- The options --------------------------------------------------------------

// The volume label as it is written (upper case), or false.
bool JudgeLabel(const std::string& given, std::string& label) {
    label = UpperAscii(given);
    bool ok = !label.empty() && label.size() <= 11 && label[0] != ' ';
    for (char c : label) ok = ok && (c == ' ' || IsShortNameChar(c));
    return ok;
}

// Whether one of the outputs lies inside the product folder, which the next
// build would take in as a product file; true after the message.
bool OutputInsideProduct(const std::string& product, const BuildOptions& o, const std::string& image) {
    for (const std::string& target : {image, o.folder}) {
        if (target.empty()) continue;
        std::error_code ec;
        fs::path parent = fs::weakly_canonical(fs::absolute(target, ec).parent_path(), ec);
        fs::path inside = fs::canonical(product, ec);
        std::string p = parent.string() + "/", q = inside.string() + "/";
        if (!ec && p.compare(0, q.size(), q) == 0) {
            Tell("%s lies inside the product folder %s: the next build would take it as a "
                 "product file\nno image made\n", target.c_str(), product.c_str());
            return true;
        }
    }
    return false;
}

// ---- The product's files ----------------------------------------------------------

void GatherProduct(const std::string& product, uint64_t limit, Gathered& g) {
    std::string dataName;
    Gather(product, product, "", limit, g, g.root, &dataName);
    if (g.haveData) Gather(product + "/" + dataName, product + "/" + dataName, "DATA/", limit, g, g.data, nullptr);
    if (!g.haveData) {
        g.problems.push_back(product + ": no DATA folder: INSTALL copies the plain files of the root, then those of "
                                       "DATA, and stops with its usage text on a floppy without it");
    } else if (g.data.empty() && g.problems.empty()) {
        g.problems.push_back(product + "/" + dataName + ": no plain file: INSTALL stops with its usage text on an "
                                                        "empty DATA");
    }
    g.dataShown = product + "/" + (g.haveData ? dataName : std::string("DATA"));
    for (const ProductFile& f : g.root)
        if (f.dosName == "SAVE")
            g.warnings.push_back(f.hostPath + ": INSTALL makes a SAVE folder in the destination; this file takes its "
                                              "place, and no SAVE folder is made");
}

// The build's INSTALL.COM and INTRO.COM; false after the message.
bool ReadPrograms(uint64_t limit, std::vector<ProductFile>& programs) {
    SharedFiles shared = FindSharedFiles();
    for (const auto& [path, name] : {std::pair{shared.installCom, "INSTALL.COM"}, {shared.introCom, "INTRO.COM"}}) {
        ProductFile f{path, name, {}, 0};
        std::string why;
        if (path.empty() || !ReadWhole(path, limit, f.bytes, f.size, why) || f.size > limit) {
            Tell("%s: the build's %s cannot be read%s\n", path.empty() ? name : path.c_str(), name,
                 why.empty() ? "" : (": " + why).c_str());
            return false;
        }
        programs.push_back(std::move(f));
    }
    return true;
}

// ---- The room on the disk ---------------------------------------------------------

struct Room {
    size_t rootEntries = 0;  // the label, DATA, the programs and the product's root files
    uint64_t clusters = 0;   // DATA's entries and every file
    uint64_t bytes = 0;      // of the files
};

Room RoomNeeded(const FloppyFormat& f, const Gathered& g, const std::vector<ProductFile>& programs) {
    Room r;
    r.rootEntries = 1 + 1 + programs.size() + g.root.size();
    r.clusters = ClustersFor(f, 32 * (2 + g.data.size()));
    for (const auto* list : {&g.root, &programs, &g.data})
        for (const ProductFile& file : *list) r.clusters += ClustersFor(f, file.size), r.bytes += file.size;
    return r;
}

bool Holds(const FloppyFormat& f, const Room& r) {
    return r.rootEntries <= f.rootEntries && r.clusters <= DataClusters(f);
}

// For a product that does not fit: the smallest larger format that holds it,
// as the option that asks for it, or that none does.
std::string FormatThatHolds(const FloppyFormat& format, const Gathered& g, const std::vector<ProductFile>& programs) {
    const FloppyFormat& largest = kFloppyFormats[sizeof kFloppyFormats / sizeof kFloppyFormats[0] - 1];
    for (const FloppyFormat& f : kFloppyFormats)
        if (f.kb > format.kb && Holds(f, RoomNeeded(f, g, programs)))
            return std::string("a ") + f.name + " floppy holds it: --format " + std::to_string(f.kb);
    return std::string("no floppy format holds it, not even the largest (") + largest.name + ", --format " +
           std::to_string(largest.kb) + ")";
}

// The root directory's entries and the disk's clusters; returns the clusters
// the floppy's files take.
uint64_t JudgeRoom(const std::string& product, const FloppyFormat& format, const std::vector<ProductFile>& programs,
                   Gathered& g) {
    Room r = RoomNeeded(format, g, programs);
    uint64_t room = DataClusters(format);
    if (Holds(format, r)) return r.clusters;
    std::string holds = FormatThatHolds(format, g, programs);
    if (r.rootEntries > format.rootEntries)
        g.problems.push_back(product + ": " + std::to_string(g.root.size()) + " files in the root, which with the " +
                             "label, DATA, INSTALL.COM and INTRO.COM make " + std::to_string(r.rootEntries) +
                             " entries; the root of a " + format.name + " floppy holds " +
                             std::to_string(format.rootEntries) + "; " + holds);
    if (r.clusters > room)
        g.problems.push_back(product + ": " + std::to_string(r.bytes) + " bytes with INSTALL.COM and INTRO.COM take " +
                             std::to_string(r.clusters) + " clusters of " + std::to_string(ClusterBytes(format)) +
                             " bytes; a " + format.name + " floppy holds " + std::to_string(room) + ": " +
                             std::to_string((r.clusters - room) * ClusterBytes(format)) + " bytes too many; " + holds);
    return r.clusters;
}

// ---- The intro's show ------------------------------------------------------------

// The picture file format that a file's first bytes show, with the name
// such files usually end in; null when they show none of them.
struct PictureFormat {
    const char* name;       // "a PNG"
    const char* extension;  // ".PNG"
};
const PictureFormat* PictureFileFormat(const Bytes& b) {
    static const PictureFormat kPng{"a PNG", ".PNG"}, kJpeg{"a JPEG", ".JPG"}, kGif{"a GIF", ".GIF"},
        kBmp{"a BMP", ".BMP"}, kWebp{"a WebP", ".WEBP"}, kTiff{"a TIFF", ".TIF"}, kSvg{"an SVG", ".SVG"};
    auto starts = [&](const char* magic, size_t n, size_t at = 0) {
        return b.size() >= at + n && memcmp(b.data() + at, magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return &kPng;
    if (starts("\xff\xd8\xff", 3)) return &kJpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return &kGif;
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return &kWebp;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return &kTiff;
    // A BMP's header holds the file's size: two letters alone are too
    // common a start.
    if (starts("BM", 2) && b.size() >= 14 &&
        (uint32_t(b[2]) | uint32_t(b[3]) << 8 | uint32_t(b[4]) << 16 | uint32_t(b[5]) << 24) == b.size())
        return &kBmp;
    // SVG is text: an XML declaration, a comment or the element itself first,
    // and the element within the first kilobytes.
    size_t at = starts("\xef\xbb\xbf", 3) ? 3 : 0;
    while (at < b.size() && (b[at] == ' ' || b[at] == '\t' || b[at] == '\r' || b[at] == '\n')) ++at;
    if (at < b.size() && b[at] == '<') {
        std::string head(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 4096)));
        if (head.find("<svg") != std::string::npos) return &kSvg;
    }
    return nullptr;
}

// The command that packs a drawing into the intro file `f` in `data`.
std::string PackCommand(const IntroFile& f, const std::string& data, const char* extension) {
    auto in = [&](const char* n) { return ShellWord(data + "/" + n); };
    std::string kind = Info(f.kind).name, drawing = UpperAscii(kind) + extension;
    if (f.kind == Kind::Logo) return PictureTool() + " pack logo " + drawing + " " + in("TALVIREN.APK") + " " + in("TALVIREN.PAL");
    if (f.kind == Kind::Office) return PictureTool() + " pack office " + drawing + " " + in("OFFICE.APK") + " " + in("OFFICE.PAL");
    return PictureTool() + " pack band " + drawing + " " + in("OFFICE.PAL") + " " + in("KESTRANO.APK");
}

// The intro's five files, each judged as the intro reads it: a missing one,
// or one it would not show, breaks the show.  A refusal each, or with
// allowBroken a warning each.
void JudgeShow(const Gathered& g, bool allowBroken, std::vector<std::string>& out) {
    if (!g.haveData) return;  // refused already
    std::vector<std::string> faults;
    for (int i = 0; i < kIntroFiles; ++i) {
        const IntroFile& f = kIntroFile[i];
        const ProductFile* p = nullptr;
        for (const ProductFile& d : g.data)
            if (d.dosName == f.name) p = &d;
        std::string consequence = f.kind == Kind::Band && !p ? "the intro stops with a runtime error before it"
                                                             : std::string("the intro does not show ") + Info(f.kind).what;
        if (!p) {
            faults.push_back("DATA has no " + std::string(f.name) + " (" + f.what + "): " + consequence);
            continue;
        }
        if (p->bytes.size() != p->size) continue;  // larger than the floppy: refused as such
        std::vector<std::string> judged = JudgeIntroFile(i, p->bytes);
        if (judged.empty()) continue;
        // A drawing copied in under the packed file's name is told as such,
        // with the command that packs it.
        if (const PictureFormat* pf = PictureFileFormat(p->bytes)) {
            faults.push_back(p->hostPath + " (" + f.what + "): " + pf->name + " file, not " +
                             (f.palette ? "a palette file" : "a packed picture") + ": " + consequence +
                             "; pack the drawing with: " + PackCommand(f, g.dataShown, pf->extension));
            continue;
        }
        faults.push_back(p->hostPath + " (" + f.what + "): " + judged.front() + ": " + consequence);
    }
    if (!allowBroken && !faults.empty())
        faults.push_back("the show would fail: --allow-broken-show makes the floppy all the same");
    out.insert(out.end(), faults.begin(), faults.end());
}

// ---- The image ------------------------------------------------------------------

// The image made beside its place from the files in the floppy's order, read
// back as INSTALL reads it, and put there whole; false with `why`, and
// nothing left at `image` but what was there.
bool MakeImage(const std::string& image, const FloppyFormat& format, const std::string& label,
               const std::vector<std::pair<std::string, const ProductFile*>>& order, std::string& why) {
    std::string part = image + ".part" + std::to_string(getpid());
    char stage[] = "/tmp/floppy-build-XXXXXX";
    if (!mkdtemp(stage)) {
        why = std::string("a scratch folder cannot be made: ") + strerror(errno);
        return false;
    }
    bool ok = true;
    mkdir((std::string(stage) + "/DATA").c_str(), 0755);
    for (const auto& [name, f] : order)
        if (ok && f) ok = WriteStaged(std::string(stage) + "/" + name, f->bytes, why);
    if (ok && unlink(part.c_str()) != 0 && errno != ENOENT) {
        why = part + ": " + strerror(errno);
        ok = false;
    }
    if (ok) {
        std::vector<std::string> mkfs = {"mkfs.fat", "-C", "-F", "12", "-n", label, "--invariant", "-i", kSerial};
        if (format.kb == 2880) mkfs.insert(mkfs.end(), {"-r", std::to_string(format.rootEntries)});
        mkfs.insert(mkfs.end(), {part, std::to_string(format.kb)});
        ok = Step(RunTool(mkfs), "mkfs.fat", why);
    }
    for (const auto& [name, f] : order) {
        if (!ok) break;
        if (f)
            ok = Step(RunTool({"mcopy", "-m", "-i", part, std::string(stage) + "/" + name, "::/" + name}),
                      "mcopy " + name, why);
        else
            ok = Step(RunTool({"mmd", "-i", part, "::/" + name}), "mmd " + name, why);
    }
    // What the floppy gives INSTALL, read back: the product's files, whole, in
    // the floppy's order.
    if (ok) {
        FloppyListing listing;
        std::string error;
        Prediction p;
        if (!ListImage(part, listing, error)) {
            ok = false, why = "the image made cannot be read back: " + error;
        } else if (p = PredictInstall(listing), !p.finishes || p.copies.size() != order.size() - 1) {
            ok = false, why = "the image made does not install as built" +
                              (p.stopReason.empty() ? std::string() : ": " + p.stopReason);
        }
    }
    if (ok) {
        int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        if (!ok) why = part + ": " + strerror(errno);
    }
    if (ok && rename(part.c_str(), image.c_str()) != 0) {
        ok = false;
        why = image + ": " + strerror(errno);
    }
    if (!ok) unlink(part.c_str());
    std::error_code ec;
    fs::remove_all(stage, ec);
    return ok;
}

}  // namespace

int BuildFloppy(const std::string& productGiven, const std::string& image, const BuildOptions& o) {
    std::string product = productGiven;  // as given, without closing separators (for the messages)
    while (product.size() > 1 && product.back() == '/') product.pop_back();
    const FloppyFormat* format = FormatByKb(o.kb);
    if (!format) {
        Tell("--format %u: the formats are 360, 720, 1200, 1440 and 2880\n", o.kb);
        return kBadUsage;
    }
    std::string label;
    if (!JudgeLabel(o.label, label)) {
        Tell("--label %s: a volume label is 1 to 11 characters of a DOS name (no dot)\n", o.label.c_str());
        return kBadUsage;
    }
    struct stat st;
    if (stat(product.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Tell("%s: not a folder\n", product.c_str());
        return kBadInput;
    }
    if (OutputInsideProduct(product, o, image)) return kBadInput;

    // What goes on the floppy, and every reason it cannot, all told at once.
    Gathered g;
    uint64_t limit = uint64_t(format->sectors) * 512;
    GatherProduct(product, limit, g);
    std::vector<ProductFile> programs;
    if (!ReadPrograms(limit, programs)) return kBadInput;
    uint64_t clusters = JudgeRoom(product, *format, programs, g);
    JudgeShow(g, o.allowBrokenShow, o.allowBrokenShow ? g.warnings : g.problems);
    Report(g.warnings, "warning: ");
    if (!g.problems.empty()) {
        Report(g.problems, "");
        Tell("no image made\n");
        return kBadInput;
    }

    std::vector<std::pair<std::string, const ProductFile*>> order;  // floppy path, file (none: a folder)
    for (const ProductFile& f : g.root) order.push_back({f.dosName, &f});
    for (const ProductFile& f : programs) order.push_back({f.dosName, &f});
    order.push_back({"DATA", nullptr});
    for (const ProductFile& f : g.data) order.push_back({"DATA/" + f.dosName, &f});
    std::string why;
    if (!MakeImage(image, *format, label, order, why)) {
        Tell("%s\nno image made\n", why.c_str());
        return kBadInput;
    }
    if (!o.folder.empty()) {
        std::vector<ProductFile> root = g.root;
        root.insert(root.end(), programs.begin(), programs.end());
        if (!LayFolder(o.folder, root, g.data, why)) {
            Tell("%s\nthe image is made; the folder is not\n", why.c_str());
            return kBadInput;
        }
    }
    uint64_t room = DataClusters(*format);
    printf("%s: %s floppy, label %s, %zu files in the root and %zu in DATA, %llu of %llu bytes free\n", image.c_str(),
           format->name, label.c_str(), g.root.size() + programs.size(), g.data.size(),
           static_cast<unsigned long long>((room - clusters) * ClusterBytes(*format)),
           static_cast<unsigned long long>(room * ClusterBytes(*format)));
    return kDone;
}
