// The host name layer: DOS names to host paths on a small drive directory
// with short names, a read-only file, a FIFO and symbolic links that lead
// out of the drive, and the name helpers on their own.
//
// Input: the operation, then text.  Operations:
//   0  ResolveParent, then FindHostEntry for the last component
//   1  CanonicalComponent (with and without wildcards)
//   2  PatternTemplate and TemplateMatches against a second name
//   3  AssignDosNames over host names separated by "/" or NUL
//   4  FindFirst/FindNext and an open and read, through the DOS services
// Properties: nothing resolves outside the drive or through a link; names
// given are valid 8.3 names, distinct within a directory; a canonical name
// is its own canonical form and a plain name's template matches it; no byte
// of a file outside the drive is ever read.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/host_start.h"
#include "dos/host/names.h"
#include "input.h"
#include "machine/host/settings.h"

namespace {

// Both are set once in LLVMFuzzerInitialize. The drive table holds g_root.c_str(), so the string
// must not change after that.
std::string g_top, g_root;
// Written only to a file beside the drive directory. Finding this text in a read buffer proves
// that the read left the drive.
const char kSecret[] = "OUTSIDE-THE-DRIVE";

// The file is opened as 0644 and gets its final mode through fchmod, so a read-only file can still
// be filled first and the umask does not alter the result.
void Make(const std::string& path, const char* text, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text, strlen(text)) < 0) abort();
    fchmod(fd, mode);
    close(fd);
}

// The directory an open descriptor is, as a host path.
std::string PathOf(int fd) {
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // gives an empty path, which Inside rejects.
    char link[64], target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, PATH_MAX);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

bool Inside(const std::string& path, const std::string& root) {
    // The added "/" keeps a sibling out: with root /t/drive, /t/drive/DATA is inside but /t/drive2
    // is not.
    return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

bool HasWild(const char* s) { return strchr(s, '?') || strchr(s, '*'); }

// Takes up to `limit` bytes and cuts the text at the first NUL. The bytes behind the NUL are used
// up too, so with a limit of 100 the next field starts at byte 100 even when the text is "AB".
std::string Text(FuzzInput& in, size_t limit) {
    const uint8_t* p;
    size_t n = in.Take(limit, p);
    std::string s(reinterpret_cast<const char*>(p), n);
    size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

void Resolve(const std::string& name) {
    ResolvedName r;
    uint16_t code = ResolveParent(name.c_str(), r);
    if (code != 0) {
        FUZZ_REQUIRE(r.dirfd < 0, "a failed walk (%u) left a directory open", code);
        return;
    }
    std::string where = PathOf(r.dirfd);
    // Compared with the root of the drive that was resolved, not with g_root: drive 3 is rooted at
    // DATA/SUB, so a walk there that climbs to DATA fails although it is still under g_root.
    std::string root = Settings().driveRoot[r.drive];
    FUZZ_REQUIRE(Inside(where, root), "\"%s\" resolved to %s", name.c_str(), where.c_str());
    FUZZ_REQUIRE(r.atRoot == (where == root), "\"%s\": atRoot %d at %s", name.c_str(), r.atRoot,
                 where.c_str());
    // An empty last component, a pattern or a name starting with a dot is not looked up; for these
    // only the directory is checked.
    if (r.last[0] == 0 || HasWild(r.last) || r.last[0] == '.') return;
    FUZZ_REQUIRE(IsShortName(r.last), "last component \"%s\"", r.last);
    HostEntry e;
    // Finding nothing is a valid outcome; only an entry that is found has to carry the name asked
    // for.
    if (FindHostEntry(r.dirfd, r.last, e) == 0) {
        FUZZ_REQUIRE(strcmp(e.dosName, r.last) == 0, "found %s for %s", e.dosName, r.last);
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW the call would describe the link's target, and S_ISLNK could
        // never be true.
        FUZZ_REQUIRE(fstatat(r.dirfd, e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         !S_ISLNK(st.st_mode),
                     "%s is a link", e.hostName.c_str());
    }
}

void Canonical(const std::string& text, bool wild) {
    // Eight characters, a dot, three more and the terminator make 13.
    char out[13];
    // A refused text is a valid outcome; the properties below hold only for accepted ones.
    if (!CanonicalComponent(text.data(), text.size(), wild, out)) return;
    // Bounded, so that a result without a terminator is reported rather than read past.
    size_t n = strnlen(out, sizeof out);
    FUZZ_REQUIRE(n < sizeof out, "no end in 13 bytes");
    if (strcmp(out, ".") == 0 || strcmp(out, "..") == 0) return;
    if (!wild) FUZZ_REQUIRE(!HasWild(out) && IsShortName(out), "\"%s\" is not 8.3", out);
    char again[13];
    FUZZ_REQUIRE(CanonicalComponent(out, n, wild, again) && strcmp(again, out) == 0,
                 "\"%s\" is not its own canonical form", out);
}

void Templates(const std::string& pattern, const std::string& name) {
    char tpl[11], padded[11], canon[13];
    bool ok = PatternTemplate(pattern.data(), pattern.size(), tpl);
    if (!CanonicalComponent(name.data(), name.size(), false, canon)) return;
    PaddedName(canon, padded);
    // Either answer is right for two unrelated names, so the result is dropped; the call only has
    // to run without a memory error.
    if (ok) (void)TemplateMatches(tpl, padded);
    char own[11];
    // The name now serves as its own pattern. It holds no wildcards, since CanonicalComponent
    // accepted it with wildcards off, so its template must match its padded form.
    if (name.size() < 80 && name != "." && name != "..") {
        FUZZ_REQUIRE(PatternTemplate(name.data(), name.size(), own), "no template for \"%s\"", canon);
        FUZZ_REQUIRE(TemplateMatches(own, padded), "\"%s\" does not match itself", canon);
    }
}

void Names(const std::string& text) {
    // The set drops duplicates, as a real directory has none, and fixes the byte order that the
    // check on claimed names relies on.
    std::set<std::string> hostNames;
    size_t at = 0;
    // For "a/b" the pieces start at 0 and 2; then `at` becomes 4, past the size of 3, and the loop
    // ends.
    while (at <= text.size() && hostNames.size() < 64) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        std::string n = text.substr(at, end - at);
        if (!n.empty() && n != "." && n != ".." && n.size() <= 255) hostNames.insert(n);
        at = end + 1;
    }
    std::vector<HostEntry> entries;
    for (const std::string& n : hostNames) {
        HostEntry e;
        e.hostName = n;
        e.kind = HostKind::kFile;
        e.attributes = 0x20;
        e.size = 0;
        entries.push_back(e);
    }
    AssignDosNames(entries);
    std::set<std::string> given, claimed;
    for (const HostEntry& e : entries) {  // in host-name byte order, as the set gave them
        // An empty dosName marks an entry that was given no name, so there is nothing to check.
        if (e.dosName[0] == 0) continue;
        FUZZ_REQUIRE(strnlen(e.dosName, 13) < 13 && IsShortName(e.dosName), "\"%s\" for \"%s\"",
                     e.dosName, e.hostName.c_str());
        FUZZ_REQUIRE(given.insert(e.dosName).second, "%s given twice", e.dosName);
        if (IsShortName(e.hostName.c_str())) {
            std::string upper;
            for (char c : e.hostName) upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            // The first host name in byte order keeps its upper-cased form. Of "AB" and "ab", "AB"
            // sorts first and must show as AB; "ab" then finds AB claimed and only has to be valid
            // and distinct.
            if (claimed.insert(upper).second)
                FUZZ_REQUIRE(upper == e.dosName, "\"%s\" shows as %s", e.hostName.c_str(), e.dosName);
        }
    }
}

void Services(uint8_t mask, const std::string& pattern, const std::string& file) {
    HostDosReset();
    SearchRecord r;
    FindFirst(pattern.c_str(), mask, r);
    for (int k = 0; k < 200 && SearchStatus == 0; ++k) {
        FUZZ_REQUIRE(IsShortName(r.name) || strcmp(r.name, ".") == 0 || strcmp(r.name, "..") == 0 ||
                         (r.attributes & kAttrVolume),
                     "found \"%s\"", r.name);
        // LINK and UP are the symbolic links in the drive's root, which a search must not show.
        FUZZ_REQUIRE(strcmp(r.name, "LINK") != 0 && strcmp(r.name, "UP") != 0, "found link %s", r.name);
        FindNext(r);
    }
    FileHandle f;
    BindFile(f, file.c_str());
    OpenExisting(f, 1);
    uint8_t buffer[256];
    // Zeroed, and read one byte short of its size, so strstr meets a terminator whatever the file
    // holds and however little was read.
    memset(buffer, 0, sizeof buffer);
    ReadUpTo(f, NearToFar(buffer), sizeof buffer - 1);
    CloseFile(f);
    TakeIoError();
    FUZZ_REQUIRE(strstr(reinterpret_cast<char*>(buffer), kSecret) == nullptr, "read outside the drive via \"%s\"",
                 file.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/names-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    // PathOf gets resolved paths from /proc, so the root must be resolved as well; a link in the
    // temporary path would otherwise make each comparison fail.
    char real[PATH_MAX];
    if (realpath(pattern.c_str(), real) == nullptr) abort();
    g_top = real;
    g_root = g_top + "/drive";
    std::string out = g_top + "/outside";
    mkdir(g_root.c_str(), 0755);
    mkdir(out.c_str(), 0755);
    Make(out + "/SECRET.TXT", kSecret, 0644);
    // This name and the next differ only in case, so on the DOS side they compete for one name.
    Make(g_root + "/README.TXT", "readme", 0644);
    Make(g_root + "/readme.txt", "lower readme", 0644);
    Make(g_root + "/longfilename.text", "long", 0644);
    Make(g_root + "/Mixed.Case", "mixed", 0644);
    Make(g_root + "/RO.TXT", "read-only", 0444);
    Make(g_root + "/HIDDEN.SYS", "hidden", 0641);
    mkdir((g_root + "/DATA").c_str(), 0755);
    Make(g_root + "/DATA/KESTRANO.APK", "band", 0644);
    mkdir((g_root + "/DATA/SUB").c_str(), 0755);
    mkdir((g_root + "/DATA/SUB/deeper dir").c_str(), 0755);
    Make(g_root + "/DATA/SUB/deeper dir/A.B", "deep", 0644);
    mkdir((g_root + "/sub dir").c_str(), 0755);
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so code
    // that opens it that way would hang.
    mkfifo((g_root + "/FIFO").c_str(), 0644);
    if (symlink("/", (g_root + "/LINK").c_str()) != 0 || symlink("../outside", (g_root + "/UP").c_str()) != 0 ||
        symlink("../outside/SECRET.TXT", (g_root + "/DATA/SECRET.TXT").c_str()) != 0)
        abort();

    HostSettings s = Settings();
    for (auto& d : s.driveRoot) d = nullptr;
    s.driveRoot[0] = g_root.c_str();
    s.driveRoot[2] = g_root.c_str();
    // Static because the drive table keeps a pointer into it after this function returns.
    static std::string sub = g_root + "/DATA/SUB";
    s.driveRoot[3] = sub.c_str();  // a drive inside another
    s.currentDrive = 2;
    s.screensDir = s.vgaDump = s.traceFile = s.recordFile = nullptr;
    SetSettings(s);
    HostDosReset();
    // Runs at a normal exit, before g_top is destroyed. A failed property calls abort, which skips
    // this and leaves the directory in place.
    atexit([] {
        std::string cmd = "rm -rf '" + g_top + "'";
        if (system(cmd.c_str()) != 0) {}
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t op = in.Byte();
    // The remainder maps each byte value to an operation: 7 selects operation 2.
    switch (op % 5) {
        case 0: Resolve(Text(in, 400)); break;
        case 1: {
            std::string t = Text(in, 400);
            Canonical(t, false);
            Canonical(t, true);
            break;
        }
        case 2: {
            // Taken in a statement of its own because the evaluation order of call arguments is
            // unspecified; the pattern has to come from the bytes before the name.
            std::string pattern = Text(in, 100);
            Templates(pattern, Text(in, 100));
            break;
        }
        case 3: Names(Text(in, 4000)); break;
        case 4: {
            std::string pattern = Text(in, 120);
            Services(in.Byte(), pattern, Text(in, 120));
            break;
        }
    }
    return 0;
}
