// The adapter dump: one file that holds the state of the VGA adapter, written
// by VGADUMP.COM on a PC and by the host model when a program ends, so that
// the two can be compared byte for byte.
//
//   offset  bytes  content
//   0       4      "KVGA"
//   4       1      layout version, 1
//   5       1      video mode (BIOS data area 0040:0049h)
//   6       1      colour paging mode (int 10h AX=101Ah, BL): 0 = 4 pages of 64, 1 = 16 of 16
//   7       1      colour page (AX=101Ah, BH)
//   8       1      sequencer Map Mask (index 02h)
//   9       1      graphics controller Read Map Select (index 04h), as read back
//   10      6      0
//   16      768    DAC registers 0 to 255: red, green, blue (read through 3C7h/3C9h)
//   784     17     palette registers 0 to 15 and the overscan register (AX=1007h, 1008h)
//   801     15     0
//   816     ...    video memory: mode 13h the 64000 bytes from A000:0000; mode 12h
//                  planes 0 to 3, 38400 bytes each; any other mode nothing
#pragma once

#include <stdint.h>

constexpr uint16_t kDumpMode = 5;
constexpr uint16_t kDumpPagingMode = 6;
constexpr uint16_t kDumpPage = 7;
constexpr uint16_t kDumpMapMask = 8;
constexpr uint16_t kDumpReadMap = 9;
constexpr uint16_t kDumpDac = 16;
constexpr uint16_t kDumpPalette = 784;
constexpr uint16_t kDumpMemory = 816;
constexpr uint16_t kDumpHeaderBytes = 816;
