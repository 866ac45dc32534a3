// Real mode: a far pointer is offset (low word) and segment (high word).
#pragma once
#include <stdint.h>

struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};
