// SPEAKER: ends with the exit code of port 61h's two speaker bits: 0 when the
// speaker is silent, else bit 0 (the timer's channel 2 gate) and bit 1 (its
// output let through to the speaker) as they are.  It changes nothing.
#include "dos/dos.h"

void ProgramMain() { EndProgram(static_cast<uint8_t>(PortIn8(0x61) & 0x03)); }
