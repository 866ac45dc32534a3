// The VGA adapter of the host model, for the model's own files and tests.
#pragma once

#include <stdint.h>

#include <vector>

// The adapter's state, organised like the hardware.
struct VgaState {
    uint8_t mode;            // the BIOS video mode, 03h at power-on
    uint8_t seqIndex;
    uint8_t seq[8];          // sequencer; [02h] Map Mask
    uint8_t gcIndex;
    uint8_t gc[16];          // graphics controller; [04h] Read Map Select
    uint8_t attr[0x15];      // attribute controller: [00h-0Fh] palette registers,
                             // [10h] mode control (bit 7: 16 pages of 16), [11h] overscan,
                             // [12h] colour plane enable, [14h] colour select (the page)
    uint8_t dac[256][3];     // 6-bit red, green, blue
    uint8_t dacWrite, dacWriteStep;
    uint8_t dacRead, dacReadStep;
    uint8_t planes[4][0x10000];  // planar modes
    uint8_t linear[0x10000];     // mode 13h, one byte per pixel
    uint32_t statusReads;        // reads of Input Status 1: the frame's clock
    bool lastRetrace;            // bit 3 as the previous read gave it
    int stuckStatus;             // -1, or the value 3DAh always reads (tests)
};

// The adapter's state.  A caller that changes the mode or Map Mask through it
// does so before the next write into the window (a write checks the state
// again after each call of Vga()).
VgaState& Vga();
// VgaMemoryFill, VgaMemoryCopy: blocks of processor writes (far_ptr.h).

// Input Status 1 reads in one frame, and of them the reads in the retrace.
constexpr uint32_t kFrameReads = 16;
constexpr uint32_t kRetraceReads = 4;

// The defaults the BIOS leaves (vga_bios_tables.cpp), read off the reference PC.
extern const uint8_t kBiosDac16[192];
extern const uint8_t kBiosDac256[768];
extern const uint8_t kBiosPalette16[17];
extern const uint8_t kBiosPalette256[17];

// What the screen shows: colour number, palette register, paging, DAC,
// 8-bit red, green, blue per pixel.  Width 0 for a mode whose picture the
// model does not draw (text modes).
struct VgaPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
VgaPicture VgaVisible();

// The adapter's state in the layout of the dump tool (tools/vgadump).
std::vector<uint8_t> VgaDump();

// The DAC register a pixel of colour number c shows through in a 16-colour mode.
uint8_t VgaDacIndex16(uint8_t c);

// Writes an 8-bit RGB picture (width x height x 3 bytes) as a PNG file (png.cpp).
// Returns false, and says why on stderr, when the file cannot be written.
bool WritePng(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height);

// Where the screens go: PNG files of the visible picture, one each time it
// changes and "final.png" at exit.  The picture is looked at when the program
// next reaches the adapter at a frame's pace: a retrace wait, a BIOS request
// other than setting one DAC register (a palette's sixteen of them come within
// one frame), and a write to the sequencer or graphics controller after the
// colours, paging or mode changed (a drawing that starts on a new picture),
// but not between the planes of one drawing.
void VgaFrame();
void VgaScreensReset();  // numbering from 1 again, no screen taken yet

// Set by whatever may change the visible picture, and by what changes colours,
// paging or mode; VgaFrame clears both.
extern bool VgaPictureChanged;
extern bool VgaColoursChanged;
