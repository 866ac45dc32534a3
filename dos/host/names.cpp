// DOS names on host directories: 8.3 names and short names for host names
// that are not 8.3, the walk from a drive's root, search templates.
//
// Short names.  A host name that is a valid 8.3 name (ignoring case) shows
// as itself in upper case.  Any other host name, and a valid one that an
// earlier entry already shows as (two host names that differ only in case),
// gets BASIS~N.EXT:
//   1. upper case; blanks removed; leading dots removed
//   2. EXT: what follows the last dot, cut to 3; BASIS: what precedes the
//      first dot; characters DOS forbids in a name become "_"; an empty
//      BASIS is "_"
//   3. BASIS is cut so that BASIS, "~" and N fit 8 characters
//   4. N is the smallest number from 1 for which no name of the directory
//      already has BASIS~N before its dot, whatever its extension
// Order: the valid 8.3 names claim their names first, in host-name byte
// order; then the others are numbered in host-name byte order.  So
// "README.TXT" keeps its name beside "readme.txt", which is README~1.TXT,
// and "longfilename.doc" beside "longfilename.txt" gives LONGFI~1.DOC and
// LONGFI~2.TXT.  DOSBox gives the same names but numbers in the host's
// directory order, keeps forbidden characters ("A+B.TXT") and can show two
// entries under one name; the host never does.
#include "dos/host/names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "dos/dos.h"
#include "machine/host/settings.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

uint8_t NameDrive(const char* name, const char*& rest) {
    rest = name;
    char c = name[0];
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':') {
        rest = name + 2;
        return static_cast<uint8_t>(Upper(c) - 'A');
    }
    return Settings().currentDrive;
}

uint8_t HostAttributes(mode_t mode) {
    if (S_ISDIR(mode)) return 0x10;
    if (!S_ISREG(mode)) return 0;
    uint8_t a = 0x20;
    if ((mode & S_IWUSR) == 0) a |= 0x01;
    // The execute bits mark hidden and system files only where the owner has
    // no execute permission: a host program (mode 755) is a plain file.
    if ((mode & S_IXUSR) == 0) {
        if (mode & S_IXOTH) a |= 0x02;
        if (mode & S_IXGRP) a |= 0x04;
    }
    return a;
}

void AssignDosNames(std::vector<HostEntry>& entries) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].hostName < entries[b].hostName; });

    // Names given so far, and what precedes their dot: a short name BASIS~N
    // is taken whatever the extension beside it.
    std::unordered_set<std::string> taken, takenBases;
    auto take = [&](HostEntry& e, const std::string& name) {
        taken.insert(name);
        takenBases.insert(name.substr(0, name.find('.')));
        memcpy(e.dosName, name.c_str(), name.size() + 1);
    };

    std::vector<size_t> needShort;
    for (size_t i : order) {
        HostEntry& e = entries[i];
        e.dosName[0] = 0;
        std::string upper;
        for (char c : e.hostName) upper += Upper(c);
        if (IsShortName(e.hostName.c_str()) && taken.count(upper) == 0) {
            take(e, upper);
        } else {
            needShort.push_back(i);
        }
    }

    // BASIS~N keeps 7 - d characters of BASIS for an N of d digits.  For
    // each such cut and d, the smallest N that may still be free: names are
    // only ever added, so an N found taken stays taken.
    std::unordered_map<std::string, unsigned> firstFree;
    for (size_t i : needShort) {
        HostEntry& e = entries[i];
        std::string t;
        for (char c : e.hostName) {
            if (c != ' ') t += Upper(c);
        }
        t.erase(0, std::min(t.find_first_not_of('.'), t.size()));
        size_t firstDot = t.find('.');
        size_t lastDot = t.rfind('.');
        std::string basis = t.substr(0, firstDot);
        std::string ext = lastDot == std::string::npos ? std::string() : t.substr(lastDot + 1, 3);
        for (char& c : basis) {
            if (!IsShortNameChar(c)) c = '_';
        }
        for (char& c : ext) {
            if (!IsShortNameChar(c)) c = '_';
        }
        if (basis.empty()) basis.push_back('_');
        bool named = false;
        for (unsigned digits = 1, low = 1; digits <= 6 && !named; ++digits, low *= 10) {
            std::string cut = basis.substr(0, 7 - digits);
            std::string key(1, static_cast<char>('0' + digits));
            key += cut;
            unsigned& n = firstFree.try_emplace(key, low).first->second;
            for (; n < low * 10; ++n) {
                std::string base = cut + '~' + std::to_string(n);
                if (takenBases.count(base) != 0) continue;
                std::string name = base;
                if (!ext.empty()) name.append(1, '.').append(ext);
                take(e, name);
                named = true;
                break;
            }
        }
    }
}

namespace {

uint64_t g_listings = 0;

// The DOS code of a host directory or status that cannot be read.
uint16_t ListingError(int error) { return error == ENOMEDIUM ? kErrDriveNotReady : kErrGeneralFailure; }

HostKind KindOf(mode_t mode) {
    return S_ISREG(mode) ? HostKind::kFile : S_ISDIR(mode) ? HostKind::kDirectory : HostKind::kSpecial;
}

bool ByDosName(const HostEntry& a, const HostEntry& b) { return strcmp(a.dosName, b.dosName) < 0; }

// Reads the names and kinds of an open directory from the host.
uint16_t ReadListing(int dirfd, std::vector<HostEntry>& out) {
    ++g_listings;
    out.clear();
    int fd = dup(dirfd);
    if (fd < 0) return ListingError(errno);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return ListingError(error);
    }
    rewinddir(dir);
    uint16_t code = 0;
    for (;;) {
        errno = 0;
        dirent* d = readdir(dir);
        if (d == nullptr) {
            if (errno != 0) code = ListingError(errno);
            break;
        }
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        HostKind kind;
        switch (d->d_type) {
            case DT_LNK: continue;  // symbolic links do not exist for DOS
            case DT_REG: kind = HostKind::kFile; break;
            case DT_DIR: kind = HostKind::kDirectory; break;
            case DT_UNKNOWN: {
                struct stat st;
                if (fstatat(dirfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;  // gone while the directory was read
                    code = ListingError(errno);
                    break;
                }
                if (S_ISLNK(st.st_mode)) continue;
                kind = KindOf(st.st_mode);
                break;
            }
            default: kind = HostKind::kSpecial; break;
        }
        if (code != 0) break;
        HostEntry e;
        e.hostName = d->d_name;
        e.kind = kind;
        e.attributes = 0;
        e.size = 0;
        out.push_back(std::move(e));
    }
    closedir(dir);
    if (code != 0) {
        out.clear();
        return code;
    }
    AssignDosNames(out);
    out.erase(std::remove_if(out.begin(), out.end(), [](const HostEntry& e) { return e.dosName[0] == 0; }),
              out.end());
    std::sort(out.begin(), out.end(), ByDosName);
    return 0;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What tells that a directory's names still stand.
struct DirectoryStamp {
    dev_t device;
    ino_t inode;
    timespec modified, changed;
    off_t size;
};

DirectoryStamp StampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size}; }

bool SameDirectory(const DirectoryStamp& a, const DirectoryStamp& b) { return a.device == b.device && a.inode == b.inode; }

bool Unchanged(const DirectoryStamp& a, const DirectoryStamp& b) {
    return SameDirectory(a, b) && SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed) &&
           a.size == b.size;
}

struct KeptListing {
    DirectoryStamp stamp;
    bool trusted;   // false: read in the tick of the directory's last change
    uint64_t used;  // for dropping the least recently used
    std::vector<HostEntry> entries;
};

constexpr size_t kKeptListings = 8;
std::vector<KeptListing> g_kept;
uint64_t g_useClock = 0;

KeptListing* KeptFor(const DirectoryStamp& stamp) {
    for (KeptListing& k : g_kept) {
        if (SameDirectory(k.stamp, stamp)) return &k;
    }
    return nullptr;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// File systems that keep a directory's times to the clock tick.  Others
// (FAT keeps two seconds, network file systems the server's clock) have
// their listings trusted only once the directory has stood for 2 s.
}  // namespace

bool HostFileTimesFine(int dirfd) {
    struct statfs fs;
    if (fstatfs(dirfd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x01021994:  // tmpfs
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x794C7630:  // overlayfs
        case 0xF2F52010:  // f2fs
        case 0x2FC12FC1:  // zfs
        case 0xCA451A4E:  // bcachefs
            return true;
        default:
            return false;
    }
}

namespace {

}  // namespace

const std::vector<HostEntry>* DirectoryListing(int dirfd, uint16_t& error) {
    error = 0;
    // File times come from the coarse clock: a change in the current tick
    // leaves a time that a later change in the same tick repeats.
    timespec tick;
    clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    struct stat st;
    if (fstat(dirfd, &st) != 0) {
        error = ListingError(errno);
        return nullptr;
    }
    DirectoryStamp stamp = StampOf(st);
    KeptListing* k = KeptFor(stamp);
    if (k != nullptr && k->trusted && Unchanged(k->stamp, stamp)) {
        k->used = ++g_useClock;
        return &k->entries;
    }
    if (k == nullptr) {
        if (g_kept.size() < kKeptListings) {
            g_kept.emplace_back();
            k = &g_kept.back();
        } else {
            k = &*std::min_element(g_kept.begin(), g_kept.end(),
                                   [](const KeptListing& a, const KeptListing& b) { return a.used < b.used; });
        }
    }
    k->stamp = stamp;
    k->used = ++g_useClock;
    if (!HostFileTimesFine(dirfd)) tick.tv_sec -= 2;
    k->trusted = Before(stamp.modified, tick) && Before(stamp.changed, tick);
    error = ReadListing(dirfd, k->entries);
    if (error != 0) {
        k->trusted = false;
        k->stamp.inode = 0;  // never matches again
        k->stamp.device = 0;
        return nullptr;
    }
    return &k->entries;
}

void NoteHostEntryMade(int dirfd, const char* hostName, HostKind kind) {
    struct stat st;
    if (fstat(dirfd, &st) != 0) return;
    DirectoryStamp stamp = StampOf(st);
    KeptListing* k = KeptFor(stamp);
    if (k == nullptr) return;
    HostEntry e;
    e.hostName = hostName;
    e.kind = kind;
    e.attributes = 0;
    e.size = 0;
    // A new 8.3 name that no entry shows as claims its own name.  Short
    // names move only when one of them has the new name's part before the
    // dot (BASIS~N), which takes "~".
    size_t length = strlen(hostName);
    size_t baseLength = strcspn(hostName, ".");
    bool moves = length >= sizeof e.dosName;
    if (!moves && strchr(hostName, '~') != nullptr) {
        // In DOS-name order, BASIS alone and the names "BASIS." begins.
        std::string base(hostName, baseLength);
        auto before = [](const HostEntry& x, const std::string& name) { return strcmp(x.dosName, name.c_str()) < 0; };
        auto at = std::lower_bound(k->entries.begin(), k->entries.end(), base, before);
        moves = at != k->entries.end() && base == at->dosName;
        base.push_back('.');
        at = std::lower_bound(k->entries.begin(), k->entries.end(), base, before);
        moves = moves || (at != k->entries.end() && strncmp(at->dosName, base.c_str(), base.size()) == 0);
    }
    if (!moves) {
        memcpy(e.dosName, hostName, length + 1);
        auto at = std::upper_bound(k->entries.begin(), k->entries.end(), e, ByDosName);
        k->entries.insert(at, std::move(e));
    } else {
        k->entries.push_back(std::move(e));
        AssignDosNames(k->entries);
        auto& v = k->entries;
        v.erase(std::remove_if(v.begin(), v.end(), [](const HostEntry& x) { return x.dosName[0] == 0; }), v.end());
        std::sort(v.begin(), v.end(), ByDosName);
    }
    // The listing was found current by the lookup just before the make, and
    // the change since is this layer's own.
    k->stamp = stamp;
    k->trusted = true;
}

uint64_t HostListingCount() { return g_listings; }

namespace {

struct KeptDirectory {
    dev_t device;
    ino_t inode;
    int fd;
    uint64_t used;
};

constexpr size_t kKeptDirectories = 16;
std::vector<KeptDirectory> g_directories;
int g_liveNames = 0;  // ResolvedName objects alive: their descriptors are in use

int KeptDirectoryFd(dev_t device, ino_t inode) {
    for (KeptDirectory& k : g_directories) {
        if (k.device == device && k.inode == inode) {
            k.used = ++g_useClock;
            return k.fd;
        }
    }
    return -1;
}

// Keeps a directory just opened; the descriptor to use for it.
int KeepDirectory(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    int kept = KeptDirectoryFd(st.st_dev, st.st_ino);
    if (kept >= 0) {
        close(fd);
        return kept;
    }
    g_directories.push_back({st.st_dev, st.st_ino, fd, ++g_useClock});
    return fd;
}

void TrimDirectories(size_t keep) {
    while (g_directories.size() > keep) {
        auto oldest = std::min_element(g_directories.begin(), g_directories.end(),
                                       [](const KeptDirectory& a, const KeptDirectory& b) { return a.used < b.used; });
        close(oldest->fd);
        g_directories.erase(oldest);
    }
}

}  // namespace

void ForgetHostListings() {
    g_kept.clear();
    if (g_liveNames == 0) TrimDirectories(0);
}

uint16_t StatHostEntry(int dirfd, HostEntry& entry) {
    struct stat st;
    if (fstatat(dirfd, entry.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return kErrFileNotFound;
        return ListingError(errno);
    }
    if (S_ISLNK(st.st_mode)) return kErrFileNotFound;
    entry.kind = KindOf(st.st_mode);
    entry.attributes = HostAttributes(st.st_mode);
    entry.size = st.st_size;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    return 0;
}

bool CanonicalComponent(const char* text, size_t length, bool wild, char out[13]) {
    if ((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.')) {
        memcpy(out, text, length);
        out[length] = 0;
        return true;
    }
    size_t n = 0, field = 0;
    bool inExt = false;
    for (size_t i = 0; i < length; ++i) {
        char c = Upper(text[i]);
        if (c == '.') {
            if (inExt || field == 0) return false;  // a second dot, or no base
            inExt = true;
            field = 0;
            continue;
        }
        bool ok = IsShortNameChar(c) || (wild && (c == '?' || c == '*'));
        if (!ok) return false;
        if (field < (inExt ? 3u : 8u)) {
            if (inExt && field == 0) out[n++] = '.';
            out[n++] = c;
        }
        ++field;
    }
    if (n == 0) return false;
    out[n] = 0;
    return true;
}

void PaddedName(const char* dosName, char out[11]) {
    memset(out, ' ', 11);
    if (strcmp(dosName, ".") == 0 || strcmp(dosName, "..") == 0) {
        memcpy(out, dosName, strlen(dosName));
        return;
    }
    const char* dot = strchr(dosName, '.');
    size_t base = dot ? static_cast<size_t>(dot - dosName) : strlen(dosName);
    memcpy(out, dosName, std::min<size_t>(base, 8));
    if (dot) memcpy(out + 8, dot + 1, std::min<size_t>(strlen(dot + 1), 3));
}

bool PatternTemplate(const char* text, size_t length, char out[11]) {
    char canon[13];
    // A "*" fills the rest of its field; what follows it in the field is ignored.
    char cut[80];
    if (length == 0 || length >= sizeof cut) return false;
    size_t n = 0;
    bool star = false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '.') star = false;
        else if (star) continue;
        if (text[i] == '*') star = true;
        cut[n++] = text[i];
    }
    if (!CanonicalComponent(cut, n, true, canon)) return false;
    PaddedName(canon, out);
    for (int f = 0; f < 2; ++f) {
        int from = f == 0 ? 0 : 8, to = f == 0 ? 8 : 11;
        for (int i = from; i < to; ++i) {
            if (out[i] == '*') {
                for (int j = i; j < to; ++j) out[j] = '?';
                break;
            }
        }
    }
    return true;
}

bool TemplateMatches(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

bool AttributesMatch(uint8_t attributes, uint8_t mask) {
    if (mask == 0x08) return (attributes & 0x08) != 0;
    if (attributes & 0x08) return false;
    return (attributes & ~(mask | 0x21) & 0x16) == 0;
}

ResolvedName::ResolvedName() { ++g_liveNames; }

ResolvedName::~ResolvedName() { --g_liveNames; }

uint16_t FindHostEntry(int dirfd, const char* dosName, HostEntry& out) {
    uint16_t error = 0;
    const std::vector<HostEntry>* entries = DirectoryListing(dirfd, error);
    if (entries == nullptr) return error;
    HostEntry key;
    size_t n = strlen(dosName);
    if (n >= sizeof key.dosName) return kErrFileNotFound;
    memcpy(key.dosName, dosName, n + 1);
    auto at = std::lower_bound(entries->begin(), entries->end(), key, ByDosName);
    if (at == entries->end() || strcmp(at->dosName, dosName) != 0) return kErrFileNotFound;
    out = *at;
    return StatHostEntry(dirfd, out);
}

uint16_t DosCodeForErrno(int error, uint16_t notFound) {
    switch (error) {
        case ENOENT: return notFound;
        case ENOTDIR:
        case ENAMETOOLONG: return kErrPathNotFound;
        case EMFILE:
        case ENFILE: return kErrTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ELOOP:
        case ETXTBSY:
        case ENXIO:
        case ENOSPC:  // no room for a directory entry: DOS says access denied
        case EDQUOT: return kErrAccessDenied;
        case EBADF: return kErrInvalidHandle;
        case EROFS: return kErrWriteProtected;
        case ENOMEDIUM: return kErrDriveNotReady;
        default: return kErrGeneralFailure;
    }
}

uint16_t ResolveParent(const char* dosName, ResolvedName& out) {
    // Only `out`, still empty, is alive: no kept descriptor is in use.
    if (g_liveNames == 1 && out.dirfd < 0) TrimDirectories(kKeptDirectories);
    const char* p;
    uint8_t drive = NameDrive(dosName, p);
    out.drive = drive;
    const char* root = Settings().driveRoot[drive];
    if (root == nullptr) return kErrPathNotFound;  // DOSBox's answer for a drive that does not exist
    struct stat st;
    if (stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) return kErrDriveNotReady;
    int fd = KeptDirectoryFd(st.st_dev, st.st_ino);
    if (fd < 0) {
        fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || (fd = KeepDirectory(fd)) < 0) return kErrDriveNotReady;
    }

    // The directories walked, so that ".." goes back to one of them and
    // never above the first.
    std::vector<int> walked{fd};
    if (IsSeparator(*p)) ++p;
    for (;;) {
        const char* end = p;
        while (*end != 0 && !IsSeparator(*end)) ++end;
        size_t length = static_cast<size_t>(end - p);
        if (*end == 0) {  // the last component, for the caller
            out.lastText = p;
            out.lastLength = length;
            out.last[0] = 0;
            char canon[13];
            if (length > 0 && CanonicalComponent(p, length, true, canon)) memcpy(out.last, canon, 13);
            out.dirfd = walked.back();
            out.atRoot = walked.size() == 1;
            return 0;
        }
        char canon[13];
        if (length == 0) {  // "\\" is one separator, as DOSBox takes it
            p = end + 1;
            continue;
        }
        if (!CanonicalComponent(p, length, false, canon)) return kErrPathNotFound;
        if (strcmp(canon, "..") == 0) {
            if (walked.size() == 1) return kErrPathNotFound;  // above the drive's root
            walked.pop_back();
        } else if (strcmp(canon, ".") != 0) {
            HostEntry e;
            uint16_t found = FindHostEntry(walked.back(), canon, e);
            if (found != 0 || e.kind != HostKind::kDirectory) {
                return found == 0 || found == kErrFileNotFound ? static_cast<uint16_t>(kErrPathNotFound) : found;
            }
            int next = KeptDirectoryFd(e.device, e.inode);
            if (next < 0) {
                next = openat(walked.back(), e.hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) return DosCodeForErrno(errno, kErrPathNotFound);
                if ((next = KeepDirectory(next)) < 0) return kErrGeneralFailure;
            }
            walked.push_back(next);
        }
        p = end + 1;
    }
}
