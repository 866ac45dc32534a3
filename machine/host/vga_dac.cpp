// DAC of the host model's VGA adapter: 256 registers of 6-bit red, green, blue.
//
//   3C7h  read address (write): the register the next data reads start at;
//         the cycle starts again at red
//   3C8h  write address (write): the same for data writes
//   3C9h  data: red, green, blue of the register at the address, then the
//         address moves on by one (past FFh to 00h); writes keep 6 bits
// Every data write marks the colours changed.
#include "machine/host/vga_adapter.h"

namespace {

// One step of the red, green, blue cycle.
void Step(VgaDacAddress& a) {
    if (++a.component == 3) {
        a.component = 0;
        ++a.index;
    }
}

void ColoursChanged() { g_vgaPictureChanged = g_vgaColoursChanged = true; }

}  // namespace

void VgaDacReadAddressWrite(uint8_t value) { g_vga.dacRead = VgaDacAddress{value, 0}; }

void VgaDacWriteAddressWrite(uint8_t value) { g_vga.dacWrite = VgaDacAddress{value, 0}; }

uint8_t VgaDacDataRead() {
    VgaState& v = g_vga;
    uint8_t value = v.dac[v.dacRead.index][v.dacRead.component];
    Step(v.dacRead);
    return value;
}

void VgaDacDataWrite(uint8_t value) {
    VgaState& v = g_vga;
    v.dac[v.dacWrite.index][v.dacWrite.component] = value & 0x3F;
    Step(v.dacWrite);
    ColoursChanged();
}

// The BIOS's way in (int 10h AX=1010h): one register at once, the addresses
// left alone.
void VgaDacSet(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* c = g_vga.dac[index];
    c[0] = red & 0x3F;
    c[1] = green & 0x3F;
    c[2] = blue & 0x3F;
    ColoursChanged();
}
