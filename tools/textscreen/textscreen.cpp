// TEXTSCR: gives the PC back the text screen DOS starts with, for a program
// run after the show (which ends in mode 12h).  A BIOS mode set to 03h (80x25
// colour text) clears the screen and reloads what the show changed: the
// font, the attribute controller's palette and colour select, the DAC's 256
// colours, the cursor's shape (lines 6-7) and its place (top left, page 0).
// The BIOS skips the palette and DAC reload while "default palette loading"
// is switched off, so it is switched on first, as it is at boot.  Ends with
// exit code 0.
#include "dos/dos.h"
#include "machine/machine.h"

void ProgramMain() {
    BiosRegs r{};
    r.ax = 0x1200;  // AH=12h BL=31h AL=00h: default palette loading on
    r.bx = 0x0031;
    VideoBios(r);
    r = BiosRegs{};
    r.ax = 0x0003;  // AH=00h: set mode 03h
    VideoBios(r);
    EndProgram(0);
}
