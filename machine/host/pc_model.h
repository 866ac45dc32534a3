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

// The memory, the machine's start and end, the clock hooks: what the host
// DOS layer asks of the model, declared once.
#include "machine/host/dos_hooks.h"

// ---- VGA (vga_memory.cpp) ---------------------------------------------------
// Processor access to the VGA window, offset from A0000h.
void VgaMemoryWrite(uint16_t offset, uint8_t value);
uint8_t VgaMemoryRead(uint16_t offset);
