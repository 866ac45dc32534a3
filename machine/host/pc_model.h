// The PC model of the host platform: what its pieces share, and what tests
// reach besides machine.h.
//
//   memory.cpp  one megabyte of memory; far pointers; routes the VGA window
//   vga.cpp     the VGA adapter (ports, int 10h, planes, DAC, screens)
//   disk.cpp    the floppy drives (int 13h)
//   trace.cpp   an optional record of port writes, BIOS requests, waits
//   settings.cpp the model's settings, read from the environment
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

// ---- VGA (vga.cpp) ----------------------------------------------------------
// Processor access to the VGA window, offset from A0000h.
void VgaMemoryWrite(uint16_t offset, uint8_t value);
uint8_t VgaMemoryRead(uint16_t offset);
void VgaReset();   // the adapter as the machine starts (text mode 03h)
// Final screen and adapter dump, where the settings ask; false when an
// output file could not be written (each said on standard error).
bool VgaAtExit();

// ---- The program's clock (vga_screens.cpp) ----------------------------------
// Each time-of-day reading the program makes, in hundredths since midnight:
// the show's own clock, which times the recording (PCM_RECORD) and the
// screens' index, whether the clock is real or virtual.
void ModelClockRead(uint32_t hundredths);

// ---- Program end (memory.cpp) -----------------------------------------------
// Everything the model writes out when the program ends.  False when one of
// its output files (screens, dump, trace, recording) could not be written.
bool MachineShutdown();
