// Placeholder host primitives until the host layer lands.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dos/dos_platform.h"
#include "dos/host/host_dos.h"
#include "machine/host/pc_model.h"

namespace {
char g_tail[128];
}

void HostSetArguments(int argc, char** argv) {
    g_tail[0] = 0;
    size_t n = 0;
    for (int i = 1; i < argc; ++i) {
        for (const char* p = (n ? " " : ""); *p && n < 127; ++p) g_tail[n++] = *p;
        for (const char* p = argv[i]; *p && n < 127; ++p) g_tail[n++] = *p;
    }
    g_tail[n] = 0;
}
void HostSetCommandTail(const char* tail) { snprintf(g_tail, sizeof g_tail, "%s", tail); }
void HostDosReset() {}
void SysInit() {}
uint16_t SysOpen(const char*, uint16_t&) { return 2; }
uint16_t SysCreate(const char*, uint16_t&) { return 5; }
uint16_t SysRead(uint16_t, FarPtr, uint16_t, uint16_t& d) { d = 0; return 6; }
uint16_t SysWrite(uint16_t, FarPtr, uint16_t, uint16_t& d) { d = 0; return 6; }
uint16_t SysClose(uint16_t) { return 6; }
uint16_t SysFileSize(uint16_t, int32_t& b) { b = 0; return 6; }
uint16_t SysFindFirst(const char*, uint8_t, SearchRecord&) { return 18; }
uint16_t SysFindNext(SearchRecord&) { return 18; }
uint16_t SysMakeDirectory(const char*) { return 5; }
uint16_t SysWriteStdout(const char* t, uint16_t n) { return write(1, t, n) == n ? 0 : 101; }
void SysCommandTail(char* out) { memcpy(out, g_tail, sizeof g_tail); }
uint16_t SysAllocate(uint16_t, uint16_t&) { return 8; }
uint16_t SysFree(uint16_t) { return 9; }
uint16_t SysLargestParagraphs() { return 0; }
void SysTimeOfDay(TimeOfDay& t) { t = TimeOfDay{0, 0, 0, 0}; }
void SysExit(uint8_t code) {
    MachineShutdown();
    exit(code);
}
