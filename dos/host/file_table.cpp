// The host DOS layer's open files: a table of 20 handles as DOS keeps per
// program; 0 to 4 are the standard devices, so a program has 15 files open
// at most (then 4, too many open files).
//
// Each open file has a buffer of 64 KiB: reads take whole host reads ahead,
// writes are kept behind until the buffer fills, another request needs the
// file, or the file is closed.  A count a read reports is what the host
// file gave.  A write kept behind that then fails (a full disk) fails the
// request that finds it and, always, the file's close: no failure is lost
// before the file is closed.  Handles of one host file see each other's
// writes.  A file of a floppy image (image_drive.cpp) is read from its
// volume; its slot holds the null device so that the slot is taken.
#include "dos/host/file_table.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "dos/dos_platform.h"
#include "dos/host/fat_image.h"
#include "dos/host/names.h"
#include "machine/host/dos_hooks.h"

namespace host_dos {
namespace {

// A read at least this large goes straight to its destination.
constexpr uint32_t kDirectRead = 0x1000;

OpenFile g_files[kHandles];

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

}  // namespace

OpenFile& Slot(uint16_t handle) { return g_files[handle]; }

bool FileHandleValid(uint16_t h) { return h >= kFirstFileHandle && h < kHandles && g_files[h].fd >= 0; }

void WriteBehindAll() {
    for (OpenFile& o : g_files) {
        if (o.fd >= 0 && o.behind > 0) WriteBehind(o);
    }
}

static uint16_t CloseSlot(OpenFile& f) {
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

bool FreeSlotExists() {
    for (uint16_t h = kFirstFileHandle; h < kHandles; ++h) {
        if (g_files[h].fd < 0) return true;
    }
    return false;
}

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

}  // namespace host_dos

using namespace host_dos;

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
