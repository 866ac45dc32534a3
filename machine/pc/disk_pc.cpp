// The disk BIOS in real mode: int 13h.
#include "machine/machine.h"

uint8_t DiskReadSector(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, void* buffer) {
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
