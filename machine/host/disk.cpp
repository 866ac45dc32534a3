// The floppy drives of the PC model: int 13h function 02h, read sectors.
//
// The host has no floppy controller; a drive holds a readable disk when its
// drive letter is mapped to a directory the program can read:
//
//   drive 0 (A:), 1 (B:)   mapped (PCM_DRIVE_A, PCM_DRIVE_B) to a directory
//                          that opens for reading: status 00h, the sector
//                          is delivered; else status 80h (time-out, as the
//                          BIOS reports an empty drive)
//   any other number       status 01h (invalid request: no such floppy)
//   cylinder 0-79, head 0-1, sector 1-18 (a 1.44 MB disk); outside these
//                          status 04h (sector not found)
//
// The sector delivered is a blank boot sector (zeros, 55h AAh at its end);
// the installer's probe does not look at it.  A read never writes to the
// directory, and one request is one answer: no retries, no motor delay.
#include <dirent.h>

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
    if (cylinder > 79 || head > 1 || sector < 1 || sector > 18) return kStatusSectorNotFound;
    if (!DiskReadable(Settings().driveRoot[drive])) return kStatusTimeOut;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < kSectorBytes; ++i) out[i] = 0;
    out[510] = 0x55;
    out[511] = 0xAA;
    return kStatusOk;
}
