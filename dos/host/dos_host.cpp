// The DOS primitives on the host: POSIX calls with DOS rules (names.cpp for
// names, arena.cpp for memory).  What DOS answers, the host answers; DOSBox
// is the reference where DOS leaves a doubt.
//
// Handles: a table of 20 as DOS keeps per program; 0 to 4 are the standard
// devices, so a program has 15 files open at most (then 4, too many open
// files).  Files are opened by their DOS name walked from the drive's root
// (names.h): never through a symbolic link, never a FIFO, device or socket
// (5).  A file whose owner-write permission bit is clear is read-only: open
// for read/write and create refuse it with 5, whoever runs the program.
//
// Host errors that DOS would have put to the user as a critical error fail
// the call with 150 + the critical-error number: a read-only file system is
// 150 (write-protected), a missing medium 152 (drive not ready), an I/O
// error and any host error without a DOS meaning 162 (general failure);
// standard output that can no longer be written (a closed pipe) is 160
// (write fault).
//
// A file on a read-only file system opens for reading only, as a
// write-protected floppy does under DOS: the first write to it fails with
// 150.
//
// Each open file has a buffer of 64 KiB: reads take whole host reads ahead,
// writes are kept behind until the buffer fills, another request needs the
// file, or the file is closed.  A count a read reports is what the host
// file gave.  A write kept behind that then fails (a full disk) fails the
// request that finds it and, always, the file's close: no failure is lost
// before the file is closed.  Handles of one host file see each other's
// writes.
//
// Keyboard break: SIGINT is accepted at the next DOS call, which ends the
// program with exit code 255 and no message, after the model's own output
// (screens, dumps) is written; a second SIGINT ends it at once.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dos/dos_platform.h"
#include "dos/host/arena.h"
#include "dos/host/fat_image.h"
#include "dos/host/host_start.h"
#include "dos/host/names.h"
#include "machine/host/dos_hooks.h"
#include "machine/host/settings.h"

namespace {

constexpr uint16_t kHandles = 20;
constexpr uint16_t kFirstFileHandle = 5;
constexpr uint32_t kDayHundredths = 8640000;
constexpr uint32_t kBufferBytes = 0x10000;
// A read at least this large goes straight to its destination.
constexpr uint32_t kDirectRead = 0x1000;

struct OpenFile {
    int fd = -1;  // for a file of an image or a DOS device: the null device, so that the slot is taken
    bool isDevice = false;        // a DOS device (CON, NUL, ...): the null device stands for it
    const FatVolume* volume = nullptr;  // a file of a floppy image: its volume, first cluster, size, position
    uint32_t cluster = 0, size = 0, position = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool readOnlyMedium = false;  // opened for reading only: writes fail with 150
    bool shared = false;          // another handle is open on the same host file
    uint16_t lostWrite = 0;       // a write kept behind that failed: the close reports it
    std::unique_ptr<uint8_t[]> buffer;  // kBufferBytes, taken at first use, kept for the slot
    uint32_t ahead = 0, aheadEnd = 0;   // bytes read ahead: buffer[ahead, aheadEnd)
    uint32_t behind = 0;                // bytes kept behind: buffer[0, behind), due at the host position
};

OpenFile g_files[kHandles];
volatile sig_atomic_t g_break = 0;
uint32_t g_clock = 0;
uint32_t g_lastReal = kDayHundredths;

void OnBreak(int) {
    if (g_break) _exit(255);
    g_break = 1;
}

// DOS looks at the break flag when a program calls it.
void CheckBreak() {
    if (g_break) SysExit(255);
}

// The host's local time of day in hundredths, and the instant it was read.
uint32_t RealHundredths(timespec& now) {
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
                                 now.tv_nsec / 10000000);
}

bool FileHandleValid(uint16_t h) { return h >= kFirstFileHandle && h < kHandles && g_files[h].fd >= 0; }

bool SameHostFile(const OpenFile& a, const OpenFile& b) {
    return &a != &b && b.fd >= 0 && a.device == b.device && a.inode == b.inode;
}

uint8_t* BufferOf(OpenFile& f) {
    if (!f.buffer) f.buffer = std::make_unique<uint8_t[]>(kBufferBytes);
    return f.buffer.get();
}

// The host address for `count` bytes at p when they lie in plain memory;
// nullptr when they touch the VGA window (or leave the model's memory, which
// FarCopy reports as the fault it is).
uint8_t* PlainBytes(FarPtr p, uint32_t count) {
    int64_t linear = PcLinear(p);
    if (linear < 0) return p.host;  // program data
    if (linear + count > kPcMemorySize) return nullptr;
    if (linear + count > kVgaWindowStart && linear < kVgaWindowStart + kVgaWindowSize) return nullptr;
    return p.host;
}

// Gives back what was read ahead: the host position returns to the
// program's.
void DropAhead(OpenFile& f) {
    if (f.aheadEnd > f.ahead) lseek(f.fd, -static_cast<off_t>(f.aheadEnd - f.ahead), SEEK_CUR);
    f.ahead = f.aheadEnd = 0;
}

// Writes out what was kept behind.  0, 101 when the disk is full, or the
// code of the host error; on failure the bytes are given up and the close
// will report it.
uint16_t WriteBehind(OpenFile& f) {
    uint32_t put = 0;
    uint16_t code = 0;
    while (put < f.behind) {
        ssize_t n = write(f.fd, f.buffer.get() + put, f.behind - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            bool full = n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
            code = full ? static_cast<uint16_t>(kErrShortWrite) : DosCodeForErrno(errno, kErrInvalidHandle);
            break;
        }
        put += static_cast<uint32_t>(n);
    }
    f.behind = 0;
    if (code != 0) f.lostWrite = code;
    return code;
}

// Marks the handles that share their host file with another.
void MarkShared() {
    for (OpenFile& a : g_files) {
        a.shared = false;
        for (const OpenFile& b : g_files) {
            if (a.fd >= 0 && SameHostFile(a, b)) a.shared = true;
        }
    }
}

// Before another handle reads or sizes the same host file.
void WriteBehindSameFile(const OpenFile& f) {
    if (!f.shared) return;
    for (OpenFile& o : g_files) {
        if (SameHostFile(f, o) && o.behind > 0) WriteBehind(o);
    }
}

// Before a write changes the host file under other handles' read-ahead.
void DropAheadSameFile(const OpenFile& f) {
    if (!f.shared) return;
    for (OpenFile& o : g_files) {
        if (SameHostFile(f, o)) DropAhead(o);
    }
}

// Before a request that reaches files by name (open, create, make
// directory, search, comparing names): every write kept behind is written.
void WriteBehindAll() {
    for (OpenFile& o : g_files) {
        if (o.fd >= 0 && o.behind > 0) WriteBehind(o);
    }
}

uint16_t CloseSlot(OpenFile& f) {
    uint16_t code = f.behind > 0 ? WriteBehind(f) : 0;
    if (code == 0) code = f.lostWrite;
    if (close(f.fd) != 0 && errno != EINTR && code == 0) code = DosCodeForErrno(errno, kErrInvalidHandle);
    f.fd = -1;
    f.device = 0;
    f.inode = 0;
    f.readOnlyMedium = false;
    f.isDevice = false;
    f.volume = nullptr;
    f.cluster = f.size = f.position = 0;
    f.lostWrite = 0;
    f.ahead = f.aheadEnd = f.behind = 0;
    if (f.shared) MarkShared();
    return code;
}

void CloseAll() {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_files[h].fd >= 0) CloseSlot(g_files[h]);
    }
}

uint16_t TakeSlot(int fd, const struct stat& st, bool readOnlyMedium, uint16_t& handle) {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        OpenFile& f = g_files[h];
        if (f.fd < 0) {
            f.fd = fd;
            f.device = st.st_dev;
            f.inode = st.st_ino;
            f.readOnlyMedium = readOnlyMedium;
            f.lostWrite = 0;
            f.ahead = f.aheadEnd = f.behind = 0;
            handle = h;
            MarkShared();
            return 0;
        }
    }
    close(fd);
    return kErrTooManyOpenFiles;
}

bool HasWildcard(const char* s) { return strchr(s, '?') != nullptr || strchr(s, '*') != nullptr; }

bool FreeSlotExists() {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_files[h].fd < 0) return true;
    }
    return false;
}

// Opens a found regular file read/write without following links or
// blocking; anything but a regular file is refused.  A plain open on a
// read-only file system opens for reading only.
uint16_t OpenEntry(int dirfd, const char* hostName, int extra, uint16_t& handle) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra;
    bool readOnlyMedium = false;
    int fd = openat(dirfd, hostName, O_RDWR | flags, 0644);
    if (fd < 0 && errno == EROFS && extra == 0) {
        fd = openat(dirfd, hostName, O_RDONLY | flags);
        readOnlyMedium = fd >= 0;
    }
    if (fd < 0) return DosCodeForErrno(errno, kErrFileNotFound);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kErrAccessDenied;
    }
    fcntl(fd, F_SETFL, 0);  // blocking again; no other status flag was asked for
    uint16_t code = TakeSlot(fd, st, readOnlyMedium, handle);
    // A truncated file: what other handles read ahead of it is gone.
    if (code == 0 && (extra & O_TRUNC)) DropAheadSameFile(g_files[handle]);
    return code;
}

// ---- DOS devices ----------------------------------------------------------------
// A name DOS takes for a device opens the device, on any drive and in any
// existing directory.  The model has no devices behind them: the null
// device stands for each (reads deliver nothing, writes are swallowed), and
// the handle says that it is a device.
uint16_t OpenDevice(uint16_t& handle) {
    if (!FreeSlotExists()) return kErrTooManyOpenFiles;
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return kErrGeneralFailure;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return kErrGeneralFailure;
    }
    uint16_t code = TakeSlot(fd, st, false, handle);
    if (code == 0) g_files[handle].isDevice = true;
    return code;
}

// ---- Drives held by a floppy image (fat_image.h) ------------------------------------
// A name on such a drive is walked through the image's directories; the
// drive is never written: create and make directory are 150, as DOS answers
// on a write-protected floppy.
struct ImageName {
    const FatVolume* volume = nullptr;
    uint32_t directory = 0;  // the directory holding the last component (0: the root)
    bool marked = false;     // a folder on the way is hidden or system
    const char* last = nullptr;  // the last component as written
    size_t lastLength = 0;
};

// True when the name's drive is mapped to a plain file, an image; then 0 and
// the walk of every component but the last, or the DOS code: 152 or 157 for
// an image that cannot be read or is no floppy, 3 for a missing or invalid
// directory on the way, 162 for a directory whose chain is cut.
bool OnImage(const char* name, ImageName& out, uint16_t& error) {
    const char* p;
    uint8_t drive = NameDrive(name, p);
    const char* root = drive < 26 ? Settings().driveRoot[drive] : nullptr;
    struct stat st;
    if (root == nullptr || stat(root, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    error = 0;
    out.volume = DriveVolume(root, error);
    if (out.volume == nullptr) return true;
    out.directory = 0;
    out.marked = false;
    for (;;) {
        while (IsSeparator(*p)) ++p;  // a doubled separator counts as one
        const char* end = p;
        while (*end != 0 && !IsSeparator(*end)) ++end;
        if (*end == 0) {
            out.last = p;
            out.lastLength = static_cast<size_t>(end - p);
            return true;
        }
        char canon[13], padded[11];
        if (!CanonicalComponent(p, static_cast<size_t>(end - p), false, canon)) {
            error = kErrPathNotFound;
            return true;
        }
        PaddedName(canon, padded);
        if (out.directory == 0 && ImageRules().fullRootHidesFolders && RootFull(*out.volume)) {
            error = kErrPathNotFound;
            return true;
        }
        FatEntry e;
        uint16_t found = FindFatEntry(*out.volume, out.directory, padded, e);
        if (found != 0 || !(e.attributes & kAttrDirectory)) {
            error = found == 0 || found == kErrFileNotFound ? static_cast<uint16_t>(kErrPathNotFound) : found;
            return true;
        }
        if (e.attributes & (kAttrHidden | kAttrSystem)) out.marked = true;
        out.directory = e.cluster;  // ".." of a folder in the root gives 0, the root
        p = end;
    }
}

// The last component as a lookup compares it; false for one DOS refuses.
bool LastPadded(const ImageName& n, char padded[11]) {
    char canon[13];
    if (n.lastLength == 0 || !CanonicalComponent(n.last, n.lastLength, false, canon)) return false;
    PaddedName(canon, padded);
    return true;
}

bool LastIsDevice(const char* last, size_t length) {
    char component[80];
    if (length == 0 || length >= sizeof component) return false;
    memcpy(component, last, length);
    component[length] = 0;
    return IsDeviceName(component);
}

uint16_t OpenOnImage(const ImageName& n, uint16_t& handle) {
    if (LastIsDevice(n.last, n.lastLength)) return OpenDevice(handle);
    char padded[11];
    if (!LastPadded(n, padded)) return kErrFileNotFound;
    if (n.marked && ImageRules().markedFolderEmpty) return kErrFileNotFound;
    if (ImageRules().highBytesRefused) {
        for (size_t i = 0; i < n.lastLength; ++i)
            if (static_cast<uint8_t>(n.last[i]) >= 0x80) return kErrPathNotFound;
    }
    FatEntry e;
    if (uint16_t code = FindFatEntry(*n.volume, n.directory, padded, e)) return code;
    if (e.attributes & kAttrDirectory) return kErrAccessDenied;
    if (e.attributes & kAttrReadOnly) return kErrAccessDenied;  // mode 2 asks for writing
    if (!FreeSlotExists()) return kErrTooManyOpenFiles;
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kErrGeneralFailure;
    struct stat st{};
    st.st_dev = static_cast<dev_t>(-1);  // an identity of its own: no host file is shared with it
    st.st_ino = static_cast<ino_t>(e.index + 1) ^ (static_cast<ino_t>(n.directory) << 32);
    uint16_t code = TakeSlot(fd, st, true, handle);
    if (code != 0) return code;
    OpenFile& f = g_files[handle];
    f.volume = n.volume;
    f.cluster = e.cluster;
    f.size = e.size;
    f.position = 0;
    return 0;
}

// The search's place, kept in the record's platform area: the DOS name of
// the entry it yielded last, so that it goes on after that name in DOS-name
// order whatever came or went in the directory meanwhile.
struct SearchPlace {
    char state;  // 'K' searching, 'E' ended
    uint8_t mask;
    char pattern[11];
    char last[12];       // NUL-padded; empty before the first entry
    char directory[79];  // the pattern's text up to its last component
};
static_assert(sizeof(SearchPlace) <= sizeof(SearchRecord::platform));

// Search order: "." and ".." first, then by DOS name.
int SearchRank(const char* name) { return strcmp(name, ".") == 0 ? 0 : strcmp(name, "..") == 0 ? 1 : 2; }
bool SearchAfter(const char* name, const char* last) {
    int a = SearchRank(name), b = SearchRank(last);
    return a != b ? a > b : strcmp(name, last) > 0;
}

bool Yields(const SearchPlace& place, const char* dosName, uint8_t attributes) {
    char padded[11];
    PaddedName(dosName, padded);
    return AttributesMatch(attributes, place.mask) && TemplateMatches(place.pattern, padded);
}

uint16_t Yield(SearchPlace& place, SearchRecord& r, const char* dosName, uint8_t attributes, int64_t size) {
    memset(place.last, 0, sizeof place.last);
    memcpy(place.last, dosName, strlen(dosName));
    strcpy(r.name, dosName);
    r.attributes = attributes;
    r.size = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    memcpy(r.platform, &place, sizeof place);
    return 0;
}

// A search on an image drive: its place in the directory's chain.
struct ImagePlace {
    char state;  // 'I' searching, 'E' ended
    uint8_t mask;
    uint8_t drive;
    char pattern[11];
    FatCursor cursor;
};
static_assert(sizeof(ImagePlace) <= sizeof(SearchRecord::platform));

uint16_t ImageSearchFrom(ImagePlace& place, SearchRecord& r) {
    uint16_t e = 0;
    const char* root = Settings().driveRoot[place.drive];
    const FatVolume* v = root != nullptr ? DriveVolume(root, e) : nullptr;
    if (v == nullptr) return e != 0 ? e : static_cast<uint16_t>(kErrDriveNotReady);
    const FatRules& rules = ImageRules();
    for (;;) {
        FatEntry entry;
        e = NextFatEntry(*v, place.cursor, entry);
        if (e == 0 && entry.End()) e = kErrNoMoreFiles;
        if (e != 0) {
            place.state = 'E';
            memcpy(r.platform, &place, sizeof place);
            return e;
        }
        if (entry.Deleted()) continue;
        uint8_t attributes = entry.attributes;
        if (rules.searchYieldsMarked && !(attributes & kAttrVolume)) attributes &= ~(kAttrHidden | kAttrSystem);
        if (!AttributesMatch(attributes, place.mask)) continue;
        char raw[11];
        RawName(entry, raw);
        if (rules.openIgnoresCase) {
            for (char& c : raw) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        if (!TemplateMatches(place.pattern, raw)) continue;
        strcpy(r.name, entry.name);
        r.attributes = entry.attributes;
        r.size = static_cast<int32_t>(entry.size > 0x7FFFFFFF ? 0x7FFFFFFF : entry.size);
        memcpy(r.platform, &place, sizeof place);
        return 0;
    }
}

uint16_t ImageFindFirst(const ImageName& n, const char* pattern, uint8_t mask, SearchRecord& r) {
    ImagePlace place{};
    if (n.lastLength == 0 || !PatternTemplate(n.last, n.lastLength, place.pattern)) return kErrNoMoreFiles;
    if (n.marked && ImageRules().markedFolderEmpty) return kErrNoMoreFiles;
    const char* rest;
    place.state = 'I';
    place.mask = mask;
    place.drive = NameDrive(pattern, rest);
    place.cursor.start = n.directory;
    return ImageSearchFrom(place, r);
}

uint16_t SearchFrom(SearchPlace& place, SearchRecord& r) {
    WriteBehindAll();  // sizes as the program wrote them
    char last[13] = {};
    memcpy(last, place.last, sizeof place.last);
    ResolvedName where;
    uint16_t e = ResolveParent(place.directory, where);
    if (e != 0) return e;
    if (!where.atRoot) {
        for (const char* dots : {".", ".."}) {
            if ((last[0] == 0 || SearchAfter(dots, last)) && Yields(place, dots, kAttrDirectory)) {
                return Yield(place, r, dots, kAttrDirectory, 0);
            }
        }
    }
    const std::vector<HostEntry>* entries = DirectoryListing(where.dirfd, e);
    if (entries == nullptr) return e;
    auto from = entries->begin();
    if (SearchRank(last) == 2 && last[0] != 0) {
        from = std::upper_bound(entries->begin(), entries->end(), last,
                                [](const char* name, const HostEntry& h) { return strcmp(name, h.dosName) < 0; });
    }
    for (auto it = from; it != entries->end(); ++it) {
        if (it->kind == HostKind::kSpecial) continue;  // FIFOs, devices and sockets do not show
        // A directory's attributes are 10h alone, whatever its mode.
        if (it->kind == HostKind::kDirectory && !AttributesMatch(kAttrDirectory, place.mask)) continue;
        char padded[11];
        PaddedName(it->dosName, padded);
        if (!TemplateMatches(place.pattern, padded)) continue;
        HostEntry h = *it;
        e = StatHostEntry(where.dirfd, h);
        if (e == kErrFileNotFound) continue;  // gone since the directory was read
        if (e != 0) return e;  // an entry that cannot be read ends no search early
        if (h.kind == HostKind::kSpecial || !AttributesMatch(h.attributes, place.mask)) continue;
        return Yield(place, r, h.dosName, h.attributes, h.size);
    }
    place.state = 'E';
    memcpy(r.platform, &place, sizeof place);
    return kErrNoMoreFiles;
}

}  // namespace

void HostDosReset() {
    CloseAll();
    ReleaseRetiredVolumes();
    ForgetHostListings();
    ArenaReset(Settings().freeMemory);
    g_clock = Settings().clockStart % kDayHundredths;
    g_lastReal = kDayHundredths;
    g_break = 0;
    PendingIoError = 0;
    SearchStatus = 0;
}

void SysInit() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed standard output is a write fault, not an end
}

uint16_t SysOpen(const char* name, uint16_t& handle) {
    CheckBreak();
    WriteBehindAll();
    ImageName image;
    uint16_t imageError;
    if (OnImage(name, image, imageError)) return imageError != 0 ? imageError : OpenOnImage(image, handle);
    ResolvedName r;
    if (uint16_t e = ResolveParent(name, r)) return e;
    if (LastIsDevice(r.lastText, r.lastLength)) return OpenDevice(handle);
    if (r.last[0] == 0 || HasWildcard(r.last)) return kErrFileNotFound;
    HostEntry e;
    if (uint16_t code = FindHostEntry(r.dirfd, r.last, e)) return code;
    if (e.kind != HostKind::kFile) return kErrAccessDenied;
    if (e.attributes & kAttrReadOnly) return kErrAccessDenied;  // mode 2 asks for writing
    if (!FreeSlotExists()) return kErrTooManyOpenFiles;
    return OpenEntry(r.dirfd, e.hostName.c_str(), 0, handle);
}

uint16_t SysCreate(const char* name, uint16_t& handle) {
    CheckBreak();
    WriteBehindAll();
    ImageName image;
    uint16_t imageError;
    if (OnImage(name, image, imageError)) {
        if (imageError != 0) return imageError;
        return LastIsDevice(image.last, image.lastLength) ? OpenDevice(handle) : static_cast<uint16_t>(kErrWriteProtected);
    }
    ResolvedName r;
    if (uint16_t e = ResolveParent(name, r)) return e;
    if (LastIsDevice(r.lastText, r.lastLength)) return OpenDevice(handle);
    if (r.last[0] == 0 || HasWildcard(r.last)) return kErrPathNotFound;
    if (strcmp(r.last, ".") == 0 || strcmp(r.last, "..") == 0) return kErrAccessDenied;
    if (!FreeSlotExists()) return kErrTooManyOpenFiles;
    HostEntry e;
    uint16_t found = FindHostEntry(r.dirfd, r.last, e);
    if (found == 0) {
        if (e.kind != HostKind::kFile) return kErrAccessDenied;
        if (e.attributes & kAttrReadOnly) return kErrAccessDenied;
        uint16_t code = OpenEntry(r.dirfd, e.hostName.c_str(), O_TRUNC, handle);
        if (code == 0) {
            // Normal attributes: no longer hidden or system.
            struct stat st;
            int fd = g_files[handle].fd;
            if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~(S_IXGRP | S_IXOTH) & 07777);
        }
        return code;
    }
    if (found != kErrFileNotFound) return found;
    // A new file takes the DOS name, upper case; O_EXCL refuses any host
    // entry of that exact name (a symbolic link among them).
    uint16_t code = OpenEntry(r.dirfd, r.last, O_CREAT | O_EXCL, handle);
    if (code == 0) NoteHostEntryMade(r.dirfd, r.last, HostKind::kFile);
    return code;
}

uint16_t SysRead(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done) {
    CheckBreak();
    done = 0;
    if (!FileHandleValid(handle)) return kErrInvalidHandle;
    OpenFile& f = g_files[handle];
    if (f.volume != nullptr) {
        uint8_t* plain = PlainBytes(buffer, bytes);
        uint8_t* to = plain != nullptr ? plain : BufferOf(f);
        uint32_t n = ReadFatFile(*f.volume, f.cluster, f.size, f.position, to, bytes);
        if (plain == nullptr && n > 0) FarCopy(buffer, NearToFar(to), static_cast<uint16_t>(n));
        f.position += n;
        done = static_cast<uint16_t>(n);
        return 0;
    }
    if (f.behind > 0) {
        if (uint16_t code = WriteBehind(f)) return code;
    }
    WriteBehindSameFile(f);
    uint8_t* plain = PlainBytes(buffer, bytes);
    uint32_t got = 0;
    while (got < bytes) {
        if (f.ahead < f.aheadEnd) {
            uint32_t n = std::min<uint32_t>(f.aheadEnd - f.ahead, bytes - got);
            if (plain != nullptr) {
                memcpy(plain + got, f.buffer.get() + f.ahead, n);
            } else {
                // Through the model's memory: the block lies in the VGA window.
                FarCopy(FarAdvance(buffer, static_cast<uint16_t>(got)), NearToFar(f.buffer.get() + f.ahead),
                        static_cast<uint16_t>(n));
            }
            f.ahead += n;
            got += n;
            continue;
        }
        uint32_t want = bytes - got;
        ssize_t n;
        bool direct = plain != nullptr && want >= kDirectRead;
        if (direct) {
            n = read(f.fd, plain + got, want);
        } else {
            n = read(f.fd, BufferOf(f), kBufferBytes);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return DosCodeForErrno(errno, kErrInvalidHandle);
        }
        if (n == 0) break;
        if (direct) {
            got += static_cast<uint32_t>(n);
        } else {
            f.ahead = 0;
            f.aheadEnd = static_cast<uint32_t>(n);
        }
    }
    done = static_cast<uint16_t>(got);
    return 0;
}

uint16_t SysWrite(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done) {
    CheckBreak();
    done = 0;
    if (!FileHandleValid(handle)) return kErrInvalidHandle;
    OpenFile& f = g_files[handle];
    if (bytes == 0) return 0;  // nothing written, nothing changed
    if (f.readOnlyMedium) return kErrWriteProtected;
    DropAhead(f);
    DropAheadSameFile(f);
    if (f.behind + bytes > kBufferBytes) {
        uint16_t code = WriteBehind(f);
        // A full disk: DOS writes what fits and reports the count; what was
        // kept behind did not fit, and this request is not written.
        if (code == kErrShortWrite) return 0;
        if (code != 0) return code;
    }
    uint8_t* to = BufferOf(f) + f.behind;
    if (uint8_t* plain = PlainBytes(buffer, bytes)) {
        memcpy(to, plain, bytes);
    } else {
        FarCopy(NearToFar(to), buffer, bytes);
    }
    f.behind += bytes;
    done = bytes;
    return 0;
}

uint16_t SysClose(uint16_t handle) {
    CheckBreak();
    if (!FileHandleValid(handle)) return kErrInvalidHandle;
    return CloseSlot(g_files[handle]);
}

uint16_t SysFileSize(uint16_t handle, int32_t& bytes) {
    CheckBreak();
    bytes = 0;
    if (!FileHandleValid(handle)) return kErrInvalidHandle;
    OpenFile& f = g_files[handle];
    if (f.volume != nullptr) {
        bytes = static_cast<int32_t>(f.size > 0x7FFFFFFF ? 0x7FFFFFFF : f.size);
        return 0;
    }
    if (f.isDevice) return 0;  // a device has no size
    WriteBehindSameFile(f);
    struct stat st;
    if (fstat(f.fd, &st) != 0) return DosCodeForErrno(errno, kErrInvalidHandle);
    int64_t size = st.st_size;
    if (f.behind > 0) {
        off_t at = lseek(f.fd, 0, SEEK_CUR);
        if (at >= 0) size = std::max<int64_t>(size, at + static_cast<int64_t>(f.behind));
    }
    if (size > 0x7FFFFFFF) return kErrAccessDenied;  // beyond what a DOS file can hold
    bytes = static_cast<int32_t>(size);
    return 0;
}

bool SysIsDevice(uint16_t handle) { return FileHandleValid(handle) && g_files[handle].isDevice; }

uint16_t SysFindFirst(const char* pattern, uint8_t mask, SearchRecord& r) {
    CheckBreak();
    SearchPlace place{};
    memset(r.platform, 0, sizeof r.platform);
    r.name[0] = 0;
    ImageName image;
    uint16_t imageError;
    if (OnImage(pattern, image, imageError)) {
        return imageError != 0 ? imageError : ImageFindFirst(image, pattern, mask, r);
    }
    ResolvedName where;
    if (uint16_t e = ResolveParent(pattern, where)) return e;
    if (where.lastLength == 0 || !PatternTemplate(where.lastText, where.lastLength, place.pattern)) {
        return kErrNoMoreFiles;
    }
    size_t dirLength = static_cast<size_t>(where.lastText - pattern);
    if (dirLength >= sizeof place.directory) return kErrPathNotFound;
    place.state = 'K';
    place.mask = mask;
    memcpy(place.directory, pattern, dirLength);
    place.directory[dirLength] = 0;
    return SearchFrom(place, r);
}

uint16_t SysFindNext(SearchRecord& r) {
    CheckBreak();
    if (r.platform[0] == 'I') {
        ImagePlace image;
        memcpy(&image, r.platform, sizeof image);
        if (image.drive >= 26) return kErrNoMoreFiles;
        return ImageSearchFrom(image, r);
    }
    SearchPlace place;
    memcpy(&place, r.platform, sizeof place);
    if (place.state != 'K') return kErrNoMoreFiles;
    place.directory[sizeof place.directory - 1] = 0;
    return SearchFrom(place, r);
}

uint16_t SysMakeDirectory(const char* name) {
    CheckBreak();
    WriteBehindAll();
    ImageName image;
    uint16_t imageError;
    if (OnImage(name, image, imageError)) return imageError != 0 ? imageError : static_cast<uint16_t>(kErrWriteProtected);
    ResolvedName r;
    if (uint16_t e = ResolveParent(name, r)) return e;
    if (r.last[0] == 0 || HasWildcard(r.last)) return kErrPathNotFound;
    if (strcmp(r.last, ".") == 0 || strcmp(r.last, "..") == 0) return kErrAccessDenied;
    HostEntry e;
    uint16_t found = FindHostEntry(r.dirfd, r.last, e);
    if (found == 0) return kErrAccessDenied;
    if (found != kErrFileNotFound) return found;
    if (mkdirat(r.dirfd, r.last, 0755) != 0) return DosCodeForErrno(errno, kErrPathNotFound);
    NoteHostEntryMade(r.dirfd, r.last, HostKind::kDirectory);
    return 0;
}

uint16_t SysWriteStdout(const char* text, uint16_t length) {
    CheckBreak();
    uint16_t put = 0;
    while (put < length) {
        ssize_t n = write(1, text + put, length - put);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            if (errno == EPIPE) return kErrWriteFault;
            return DosCodeForErrno(errno, kErrInvalidHandle);
        }
        if (n == 0) return kErrShortWrite;
        put = static_cast<uint16_t>(put + n);
    }
    return 0;
}

uint16_t SysAllocate(uint16_t paragraphs, uint16_t& segment) {
    CheckBreak();
    return ArenaAllocate(paragraphs, segment);
}

uint16_t SysFree(uint16_t segment) {
    CheckBreak();
    return ArenaFree(segment);
}

uint16_t SysLargestParagraphs() {
    CheckBreak();
    return ArenaLargest();
}

void SysTimeOfDay(TimeOfDay& t) {
    CheckBreak();
    uint32_t v;
    if (Settings().virtualClock) {
        v = g_clock;
        g_clock = (g_clock + 1) % kDayHundredths;
    } else {
        timespec now;
        v = RealHundredths(now);
        // A caller that waits reads the clock in a loop: while the value
        // stands still, let the window catch up with the colours loaded
        // last and give the core back until the next hundredth is due.
        if (v == g_lastReal) {
            WindowIdle();
            clock_gettime(CLOCK_REALTIME, &now);
            // The time left to the next 10 ms boundary of the real-time
            // clock, and 20 us more for a clock being slewed, slept on the
            // monotonic clock: a clock set back while the program sleeps
            // does not stretch the sleep.
            timespec left{0, 10000000 - now.tv_nsec % 10000000 + 20000};
            // The reading stands as it was taken: the next one is the new
            // hundredth, so a wait ends as soon as it is due.
            while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) CheckBreak();
        }
        g_lastReal = v;
    }
    ModelClockRead(v);
    t.hours = static_cast<uint8_t>(v / 360000);
    t.minutes = static_cast<uint8_t>(v / 6000 % 60);
    t.seconds = static_cast<uint8_t>(v / 100 % 60);
    t.hundredths = static_cast<uint8_t>(v % 100);
}

void SysExit(uint8_t code) {
    CloseAll();  // as DOS closes a program's files, writing what is kept behind
    // An output file of the model that could not be written fails a run that
    // would otherwise pass; the program's own console bytes are unchanged.
    if (!MachineShutdown() && code == 0) code = 1;
    exit(code);
}
