// The decoding loop that the linear and the planar decoders share, over a
// sink that takes what each code produces.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// Packed bytes of a picture buffer of which `loaded` bytes, header included,
// were read.
inline uint16_t CodesLoaded(uint16_t loaded) { return loaded > 4 ? static_cast<uint16_t>(loaded - 4) : 0; }

// Bytes the codes produce, with the same bounds as UnpackLinear (not cut to 16 bits).
uint32_t UnpackedCount(FarPtr packed, FarPtr destination, uint16_t length, uint16_t loaded,
                       uint16_t room);

// Sink: bool Run(value, n) and bool Literal(source, n); false ends decoding.
// The end test follows each code, so the first code is decoded whatever the
// length; a code whose operands were not all loaded ends decoding undone.
// Each decoder calls it once: inlined there, its sink stays in registers.
template <class Sink>
[[gnu::always_inline]] inline void DecodeCodes(FarPtr packed, uint16_t length, uint16_t loaded, Sink& sink) {
    uint32_t i = 0;  // wider than the loaded count, so it cannot wrap
    do {
        if (i >= loaded) return;
        int8_t c = static_cast<int8_t>(FarRead(FarAdvance(packed, static_cast<uint16_t>(i))));
        if (c < 0) {
            if (i + 2 > loaded) return;
            uint8_t value = FarRead(FarAdvance(packed, static_cast<uint16_t>(i + 1)));
            if (!sink.Run(value, static_cast<uint8_t>(-c))) return;
            i += 2;
        } else {
            uint8_t n = static_cast<uint8_t>(c);
            if (i + 1 + n > loaded) return;
            if (n && !sink.Literal(FarAdvance(packed, static_cast<uint16_t>(i + 1)), n)) return;
            i += 1u + n;
        }
    } while (i < length);
}
