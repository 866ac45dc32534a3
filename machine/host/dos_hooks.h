// What the host DOS layer (dos/host) asks of the PC model below it, and
// nothing more.  The model defines each; the DOS layer calls it, and the
// line beside it says from where.  Settings (drives, memory, clock) come
// from settings.h.  The model's own files and tests reach these through
// pc_model.h, which includes this header.
#pragma once

#include <stdint.h>

#include "far_ptr.h"

// ---- Memory -----------------------------------------------------------------
// The model's megabyte: the DOS arena keeps its memory control blocks in it,
// and file reads and writes go straight to it where a block lies in plain
// memory.  Blocks that touch the VGA window go through FarCopy (machine.h).
constexpr uint32_t kPcMemorySize = 0x100000;
constexpr uint32_t kVgaWindowStart = 0xA0000;  // segment A000h
constexpr uint32_t kVgaWindowSize = 0x10000;

uint8_t* PcMemory();         // arena.cpp: the arena's headers (base of the model's 1 MiB)
int64_t PcLinear(FarPtr p);  // dos_host.cpp, reads and writes: the linear address, -1 for program data

// ---- Start and end ----------------------------------------------------------
void VgaReset();         // the start code, before the program: the adapter as the machine starts
bool MachineShutdown();  // program end, after the files are closed: false when an output
                         // file of the model (screens, dump, trace, recording) was not written

// ---- Time of day ------------------------------------------------------------
void ModelClockRead(uint32_t hundredths);  // each time-of-day reading, as the program gets it
void WindowIdle();  // a real-clock reading that stands still: the program waits, the window may catch up

// ---- Trace ------------------------------------------------------------------
void TraceDosCall(const char* text);  // each DOS call while PCM_TRACE is set: "open DATA\X.APK = 0"
