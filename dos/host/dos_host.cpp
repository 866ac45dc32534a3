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

#include <vector>

#include "dos/dos_platform.h"
#include "dos/host/arena.h"
#include "dos/host/host_dos.h"
#include "dos/host/names.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/window.h"

namespace {

constexpr uint16_t kHandles = 20;
constexpr uint16_t kFirstFileHandle = 5;
constexpr uint32_t kDayHundredths = 8640000;

int g_fd[kHandles] = {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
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

bool FileHandleValid(uint16_t h) { return h >= kFirstFileHandle && h < kHandles && g_fd[h] >= 0; }

uint16_t TakeSlot(int fd, uint16_t& handle) {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_fd[h] < 0) {
            g_fd[h] = fd;
            handle = h;
            return 0;
        }
    }
    close(fd);
    return 4;
}

bool HasWildcard(const char* s) { return strchr(s, '?') != nullptr || strchr(s, '*') != nullptr; }

bool FreeSlotExists() {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_fd[h] < 0) return true;
    }
    return false;
}

// Opens a found regular file read/write without following links or
// blocking; anything but a regular file is refused.
uint16_t OpenEntry(int dirfd, const char* hostName, int extra, uint16_t& handle) {
    int fd = openat(dirfd, hostName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra, 0644);
    if (fd < 0) return DosCodeForErrno(errno, 2);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 5;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return TakeSlot(fd, handle);
}

// The directory entries a search walks: "." and ".." below the root, then
// files and directories by DOS name.  Special files do not show.
void SearchEntries(const ResolvedName& where, std::vector<HostEntry>& out) {
    std::vector<HostEntry> all;
    out.clear();
    if (!where.atRoot) {
        for (const char* dots : {".", ".."}) {
            HostEntry e;
            strcpy(e.dosName, dots);
            e.kind = HostKind::kDirectory;
            e.attributes = 0x10;
            e.size = 0;
            out.push_back(e);
        }
    }
    if (!ListHostDirectory(where.dirfd, all)) return;
    for (HostEntry& e : all) {
        if (e.kind != HostKind::kSpecial) out.push_back(e);
    }
}

// The search's place, kept in the record's platform area.
struct SearchPlace {
    char magic[2];
    uint8_t mask;
    char pattern[11];
    uint16_t next;
    char directory[88];  // the pattern's text up to its last component
};
static_assert(sizeof(SearchPlace) <= sizeof(SearchRecord::platform));

uint16_t SearchFrom(SearchPlace& place, SearchRecord& r, uint16_t notFound) {
    ResolvedName where;
    uint16_t e = ResolveParent(place.directory, where);
    if (e != 0) return e;
    std::vector<HostEntry> entries;
    SearchEntries(where, entries);
    for (size_t i = place.next; i < entries.size(); ++i) {
        const HostEntry& h = entries[i];
        char padded[11];
        PaddedName(h.dosName, padded);
        if (!AttributesMatch(h.attributes, place.mask) || !TemplateMatches(place.pattern, padded)) continue;
        place.next = static_cast<uint16_t>(i + 1);
        strcpy(r.name, h.dosName);
        r.attributes = h.attributes;
        r.size = h.size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(h.size);
        memcpy(r.platform, &place, sizeof place);
        return 0;
    }
    place.next = static_cast<uint16_t>(entries.size());
    memcpy(r.platform, &place, sizeof place);
    return notFound;
}

}  // namespace

void HostDosReset() {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_fd[h] >= 0) close(g_fd[h]);
        g_fd[h] = -1;
    }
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
    ResolvedName r;
    if (uint16_t e = ResolveParent(name, r)) return e;
    if (r.last[0] == 0 || HasWildcard(r.last)) return 2;
    HostEntry e;
    if (!FindHostEntry(r.dirfd, r.last, e)) return 2;
    if (e.kind != HostKind::kFile) return 5;
    if (e.attributes & kAttrReadOnly) return 5;  // mode 2 asks for writing
    if (!FreeSlotExists()) return 4;
    return OpenEntry(r.dirfd, e.hostName.c_str(), 0, handle);
}

uint16_t SysCreate(const char* name, uint16_t& handle) {
    CheckBreak();
    ResolvedName r;
    if (uint16_t e = ResolveParent(name, r)) return e;
    if (r.last[0] == 0 || HasWildcard(r.last)) return 3;
    if (strcmp(r.last, ".") == 0 || strcmp(r.last, "..") == 0) return 5;
    if (!FreeSlotExists()) return 4;
    HostEntry e;
    if (FindHostEntry(r.dirfd, r.last, e)) {
        if (e.kind != HostKind::kFile) return 5;
        if (e.attributes & kAttrReadOnly) return 5;
        uint16_t code = OpenEntry(r.dirfd, e.hostName.c_str(), O_TRUNC, handle);
        if (code == 0) {
            // Normal attributes: no longer hidden or system.
            struct stat st;
            if (fstat(g_fd[handle], &st) == 0) fchmod(g_fd[handle], st.st_mode & ~(S_IXGRP | S_IXOTH) & 07777);
        }
        return code;
    }
    // A new file takes the DOS name, upper case; O_EXCL refuses any host
    // entry of that exact name (a symbolic link among them).
    return OpenEntry(r.dirfd, r.last, O_CREAT | O_EXCL, handle);
}

uint16_t SysRead(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done) {
    CheckBreak();
    done = 0;
    if (!FileHandleValid(handle)) return 6;
    std::vector<uint8_t> data(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = read(g_fd[handle], data.data() + got, bytes - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return DosCodeForErrno(errno, 6);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // Through the model's memory: a block may lie in the VGA window.
    if (got > 0) FarCopy(buffer, NearToFar(data.data()), static_cast<uint16_t>(got));
    done = static_cast<uint16_t>(got);
    return 0;
}

uint16_t SysWrite(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done) {
    CheckBreak();
    done = 0;
    if (!FileHandleValid(handle)) return 6;
    if (bytes == 0) return 0;
    std::vector<uint8_t> data(bytes);
    FarCopy(NearToFar(data.data()), buffer, bytes);
    size_t put = 0;
    while (put < bytes) {
        ssize_t n = write(g_fd[handle], data.data() + put, bytes - put);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk: DOS writes what fits and reports the count.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            if (put > 0) break;
            return DosCodeForErrno(errno, 6);
        }
        put += static_cast<size_t>(n);
    }
    done = static_cast<uint16_t>(put);
    return 0;
}

uint16_t SysClose(uint16_t handle) {
    CheckBreak();
    if (!FileHandleValid(handle)) return 6;
    int fd = g_fd[handle];
    g_fd[handle] = -1;
    if (close(fd) != 0 && errno != EINTR) return DosCodeForErrno(errno, 6);
    return 0;
}

uint16_t SysFileSize(uint16_t handle, int32_t& bytes) {
    CheckBreak();
    bytes = 0;
    if (!FileHandleValid(handle)) return 6;
    struct stat st;
    if (fstat(g_fd[handle], &st) != 0) return DosCodeForErrno(errno, 6);
    if (st.st_size > 0x7FFFFFFF) return 5;  // beyond what a DOS file can hold
    bytes = static_cast<int32_t>(st.st_size);
    return 0;
}

uint16_t SysFindFirst(const char* pattern, uint8_t mask, SearchRecord& r) {
    CheckBreak();
    SearchPlace place{};
    memset(r.platform, 0, sizeof r.platform);
    r.name[0] = 0;
    if (strlen(pattern) >= sizeof place.directory) return 3;
    ResolvedName where;
    if (uint16_t e = ResolveParent(pattern, where)) return e;
    if (where.lastLength == 0 || !PatternTemplate(where.lastText, where.lastLength, place.pattern)) return 18;
    place.magic[0] = 'K';
    place.magic[1] = 'S';
    place.mask = mask;
    place.next = 0;
    size_t dirLength = static_cast<size_t>(where.lastText - pattern);
    memcpy(place.directory, pattern, dirLength);
    place.directory[dirLength] = 0;
    return SearchFrom(place, r, 18);
}

uint16_t SysFindNext(SearchRecord& r) {
    CheckBreak();
    SearchPlace place;
    memcpy(&place, r.platform, sizeof place);
    if (place.magic[0] != 'K' || place.magic[1] != 'S') return 18;
    place.directory[sizeof place.directory - 1] = 0;
    return SearchFrom(place, r, 18);
}

uint16_t SysMakeDirectory(const char* name) {
    CheckBreak();
    ResolvedName r;
    if (uint16_t e = ResolveParent(name, r)) return e;
    if (r.last[0] == 0 || HasWildcard(r.last)) return 3;
    if (strcmp(r.last, ".") == 0 || strcmp(r.last, "..") == 0) return 5;
    HostEntry e;
    if (FindHostEntry(r.dirfd, r.last, e)) return 5;
    if (mkdirat(r.dirfd, r.last, 0755) != 0) return DosCodeForErrno(errno, 3);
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
            if (errno == EPIPE) return 160;
            return DosCodeForErrno(errno, 6);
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
        clock_gettime(CLOCK_REALTIME, &now);
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        v = static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
                                  now.tv_nsec / 10000000);
        // A caller that waits reads the clock in a loop: give the core back
        // while the value stands still, and let the window catch up with the
        // colours loaded last.
        if (v == g_lastReal) {
            WindowIdle();
            usleep(1000);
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
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_fd[h] >= 0) close(g_fd[h]);
        g_fd[h] = -1;
    }
    // An output file of the model that could not be written fails a run that
    // would otherwise pass; the program's own console bytes are unchanged.
    if (!MachineShutdown() && code == 0) code = 1;
    exit(code);
}
