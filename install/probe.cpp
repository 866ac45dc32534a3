// ProbeDrive: one BIOS read of a floppy's first sector, no reset, no retry.
// Any disk whose first sector reads passes; its content is not looked at.
#include "install/install.h"
#include "machine/machine.h"

namespace {
uint8_t g_sector[512];  // the probe's sector buffer; its content is not used
}

uint8_t ProbeDrive(uint8_t drive) { return DiskReadSector(drive, 0, 0, 1, g_sector); }
