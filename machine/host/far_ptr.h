// Host: a far pointer is an address in the model's memory (pc_memory.h) or, for
// program data, an ordinary host address.  Writes that fall into the VGA window
// (A0000h to AFFFFh of the model's memory) go to the adapter model.
#pragma once
#include <stdint.h>

struct FarPtr {
    uint8_t* host;
};
