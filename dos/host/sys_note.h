// The diagnostics hooks of the DOS services layer (dos_platform.h) on the
// host, in explain_host.cpp: the PCM_TRACE lines ("dos open DATA\OFFICE.APK
// = 0") and the failure a stop is explained by.
#pragma once

#include <stdint.h>

void SysNote(uint8_t operation, const char* dosName, uint16_t result);
void SysNoteTaken(uint16_t code);
void SysNoteFatalStop(uint8_t code);
