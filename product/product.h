// The sample product's view of the PC: the keyboard through the BIOS, the
// speaker through the timer's channel 2, the BIOS tick count, the text
// screen and the keyboard break.  One implementation, pc/bios.cpp: the
// product is built for the pc platform only.
//
//   ReadyKey, TakeKey    main loop: a key waiting, and the key itself
//   ToneOn, ToneOff      main loop and every way out: the speaker
//   BiosTicks            main loop: how long the tone has sounded
//   TextMode, PutText,   screen: the 80 x 25 colour text screen
//   CursorAt, CursorShown
//   GuardBreak           start: a keyboard break silences the speaker first
#pragma once

#include <stdint.h>

// ---- Keyboard (int 16h, the enhanced functions 10h and 11h) ----------------
// A key is the BIOS word: scan code in the high byte, character in the low
// byte (00h or E0h for keys without one: arrows, F-keys).
bool ReadyKey();
uint16_t TakeKey();  // waits when none is ready

// ---- Speaker (timer channel 2, port 61h) -------------------------------------
void ToneOn(uint16_t hertz);  // 20 Hz and up
void ToneOff();

// ---- Time -----------------------------------------------------------------------
// The BIOS tick count at 0040:006Ch, 18.2 a second, back to 0 at midnight.
uint32_t BiosTicks();
// Sleeps until the next interrupt (the timer's, at the latest).
void Idle();

// ---- Text screen (mode 03h, B800h) --------------------------------------------
constexpr uint8_t kColumns = 80, kRows = 25;
void TextMode();  // sets mode 03h: a clear screen
// Writes `text` at row, column in `colour`, cut at the row's end; pads with
// blanks to `width` characters when `width` is larger.
void PutText(uint8_t row, uint8_t column, const char* text, uint8_t colour, uint8_t width = 0);
void CursorAt(uint8_t row, uint8_t column);
void CursorShown(bool shown);

// ---- Keyboard break --------------------------------------------------------------
// Sets the int 23h answer: the speaker off, then the end with exit code 255
// as the DOS layer's own answer does.
void GuardBreak();
