// Packed pictures: the run-length codes and the linear decoder.
#include "intro/decode.h"
#include "intro/intro.h"

namespace {

// Writes into linear memory, dropping what lies past `room`.
struct LinearSink {
    FarPtr out;        // where the next byte goes
    uint16_t left;     // room left from there
    uint32_t produced;

    // Bytes of a code of n that still fit; what fits is taken from the room.
    uint16_t Take(uint8_t n) {
        uint16_t k = n <= left ? n : left;
        left = static_cast<uint16_t>(left - k);
        return k;
    }
    bool Run(uint8_t value, uint8_t n) {
        uint16_t k = Take(n);
        FarFill(out, value, k);
        out = FarAdvance(out, k);
        produced += n;
        return true;
    }
    bool Literal(FarPtr source, uint8_t n) {
        uint16_t k = Take(n);
        FarCopy(out, source, k);
        out = FarAdvance(out, k);
        produced += n;
        return true;
    }
    // i is below the length, so it fits 16 bits.
    bool Fast(PackedCodes codes, uint32_t& i) {
        uint16_t at = static_cast<uint16_t>(i);
        uint16_t k = FarRunCodes(codes.first, at, codes.length, codes.loaded, out, left);
        i = at;
        out = FarAdvance(out, k);
        left = static_cast<uint16_t>(left - k);
        produced += k;
        return true;
    }
};

}  // namespace

uint16_t PackedLength(PackedPicture picture) {
    return static_cast<uint16_t>(FarRead(picture.bytes) | FarRead(FarAdvance(picture.bytes, 1)) << 8);
}

uint32_t UnpackedCount(PackedCodes codes, FarPtr destination, uint16_t room) {
    LinearSink sink{destination, room, 0};
    DecodeCodes(codes, sink);
    return sink.produced;
}

uint32_t UnpackLinear(FarPtr packed, FarPtr destination, uint16_t length, uint16_t loaded,
                      uint16_t room) {
    return static_cast<uint16_t>(UnpackedCount(PackedCodes{packed, length, loaded}, destination, room) - 1);
}

uint32_t UnpackToScreen(PackedPicture picture, FarPtr destination, uint16_t room) {
    PackedCodes codes = CodesOf(picture);
    return UnpackLinear(codes.first, destination, codes.length, codes.loaded, room);
}
