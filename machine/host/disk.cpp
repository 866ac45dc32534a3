// Placeholder floppy drives until the disk model lands.
#include "machine/machine.h"

uint8_t DiskReadSector(uint8_t, uint8_t, uint8_t, uint8_t, void*) { return 0x80; }
