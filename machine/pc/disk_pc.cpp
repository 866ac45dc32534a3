// The disk BIOS in real mode: int 13h.
//
// The floppy controller moves a sector by DMA, which cannot cross a 64 KiB
// boundary of physical memory; the BIOS then fails the read with status 09h
// whatever the disk holds.  Where the caller's buffer would cross one, the
// sector is read into the half of a 1024-byte area that does not, and copied.
#include "machine/machine.h"

namespace {

constexpr uint16_t kSectorBytes = 512;
uint8_t g_bounce[2 * kSectorBytes];

uint16_t DataSegment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

bool CrossesDmaBoundary(const void* p) {
    uint32_t linear = static_cast<uint32_t>(DataSegment()) * 16 +
                      static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
    return (linear & 0xFFFF) + kSectorBytes > 0x10000;
}

uint8_t ReadInto(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, void* buffer) {
    uint16_t ax = 0x0201;  // read 1 sector
    uint16_t cx = static_cast<uint16_t>(cylinder << 8 | sector);
    uint16_t dx = static_cast<uint16_t>(head << 8 | drive);
    uint16_t bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer));  // ES:BX, ES = DS
    uint16_t carry;
    asm volatile(
        "pushl %%ebp\n\t"
        "int $0x13\n\t"
        "popl %%ebp\n\t"
        "sbbw %w1, %w1"
        : "+a"(ax), "=S"(carry), "+b"(bx), "+c"(cx), "+d"(dx)
        :
        : "memory", "cc", "edi");
    if (!carry) return 0;
    uint8_t status = static_cast<uint8_t>(ax >> 8);
    return status != 0 ? status : 0xFF;
}

}  // namespace

uint8_t DiskReadSector(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, void* buffer) {
    if (!CrossesDmaBoundary(buffer)) return ReadInto(drive, cylinder, head, sector, buffer);
    uint8_t* area = CrossesDmaBoundary(g_bounce) ? g_bounce + kSectorBytes : g_bounce;
    uint8_t status = ReadInto(drive, cylinder, head, sector, area);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < kSectorBytes; ++i) out[i] = area[i];
    return status;
}
