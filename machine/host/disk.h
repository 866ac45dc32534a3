// The floppy drives of the PC model (disk.cpp), as tests reach them besides
// machine.h's DiskReadSector.
#pragma once

#include <stdint.h>

// The drive numbers of the int 13h requests made since the last reset, in
// order (at most kDiskLogMax are kept; the count goes on past it).
constexpr uint16_t kDiskLogMax = 16;
struct DiskRequestLog {
    uint16_t count;
    uint8_t drive[kDiskLogMax];
};
const DiskRequestLog& DiskRequests();
void DiskRequestsReset();
