// The decoding loop that the linear and the planar decoders share, over a
// sink that takes what each code produces.
#pragma once

#include <stdint.h>

#include "intro/intro.h"
#include "machine/machine.h"

// Codes to decode: where the first lies, the length that ends decoding, and
// how many of them may be read.
struct PackedCodes {
    FarPtr first;
    uint16_t length;
    uint16_t loaded;
};

// The codes of a picture buffer: from byte 4 on, the low 16 bits of N long,
// as many loaded as were read past the header.
[[gnu::always_inline]] inline PackedCodes CodesOf(PackedPicture picture) {
    uint16_t loaded = picture.loaded > kHeaderBytes ? static_cast<uint16_t>(picture.loaded - kHeaderBytes) : 0;
    return PackedCodes{FarAdvance(picture.bytes, kHeaderBytes), PackedLength(picture), loaded};
}

// Bytes the codes produce, with the same bounds as UnpackLinear (not cut to 16 bits).
uint32_t UnpackedCount(PackedCodes codes, FarPtr destination, uint16_t room);

// Sink: bool Run(value, n) and bool Literal(source, n); false ends decoding.
// The end test follows each code, so the first code is decoded whatever the
// length; a code whose operands were not all loaded ends decoding undone.
// Between codes the sink's bool Fast(codes, i) may carry out the codes that
// follow at the processor's pace (FarRunCodes), as far as they fit what it
// has room for without a step of its own, moving i past them; the loop goes
// on from there with the code that did not fit.
// Each decoder calls it once: inlined there, its sink stays in registers.
template <class Sink>
[[gnu::always_inline]] inline void DecodeCodes(PackedCodes codes, Sink& sink) {
    uint32_t i = 0;  // wider than the loaded count, so it cannot wrap
    do {
        if (i >= codes.loaded) return;
        int8_t c = static_cast<int8_t>(FarRead(FarAdvance(codes.first, static_cast<uint16_t>(i))));
        if (c < 0) {
            if (i + 2 > codes.loaded) return;
            uint8_t value = FarRead(FarAdvance(codes.first, static_cast<uint16_t>(i + 1)));
            if (!sink.Run(value, static_cast<uint8_t>(-c))) return;
            i += 2;
        } else {
            uint8_t n = static_cast<uint8_t>(c);
            if (i + 1 + n > codes.loaded) return;
            if (n && !sink.Literal(FarAdvance(codes.first, static_cast<uint16_t>(i + 1)), n)) return;
            i += 1u + n;
        }
        if (i < codes.length && !sink.Fast(codes, i)) return;
    } while (i < codes.length);
}
