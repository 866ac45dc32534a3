// The picture intro: packed pictures and their decoders, planar drawing,
// putting pictures on and off the screen, the time-of-day wait and the show.
//
// PackedPicture, on disk and in memory: a 32-bit little-endian count N of
// packed bytes, then the packed bytes.  Only the low 16 bits of N are used.
// A code is a control byte c (signed 8 bits) and its operands:
//   80h..FFh  run: the one operand byte repeated -c times (80h: 128 times)
//   01h..7Fh  literal: the c operand bytes copied
//   00h       empty literal
// Palette256: 768 bytes, Palette16: 48 bytes; red, green, blue triples of
// 6-bit DAC intensities.
//
// Bounds.  Every decoder is told how many packed bytes were loaded and how
// much its destination holds.  It reads no byte past the loaded ones: a code
// whose operands were not all loaded is not carried out, and decoding ends
// there.  It writes no byte past its destination: the bytes a code produces
// beyond it are counted but dropped.  So a bad picture shows what its loaded
// bytes give, and nothing outside the buffers is touched.
#pragma once

#include <stdint.h>

#include "dos/dos.h"
#include "machine/machine.h"

constexpr uint16_t kWorkingBufferBytes = 65000;
constexpr uint16_t kHeaderBytes = 4;
constexpr uint16_t kPaletteAreaBytes = 768;
constexpr uint16_t kPalette256Bytes = 768;
constexpr uint16_t kPalette16Bytes = 48;
constexpr uint16_t kScratchBytes = 40960;

// ---- Screen geometry ------------------------------------------------------------
// Video memory of both modes begins at A000h:0000.  Mode 13h: one byte per
// pixel, rows of 320 bytes.  Mode 12h: four planes, each row 80 bytes of 8
// pixels, the leftmost in bit 7; plane k holds bit k of a pixel's colour.
constexpr uint16_t kVideoSegment = 0xA000;
constexpr uint32_t kVideoWindowBytes = 0x10000;  // what one segment reaches
constexpr uint16_t kScreen13Width = 320;         // pixels, and bytes, per row
constexpr uint16_t kScreen13Rows = 200;
constexpr uint16_t kScreen13Bytes = kScreen13Width * kScreen13Rows;  // 64000
constexpr uint16_t kPixelsPerByte = 8;
constexpr uint16_t kPlanarWidth = 640;  // pixels per row
constexpr uint16_t kPlanarRows = 480;
constexpr uint16_t kPlanarRowBytes = kPlanarWidth / kPixelsPerByte;  // 80
constexpr uint16_t kPlaneBytes = kPlanarRowBytes * kPlanarRows;      // 38400
constexpr uint8_t kPlanes = 4;

// A packed picture in memory: its buffer, which begins with the header, and
// how many of the buffer's bytes, header included, were loaded.
struct PackedPicture {
    FarPtr bytes;
    uint16_t loaded;
};

// A window of the screen: x and width in pixels, y and height in rows.
struct ScreenWindow {
    uint16_t x, y, width, height;
};

// ---- Packed pictures ----------------------------------------------------------

// The low 16 bits of a picture buffer's N.
uint16_t PackedLength(PackedPicture picture);

// Unpacks the codes at `packed` (`length` packed bytes, of which `loaded` may
// be read) into `destination` (room for `room` bytes).  The first code is
// decoded before the length is looked at; a code whose operands reach past the
// length is carried out whole when they were loaded.  Returns (bytes the codes
// produced - 1) modulo 65536.
uint32_t UnpackLinear(FarPtr packed, FarPtr destination, uint16_t length, uint16_t loaded,
                      uint16_t room);

// UnpackLinear with the codes of a picture buffer.
uint32_t UnpackToScreen(PackedPicture picture, FarPtr destination, uint16_t room);

// ---- Planar drawing (mode 12h) -------------------------------------------------
// Unpacked 16-colour content is plane by plane: plane 0's window rows top to
// bottom, then plane 1's, ... Each byte holds 8 pixels, the leftmost in bit 7.
// The window starts at byte column x / 8 and is width / 8 bytes wide.
//
// A window that is empty (width below 8, height 0) or leaves the screen (x / 8
// + width / 8 above row width / 8, y + height above 480, or planes larger than
// the 64 KiB window) is not drawn.  Every operation ends with all planes
// enabled for writing, also when it drew nothing.

// Draws while it decodes; stops once the fourth plane is full (after
// SelectPlane(4)), so input past it is not followed.
void DrawPlanarWindow(FarPtr packed, FarPtr screen, uint16_t length, uint16_t loaded,
                      ScreenWindow window, uint16_t rowWidth);
// The whole screen, rows `width` pixels wide; a window of a screen 640 wide.
void DrawPlanarFull(PackedPicture picture, uint16_t width, uint16_t height);
void DrawPlanarBand(ScreenWindow window, PackedPicture picture);

// Unpacks into `scratch` (room for `scratchRoom` bytes), then copies it row by
// row into the four planes of a screen 80 bytes wide.  Nothing is copied when
// the codes produced exactly one byte (modulo 65536), nor when the window's
// 4 x height x width / 8 bytes do not fit the scratch memory.  Of the window
// only as many bytes as the codes produced are copied: the rest keeps what it
// held, as DrawPlanarWindow leaves it.
void BlitPlanes(ScreenWindow window, FarPtr scratch, uint16_t scratchRoom, PackedPicture picture);

// ---- Picture presentation --------------------------------------------------------
extern uint8_t BlackPalette256[kPalette256Bytes];
extern uint8_t BlackPalette16[kPalette16Bytes];
void PrepareBlackPalettes();  // fills both with zeros

// Mode 13h or 12h: sets the mode, makes every colour black, draws the picture
// and then loads its colours from the 768-byte palette area (only its first
// 48 bytes in mode 12h).  Any other mode: nothing.
void ShowPicture(uint8_t mode, PackedPicture picture, FarPtr palette);

// All 256 colours black; the video memory of `mode` (13h or 12h) zeroed;
// paging of 16 pages.  Sets no mode.
void ClearPicture(uint8_t mode);

// ---- Time-of-day wait --------------------------------------------------------------

// Time of day in hundredths since midnight, 0 to 8639999.
int32_t HundredthsOfDay(const TimeOfDay& t);

// Returns at the first reading of the time of day that lies more than n
// hundredths after the first one.  Midnight is counted across.
void WaitHundredths(uint16_t n);

// ---- The show -------------------------------------------------------------------------
void ShowIntro();

// The exit code of the intro on a PC without a VGA: above every code of the
// fatal stop (DOS's, 100 to 103, 150 to 165, 203) and beside 240, the start
// code's for a processor older than the 386.
constexpr uint8_t kExitNoVga = 241;
