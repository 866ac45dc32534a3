// The DOS primitives on the host: POSIX calls with DOS rules (names.cpp for
// names, arena.cpp for memory).  What DOS answers, the host answers; DOSBox
// is the reference where DOS leaves a doubt.
//
// Handles and their buffers: file_table.cpp; drives held by a floppy image:
// image_drive.cpp.  Files are opened by their DOS name walked from the drive's root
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
#include <vector>

#include "dos/dos_platform.h"
#include "dos/host/arena.h"
#include "dos/host/fat_image.h"
#include "dos/host/file_table.h"
#include "dos/host/host_start.h"
#include "dos/host/image_drive.h"
#include "dos/host/names.h"
#include "machine/host/dos_hooks.h"
#include "machine/host/settings.h"

using namespace host_dos;

namespace {

constexpr uint32_t kDayHundredths = 8640000;

volatile sig_atomic_t g_break = 0;
uint32_t g_clock = 0;
uint32_t g_lastReal = kDayHundredths;

void OnBreak(int) {
    if (g_break) _exit(255);
    g_break = 1;
}

// The host's local time of day in hundredths, and the instant it was read.
uint32_t RealHundredths(timespec& now) {
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
                                 now.tv_nsec / 10000000);
}

bool HasWildcard(const char* s) { return strchr(s, '?') != nullptr || strchr(s, '*') != nullptr; }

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

// DOS looks at the break flag when a program calls it.
void host_dos::CheckBreak() {
    if (g_break) SysExit(255);
}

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
            int fd = Slot(handle).fd;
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
    uint16_t imageError;
    if (ImageFindNext(r, imageError)) return imageError;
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
