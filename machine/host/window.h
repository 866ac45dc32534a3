// The host model's window (PCM_WINDOW): the visible picture of the adapter,
// the same RGB bytes the PNG screens get, in one window titled "KESTRANO".
//
// The window lives on a thread of its own, which does every SDL call: the
// program's thread only hands it pictures, so the window answers the window
// system even while the program waits on the time of day or draws.  With
// PCM_WINDOW off nothing here starts a thread or touches SDL.
//
// Closing the window, or Ctrl+C in it, is a keyboard break: the program ends
// as a Ctrl+C in the terminal ends it (exit code 255, no message, the model's
// files written).
#pragma once

#include <stdint.h>

#include "machine/host/vga_adapter.h"

// vga_screens.cpp, at a frame when the visible picture may have changed and
// at exit: shows pic unless the window already shows it.  The first picture
// of a graphics mode opens the window; a picture of width 0 is ignored.
void WindowShow(const VgaPicture& pic);

// vga_screens.cpp, at each frame (the retrace port's reads come through it): ends the
// program on a break from the window when no keyboard break handler is set.
void WindowPump();

// For the program's waits (WindowIdle, the time-of-day read's yield): shows the picture
// as it stands when it changed since the last frame, at most every 20 ms.
// A wait reaches no frame, so without this the window keeps, through a
// pause, the picture of the last frame before the pause's final colour
// writes.  Leaves the PNG screens alone.
void WindowIdleShow();

// MachineShutdown, last: with PCM_WINDOW=hold waits until the user closes the
// window or presses a key; then the window is closed.
void WindowAtExit();

// The whole-number scale of a w x h picture that fits in maxW x maxH: sx
// across, sy down, sy / sx as near as whole numbers get to a 4:3 screen
// (3w / 4h).  At least 1 x 1 when nothing larger fits.
void WindowScale(uint32_t w, uint32_t h, uint32_t maxW, uint32_t maxH, uint32_t& sx, uint32_t& sy);
