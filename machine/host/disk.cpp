// The floppy drives of the PC model: int 13h function 02h, read sectors.
//
// The host has no floppy controller; a drive holds a readable disk when its
// drive letter is mapped to a directory the program can read, or to a
// floppy image file:
//
//   drive 0 (A:), 1 (B:)   mapped (PCM_DRIVE_A, PCM_DRIVE_B) to a directory
//                          that opens for reading: status 00h, the sector
//                          is delivered; to an image file: its sector at the
//                          place the image's geometry gives (the boot
//                          sector's sectors a track and heads, 18 and 2 when
//                          they make no sense), status 00h, or 04h (sector
//                          not found) past the image's end; else status 80h
//                          (time-out, as the BIOS reports an empty drive)
//   any other number       status 01h (invalid request: no such floppy)
//   cylinder 0-79, head 0-1, sector 1-18 (a 1.44 MB disk); outside these
//                          status 04h (sector not found)
//
// The sector delivered for a directory is a blank boot sector (zeros, 55h
// AAh at its end); the installer's probe does not look at it.  A read never writes to the
// directory, and one request is one answer: no retries, no motor delay.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/host/disk.h"
#include "machine/host/settings.h"
#include "machine/machine.h"

namespace {

enum : uint8_t {
    kStatusOk = 0x00,
    kStatusBadCommand = 0x01,
    kStatusSectorNotFound = 0x04,
    kStatusTimeOut = 0x80,
};

constexpr uint8_t kFloppyDrives = 2;
constexpr uint16_t kSectorBytes = 512;

DiskRequestLog g_log;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A sector of an image file: 0, 04h past its end, 80h when it cannot be read.
uint8_t ImageSector(const char* path, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t* out) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kStatusTimeOut;
    struct stat st;
    uint8_t boot[kSectorBytes];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || pread(fd, boot, kSectorBytes, 0) != kSectorBytes) {
        close(fd);
        return kStatusTimeOut;
    }
    uint32_t perTrack = Le16(boot + 0x18), heads = Le16(boot + 0x1A);
    if (perTrack == 0 || perTrack > 63 || heads == 0 || heads > 2) perTrack = 18, heads = 2;
    if (sector > perTrack) {
        close(fd);
        return kStatusSectorNotFound;
    }
    off_t at = static_cast<off_t>(((uint32_t(cylinder) * heads + head) * perTrack + sector - 1) * kSectorBytes);
    ssize_t n = pread(fd, out, kSectorBytes, at);
    close(fd);
    return n == kSectorBytes ? kStatusOk : kStatusSectorNotFound;
}

bool IsImage(const char* root) {
    struct stat st;
    return root != nullptr && root[0] != 0 && stat(root, &st) == 0 && S_ISREG(st.st_mode);
}

bool DiskReadable(const char* root) {
    if (root == nullptr || root[0] == 0) return false;
    DIR* d = opendir(root);
    if (d == nullptr) return false;
    closedir(d);
    return true;
}

}  // namespace

const DiskRequestLog& DiskRequests() { return g_log; }

void DiskRequestsReset() { g_log = DiskRequestLog{}; }

uint8_t DiskReadSector(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, void* buffer) {
    if (g_log.count < kDiskLogMax) g_log.drive[g_log.count] = drive;
    ++g_log.count;

    if (drive >= kFloppyDrives) return kStatusBadCommand;
    if (cylinder > 79 || head > 1 || sector < 1 || sector > 36) return kStatusSectorNotFound;
    const char* root = Settings().driveRoot[drive];
    if (IsImage(root)) return ImageSector(root, cylinder, head, sector, static_cast<uint8_t*>(buffer));
    if (sector > 18) return kStatusSectorNotFound;
    if (!DiskReadable(Settings().driveRoot[drive])) return kStatusTimeOut;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < kSectorBytes; ++i) out[i] = 0;
    out[510] = 0x55;
    out[511] = 0xAA;
    return kStatusOk;
}
