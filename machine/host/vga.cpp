// Placeholder adapter until the VGA model lands.
#include "machine/host/pc_model.h"
#include "machine/machine.h"

void VgaMemoryWrite(uint16_t, uint8_t) {}
uint8_t VgaMemoryRead(uint16_t) { return 0; }
void VgaReset() {}
void VgaAtExit() {}
uint8_t PortIn8(uint16_t) { return 0; }
void PortOut8(uint16_t, uint8_t) {}
void PortOut16(uint16_t, uint16_t) {}
void VideoBios(BiosRegs&) {}
