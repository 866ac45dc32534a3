// The PC model of the host platform: what its pieces share, and what tests
// reach besides machine.h.
//
//   memory.cpp      one megabyte of memory; far pointers; routes the VGA window
//   vga_*.cpp       the VGA adapter by its registers (vga_adapter.h)
//   frame_clock.cpp when the screen is looked at; reset, idle and end of the
//                   machine; the adapter dump
//   disk.cpp        the floppy drives (int 13h)
//   trace.cpp       an optional record of port writes, BIOS requests, waits
//   settings.cpp    the model's settings, read from the environment
// The screen outputs (PNG screens, recording, window: vga_screens.cpp,
// png.cpp, gif.cpp, window.cpp) are a library of their own, machine_screens,
// linked only by the programs that show pictures.
#pragma once

#include <stdint.h>

#include "far_ptr.h"

// ---- Memory (memory.cpp) ----------------------------------------------------
constexpr uint32_t kPcMemorySize = 0x100000;
constexpr uint32_t kVgaWindowStart = 0xA0000;  // segment A000h
constexpr uint32_t kVgaWindowSize = 0x10000;

uint8_t* PcMemory();  // base of the model's 1 MiB
// Linear address of a far pointer into the model's memory, or -1 for a
// pointer to host data outside it.
int64_t PcLinear(FarPtr p);

// ---- VGA (vga_memory.cpp) ---------------------------------------------------
// Processor access to the VGA window, offset from A0000h.
void VgaMemoryWrite(uint16_t offset, uint8_t value);
uint8_t VgaMemoryRead(uint16_t offset);

// ---- The machine's moments (frame_clock.cpp) --------------------------------
// The adapter as the machine starts (text mode 03h), the screen outputs'
// numbering and clock from the start.
void VgaReset();
// Each time-of-day reading the program makes, in hundredths since midnight:
// the show's own clock, which times the recording (PCM_RECORD) and the
// screens' index, whether the clock is real or virtual.
void ModelClockRead(uint32_t hundredths);
// The program waits (the time-of-day read's yield): the window, when there
// is one, shows the picture as it stands.
void WindowIdle();

// ---- Program end (frame_clock.cpp) ------------------------------------------
// Everything the model writes out when the program ends.  False when one of
// its output files (screens, dump, trace, recording) could not be written.
bool MachineShutdown();
