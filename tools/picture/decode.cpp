// The intro's codes decoded, and the three kinds of picture: what a judgement
// of a packed file needs, with no image library (the page's WebAssembly
// judgement is built from this too).
#include <algorithm>

#include "tools/picture/pack.h"

Decoded DecodeCodes(const uint8_t* p, size_t length, size_t keep) {
    Decoded d;
    d.bytes.reserve(std::min<size_t>(keep, 1 << 20));
    size_t i = 0;
    auto put = [&](uint8_t b, size_t count) {
        for (size_t k = 0; k < count && d.bytes.size() < keep; ++k) d.bytes.push_back(b);
        d.produced += count;
    };
    while (i < length) {
        int8_t c = static_cast<int8_t>(p[i]);
        size_t operands = c < 0 ? 1 : static_cast<size_t>(c);
        if (i + 1 + operands > length) {
            d.firstPastEnd = static_cast<int64_t>(i);
            break;
        }
        if (c < 0) {
            put(p[i + 1], static_cast<size_t>(-c));
        } else {
            for (size_t k = 0; k < operands; ++k) put(p[i + 1 + k], 1);
        }
        ++d.codes;
        i += 1 + operands;
    }
    return d;
}

const KindInfo& Info(Kind k) {
    static const KindInfo kinds[] = {
        {"logo", "the logo", 320, 200, 256, 64000},
        {"office", "the office scene", 640, 480, 16, 153600},
        {"band", "the title band", 640, 82, 16, 26240},
    };
    return kinds[static_cast<int>(k)];
}

bool KindByName(const std::string& name, Kind& k) {
    for (Kind c : {Kind::Logo, Kind::Office, Kind::Band}) {
        if (name == Info(c).name) {
            k = c;
            return true;
        }
    }
    return false;
}
