// The VGA adapter of the host model, for the model's own files and tests.
//
//   vga_ports.cpp   the port decode (3C4h-3DAh) and Input Status 1 (3DAh)
//   vga_seq.cpp     sequencer 3C4h/3C5h: Map Mask
//   vga_gc.cpp      graphics controller 3CEh/3CFh: Read Map Select
//   vga_attr.cpp    attribute controller (through the BIOS): palette
//                   registers, mode control, colour select, the colour page
//   vga_dac.cpp     DAC 3C7h/3C8h/3C9h
//   vga_memory.cpp  the window A0000h-AFFFFh: planes and the 13h memory
//   vga_bios.cpp    int 10h: mode set and the palette functions, with the
//                   defaults of vga_bios_tables.cpp
//   vga_picture.cpp what the screen shows, and the adapter dump
//
// The adapter keeps its registers and marks what changed; when a screen
// picture is taken is decided by the frame clock (frame_clock.h).
#pragma once

#include <stdint.h>

#include <vector>

// Sequencer, 3C4h index / 3C5h data.  The model decodes three index bits.
struct VgaSequencer {
    uint8_t index;
    uint8_t mapMask;  // 02h: bits 0-3 enable planes 0-3 for processor writes
    uint8_t held[8];  // by index, the others: kept as written, no effect
};

// Graphics controller, 3CEh index / 3CFh data.  Four index bits decoded;
// write mode 0, no rotation, Set/Reset off, as the BIOS leaves them.
struct VgaGraphics {
    uint8_t index;
    uint8_t readMapSelect;  // 04h: bits 0-1, the plane processor reads return
    uint8_t bitMask;        // 08h: FFh after a mode set
    uint8_t held[16];       // by index, the others: kept as written, no effect
};

// Attribute register indexes past the palette registers.
constexpr uint8_t kAttrModeControl = 0x10;
constexpr uint8_t kAttrOverscan = 0x11;
constexpr uint8_t kAttrColourPlaneEnable = 0x12;
constexpr uint8_t kAttrPanning = 0x13;
constexpr uint8_t kAttrColourSelect = 0x14;
constexpr uint8_t kAttrPages16 = 0x80;  // mode control bit 7: 16 pages of 16

// Attribute controller, reached through int 10h AX=1007h/1008h/1013h.
struct VgaAttribute {
    uint8_t palette[16];      // 00h-0Fh: colour number -> DAC register bits
    uint8_t modeControl;      // 10h: bit 7 selects 16 pages of 16 colours (else 4 of 64)
    uint8_t overscan;         // 11h
    uint8_t colourPlaneEnable;  // 12h: bits 0-3, the planes a pixel takes bits from
    uint8_t panning;          // 13h
    uint8_t colourSelect;     // 14h: bits 0-3 the page of 16 pages; bits 2-3 the page of 4
    // Derived from 10h and 14h when either is written:
    uint8_t page;      // the colour page, as int 10h AX=101Ah reports it in BH
    uint8_t pageBase;  // the DAC register bits the page supplies
    uint8_t pageBits;  // the bits a palette register supplies: 3Fh or 0Fh
};

// The DAC's read or write address and where it stands in the red, green,
// blue cycle of the data port.
struct VgaDacAddress {
    uint8_t index;
    uint8_t component;  // 0 red, 1 green, 2 blue
};

// Input Status 1, 3DAh: the frame the model makes of its reads.
struct VgaInputStatus {
    uint32_t reads;    // reads of the port: the frame's clock
    bool lastRetrace;  // bit 3 as the previous read gave it
    int stuck;         // -1, or the value the port always reads (tests)
};

// The adapter's state.
struct VgaState {
    uint8_t mode;  // the BIOS video mode, 03h at power-on
    VgaSequencer seq;
    VgaGraphics gc;
    VgaAttribute attr;
    uint8_t dac[256][3];  // the DAC registers: 6-bit red, green, blue
    VgaDacAddress dacWrite, dacRead;
    VgaInputStatus status;
    alignas(64) uint8_t planes[4][0x10000];  // planar modes (aligned for the block fills)
    uint8_t linear[0x10000];     // mode 13h, one byte per pixel
};

// The adapter's state.  A caller that changes the mode or Map Mask through it
// does so before the next write into the window (a write checks the state
// again after each call of Vga()); one that changes attribute registers goes
// through VgaAttributeWrite, which keeps the page in step.
VgaState& Vga();
// The same state for the adapter's own files, which keep the write target in
// step themselves.
extern VgaState g_vga;
// VgaMemoryFill, VgaMemoryCopy: blocks of processor writes (far_ptr.h).

// The adapter as a mode set of `request` leaves it (int 10h AH=00h: 03h, 12h,
// 13h; bit 7 keeps video memory); other modes are ignored.
void VgaSetMode(uint8_t request);
// Power-on: all zero, then mode 03h (DAC registers 64 to 255 at 0).
void VgaAdapterReset();

// ---- Register handlers (one file each) ----------------------------------------
uint8_t VgaSeqIndexRead();
void VgaSeqIndexWrite(uint8_t value);
uint8_t VgaSeqDataRead();
void VgaSeqDataWrite(uint8_t value);
uint8_t VgaGcIndexRead();
void VgaGcIndexWrite(uint8_t value);
uint8_t VgaGcDataRead();
void VgaGcDataWrite(uint8_t value);
void VgaDacReadAddressWrite(uint8_t value);
void VgaDacWriteAddressWrite(uint8_t value);
uint8_t VgaDacDataRead();
void VgaDacDataWrite(uint8_t value);
void VgaDacSet(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Attribute registers by index (00h-14h); an index past 14h reads 0 and
// writes nothing.
uint8_t VgaAttributeRead(uint8_t index);
void VgaAttributeWrite(uint8_t index, uint8_t value);
// Where the next write into the window lands (vga_memory.cpp): called when the
// mode or Map Mask changes.
void VgaRetarget();

// Input Status 1 reads in one frame, and of them the reads in the retrace.
constexpr uint32_t kFrameReads = 16;
constexpr uint32_t kRetraceReads = 4;

// The defaults the BIOS leaves (vga_bios_tables.cpp), read off the reference PC.
extern const uint8_t kBiosDac16[192];
extern const uint8_t kBiosDac256[768];
extern const uint8_t kBiosPalette16[17];
extern const uint8_t kBiosPalette256[17];

// What changed since the frame clock last looked: the picture (video memory,
// colours, paging, mode), and of it the colours, paging or mode alone.
// Memory writes set the first inline (far_ptr.h).
extern bool g_vgaPictureChanged;
extern bool g_vgaColoursChanged;

// ---- What the screen shows (vga_picture.cpp) ------------------------------------
// Colour number, palette register, paging, DAC, 8-bit red, green, blue per
// pixel.  Width 0 for a mode whose picture the model does not draw (text modes).
struct VgaPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
VgaPicture VgaVisible();

// The adapter's state in the layout of machine/vga_dump_layout.h.
std::vector<uint8_t> VgaDump();

// The DAC register a pixel of colour number c shows through in a 16-colour mode.
uint8_t VgaDacIndex16(uint8_t c);
