// The diagnostics hooks of the DOS services layer (dos_platform.h) in real
// mode: nothing.  A DOS program says what DOS says, and the images stay small.
#pragma once

#include <stdint.h>

inline void SysNote(uint8_t, const char*, uint16_t) {}
inline void SysNoteTaken(uint16_t) {}
inline void SysNoteFatalStop(uint8_t) {}
