// What the intro's unit tests share: a fresh adapter model with the trace
// kept in memory, and helpers over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "intro/vga/display.h"
#include "machine/host/pc_model.h"
#include "machine/host/settings.h"
#include "machine/host/trace.h"
#include "machine/host/vga_adapter.h"
#include "tests/support/fixtures.h"

using Bytes = std::vector<uint8_t>;

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::QuietModel();
        TraceStart();
    }
    void TearDown() override { TraceStop(); }

    // The trace without the DAC data writes and memory runs, as text.
    static std::vector<std::string> Steps(bool withDacData = false) {
        std::vector<std::string> out;
        char line[64];
        for (const TraceEvent& e : TraceEvents()) {
            switch (e.kind) {
                case TraceKind::Out8:
                    if (e.port == 0x3C9 && !withDacData) continue;
                    snprintf(line, sizeof line, "out8 %03X %02X", e.port, e.value);
                    break;
                case TraceKind::Out16: snprintf(line, sizeof line, "out16 %03X %04X", e.port, e.value); break;
                case TraceKind::Bios: snprintf(line, sizeof line, "bios %04X %04X", e.ax, e.bx); break;
                case TraceKind::Retrace: snprintf(line, sizeof line, "retrace"); break;
                case TraceKind::Memory: snprintf(line, sizeof line, "mem %u", e.count); break;
            }
            out.push_back(line);
        }
        return out;
    }

    static size_t Count(const std::vector<std::string>& steps, const std::string& s) {
        size_t n = 0;
        for (const auto& x : steps) n += x == s;
        return n;
    }
};

// A PackedPicture buffer: N, then the codes.
inline Bytes Picture(const Bytes& codes, uint32_t n) {
    Bytes out(4 + codes.size());
    for (int k = 0; k < 4; ++k) out[k] = uint8_t(n >> (8 * k));
    std::copy(codes.begin(), codes.end(), out.begin() + 4);
    return out;
}
inline Bytes Picture(const Bytes& codes) { return Picture(codes, uint32_t(codes.size())); }

inline FarPtr Far(Bytes& b) { return NearToFar(b.data()); }
// A picture buffer loaded in full.
inline PackedPicture Loaded(Bytes& b) { return PackedPicture{Far(b), uint16_t(b.size())}; }
