// The frame clock of the host model: the one observer of the adapter that
// decides when the screen is looked at, and the hook through which it reaches
// the screen outputs (PNG screens, the recording, the window) when the
// program links them (the machine_screens library).
//
// A frame comes, and the outputs look at the picture when it changed, at:
//   - each read of Input Status 1 (3DAh): a program's retrace wait;
//   - each video BIOS request but setting one DAC register (a palette's
//     sixteen of them come within one frame);
//   - a write to the sequencer or graphics controller after the colours,
//     paging or mode changed (a drawing that starts on a new picture), but
//     not between the planes of one drawing;
//   - a time-of-day reading after the picture changed (a wait reaches no
//     other frame, so the picture it stands through is taken before it);
//   - the program's end.
#pragma once

#include <stdint.h>

// The adapter's accesses, shown to the clock before they act (vga_ports.cpp,
// vga_bios.cpp).
void FrameClockPortIn(uint16_t port);
void FrameClockPortOut(uint16_t port);
void FrameClockBios(uint16_t ax);

// A frame now.
void VgaFrame();

// What the screen outputs do at the clock's moments.  A program without
// them (install, conform) leaves the hook empty and links no PNG, GIF or
// window code.
struct ScreenOutputs {
    void (*reset)();                 // the machine starts: numbering from 1, nothing taken
    void (*frame)(bool changed);     // a frame; `changed`: the picture may differ from the last
    void (*clockRead)(uint32_t hundredths);  // each time-of-day reading, after its frame
    void (*idle)();                  // the program waits (WindowIdle)
    bool (*finish)();                // the end: final picture, index, recording; false on a failed file
    void (*close)();                 // the end, after every file: the window goes (or holds)
};
// Set by the screens library's static initialiser; null without it.
extern const ScreenOutputs* g_screenOutputs;
