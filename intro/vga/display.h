// VGA display control: the one place that makes video BIOS requests (int 10h)
// and writes the VGA registers.  Video memory itself is written by the
// decoders and the drawing code.
//
// Registers used:
//   3C4h/3C5h  sequencer index/data; index 02h Map Mask (planes taking writes)
//   3CEh/3CFh  graphics controller index/data; index 04h Read Map Select
//   3C8h       DAC write address;  3C9h DAC data (red, green, blue, then +1)
//   3DAh       Input Status 1; bit 3 set while a vertical retrace runs
// The operations keep no state: the mode, the colours and the planes live in
// the adapter.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

constexpr uint8_t kMode13 = 0x13;  // 320 x 200, 256 colours, one byte per pixel
constexpr uint8_t kMode12 = 0x12;  // 640 x 480, 16 colours, four planes

constexpr uint8_t kColours16 = 16;  // colours of a mode-12h picture

// For colour k of a 16-colour picture, the DAC register that shows it: the
// values the BIOS leaves in the sixteen palette registers of mode 12h.
extern const uint8_t ColourRegisterMap[kColours16];

// Reads of 3DAh a retrace wait makes per phase (bit 3 to fall, then to rise)
// before it gives up: a frame lasts about 14 ms, far fewer reads than this,
// so only an adapter whose bit never changes reaches the limit.
constexpr uint32_t kRetraceReadLimit = 0x100000;

// The video BIOS's display combination (int 10h AX=1A00h): true when it
// knows the call (AL=1Ah) and the active display (BL) is on a VGA: 07h
// monochrome or 08h colour display.  MCGA (0Bh, 0Ch) has mode 13h but not
// 12h nor the planes; EGA, CGA and Hercules BIOSes do not know the call.
bool HasVga();

void SetVideoMode(uint8_t mode);  // int 10h AH=00h
void SelectPaging16();            // 16 pages of 16 DAC registers, page 0
void SelectPaging4();             // 4 pages of 64 DAC registers, page 0

// Loads `count` DAC registers from `first` on with the triples that begin
// 48 x block bytes after `source`.  With sync: on a retrace, and a count above
// 128 in two halves, the second at the next retrace.  Registers past 255 are
// not loaded (the count is cut to 256 - first); a count of 0 loads nothing.
void SetDacBlock(uint8_t first, uint16_t count, FarPtr source, uint8_t block, bool sync);

void SetPalette256(FarPtr palette);  // 768 bytes, registers 0-255, two retraces
void SetPalette16(FarPtr palette);   // 48 bytes through the BIOS, ColourRegisterMap

// Map Mask with only bit p set, Read Map Select p.  Planes 4 to 7 enable no
// plane for writing.
void SelectPlane(uint8_t plane);
void EnableAllPlanes();  // Map Mask 0Fh; Read Map Select unchanged

// Returns just after a vertical retrace has begun (bit 3 of 3DAh seen 0, then
// 1), or after kRetraceReadLimit reads in a phase.  True when it saw the retrace.
bool WaitRetrace();
