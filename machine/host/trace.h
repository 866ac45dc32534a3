// The hardware trace of the host model: port writes, video BIOS requests,
// the retraces a program waited for, and runs of video memory writes, in the
// order they happened.  Tests read it in memory (TraceStart); with PCM_TRACE
// set it is written to that file too, one line per event:
//   out8 3C8 00 | out16 3C4 0102 | bios ax=1010 bx=0014 cx=2A15 dx=3F00 |
//   retrace | mem 64000   (that many consecutive video memory writes) |
//   dos open DATA\OFFICE.APK = 0   (a DOS call, its DOS name and result;
//                                  file only, tests read the DOS layer itself)
#pragma once

#include <stdint.h>

#include <vector>

enum class TraceKind : uint8_t { Out8, Out16, Bios, Retrace, Memory };

struct TraceEvent {
    TraceKind kind;
    uint16_t port;   // Out8, Out16
    uint16_t value;  // Out8, Out16
    uint16_t ax, bx, cx, dx;  // Bios: the registers as requested
    uint32_t count;  // Memory: writes in the run
};

void TraceStart();  // keep events in memory from now on, the old ones dropped
void TraceStop();
const std::vector<TraceEvent>& TraceEvents();

void TraceOut8(uint16_t port, uint8_t value);
void TraceOut16(uint16_t port, uint16_t value);
void TraceBios(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);
void TraceRetrace();
void TraceMemoryWrite();
void TraceMemoryWrites(uint32_t count);  // a block of `count` writes (count > 0)
// One DOS call, as the line's text after "dos " (file only).
void TraceDosCall(const char* text);
// At program end: the file is completed.  False when it could not be
// written in full (a message on standard error says which file).
bool TraceClose();
