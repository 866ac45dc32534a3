// Packed pictures: the run-length codes and the linear decoder.
#include "intro/decode.h"
#include "intro/intro.h"

namespace {

// Writes into linear memory, dropping what lies past `room`.
struct LinearSink {
    FarPtr destination;
    uint16_t room;
    uint32_t produced;

    uint16_t Space(uint8_t n) const {
        if (produced >= room) return 0;
        uint32_t left = room - produced;
        return static_cast<uint16_t>(left < n ? left : n);
    }
    bool Run(uint8_t value, uint8_t n) {
        uint16_t k = Space(n);
        if (k) FarFill(FarAdvance(destination, static_cast<uint16_t>(produced)), value, k);
        produced += n;
        return true;
    }
    bool Literal(FarPtr source, uint8_t n) {
        uint16_t k = Space(n);
        if (k) FarCopy(FarAdvance(destination, static_cast<uint16_t>(produced)), source, k);
        produced += n;
        return true;
    }
};

}  // namespace

uint16_t PackedLength(FarPtr picture) {
    return static_cast<uint16_t>(FarRead(picture) | FarRead(FarAdvance(picture, 1)) << 8);
}

uint32_t UnpackedCount(FarPtr packed, FarPtr destination, uint16_t length, uint16_t loaded,
                       uint16_t room) {
    LinearSink sink{destination, room, 0};
    DecodeCodes(packed, length, loaded, sink);
    return sink.produced;
}

uint32_t UnpackLinear(FarPtr packed, FarPtr destination, uint16_t length, uint16_t loaded,
                      uint16_t room) {
    return static_cast<uint16_t>(UnpackedCount(packed, destination, length, loaded, room) - 1);
}

uint32_t UnpackToScreen(FarPtr picture, FarPtr destination, uint16_t loaded, uint16_t room) {
    return UnpackLinear(FarAdvance(picture, kHeaderBytes), destination, PackedLength(picture),
                        CodesLoaded(loaded), room);
}
