// The packer: the smallest encoding the codes allow, found against a
// brute-force search, and what the codes decode back to.
#include <gtest/gtest.h>

#include <random>

#include "tools/picture/pack.h"

namespace {

// The fewest bytes any code sequence for raw[at, end) takes: every run and
// literal that can start at `at`, tried in turn.
size_t BruteForceMinimum(const Bytes& raw, size_t at) {
    if (at == raw.size()) return 0;
    size_t best = SIZE_MAX;
    for (size_t k = 1; k <= 127 && at + k <= raw.size(); ++k)
        best = std::min(best, 1 + k + BruteForceMinimum(raw, at + k));
    for (size_t k = 1; k <= 128 && at + k <= raw.size() && raw[at + k - 1] == raw[at]; ++k)
        best = std::min(best, 2 + BruteForceMinimum(raw, at + k));
    return best;
}

Bytes Decode(const Bytes& codes) {
    Decoded d = DecodeCodes(codes.data(), codes.size(), SIZE_MAX);
    EXPECT_EQ(d.firstPastEnd, -1);
    return d.bytes;
}

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}

TEST(Packer, SmallestEncodingOnShortInputs) {
    std::vector<Bytes> inputs = {
        B({}), B({7}), B({7, 7}), B({1, 2}), B({1, 1, 2}), B({1, 2, 2}), B({1, 2, 2, 3}),
        B({1, 2, 2, 3, 3, 3}), B({5, 5, 1, 5, 5}), B({1, 2, 3, 4, 4, 5, 6, 7}),
        B({9, 9, 9, 1, 2, 9, 9, 9}), B({1, 1, 2, 2, 3, 3, 4, 4}), B({0, 0x80, 0x80, 0xFF, 0, 0, 0x7F}),
        B({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}), B({1, 2, 1, 2, 2, 1, 2, 1, 1, 1, 2, 2}),
    };
    // And random ones over a small alphabet, where runs and literals compete.
    std::mt19937 rng(12);
    for (int k = 0; k < 200; ++k) {
        Bytes b(1 + rng() % 12);
        for (uint8_t& x : b) x = uint8_t(rng() % 3);
        inputs.push_back(b);
    }
    for (const Bytes& raw : inputs) {
        Bytes codes = PackRuns(raw);
        EXPECT_EQ(codes.size(), BruteForceMinimum(raw, 0)) << ::testing::PrintToString(raw);
        EXPECT_EQ(Decode(codes), raw);
        EXPECT_LE(codes.size(), PackRunsGreedy(raw).size());
        EXPECT_EQ(PackedSize(raw.data(), raw.size()), codes.size()) << ::testing::PrintToString(raw);
    }
}

// Lengths at the ends of what one code holds: 127 bytes of literal, 128 of run.
TEST(Packer, CodeLengthLimits) {
    auto distinct = [](size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 2 % 251);
        return b;
    };
    struct Case {
        const char* what;
        Bytes raw;
        size_t size;
    } cases[] = {
        {"128 equal: one run", Bytes(128, 4), 2},
        {"129 equal: two runs", Bytes(129, 4), 4},
        {"256 equal", Bytes(256, 4), 4},
        {"127 different: one literal", distinct(127), 128},
        {"128 different: a literal and one more code", distinct(128), 130},
        {"254 different: two literals", distinct(254), 256},
        {"65536 equal", Bytes(65536, 0), 1024},
    };
    for (const Case& c : cases) {
        Bytes codes = PackRuns(c.raw);
        EXPECT_EQ(codes.size(), c.size) << c.what;
        EXPECT_EQ(PackedSize(c.raw.data(), c.raw.size()), c.size) << c.what;
        EXPECT_EQ(Decode(codes), c.raw) << c.what;
    }
    // Long inputs of runs and noise, across the code limits: the size alone
    // is the size of the codes.
    std::mt19937 rng(5);
    for (int k = 0; k < 300; ++k) {
        Bytes raw;
        while (raw.size() < 700) raw.insert(raw.end(), rng() % 3 ? 1 + rng() % 4 : 100 + rng() % 200, uint8_t(rng() % (2 + k % 3)));
        EXPECT_EQ(PackedSize(raw.data(), raw.size()), PackRuns(raw).size()) << k;
    }
}

TEST(Packer, SamplesPackNoLargerThanBefore) {
    Bytes pixels, palette;
    SampleLogo(pixels, palette);
    std::vector<std::pair<const char*, Bytes>> contents = {{"logo", pixels}};
    SampleOffice(pixels, palette);
    contents.push_back({"office", PlanarContent(pixels, 640, 480)});
    SampleBand(pixels);
    contents.push_back({"band", PlanarContent(pixels, 640, 82)});
    for (const auto& [name, content] : contents) {
        Bytes best = PackRuns(content), before = PackRunsGreedy(content);
        EXPECT_LE(best.size(), before.size()) << name;
        EXPECT_EQ(PackedSize(content.data(), content.size()), best.size()) << name;
        EXPECT_EQ(Decode(best), content) << name;
    }
}

TEST(Decoder, StopsAtACodeThatRunsPastTheEnd) {
    struct Case {
        Bytes codes;
        Bytes bytes;
        uint32_t codeCount;
        int64_t pastEnd;
    } cases[] = {
        {B({0x80, 7}), Bytes(128, 7), 1, -1},
        {B({0xFE, 5, 2, 9, 8}), B({5, 5, 9, 8}), 2, -1},
        {B({1, 0x2A, 0, 0x7F}), B({0x2A}), 2, 3},   // the 7Fh literal has no operands
        {B({0}), B({}), 1, -1},
        {B({3, 1, 2}), B({}), 0, 0},
        {B({0xFF}), B({}), 0, 0},
    };
    for (const Case& c : cases) {
        Decoded d = DecodeCodes(c.codes.data(), c.codes.size(), 1000);
        EXPECT_EQ(d.bytes, c.bytes);
        EXPECT_EQ(d.codes, c.codeCount);
        EXPECT_EQ(d.firstPastEnd, c.pastEnd);
    }
    // Bytes beyond what is kept are counted.
    Bytes run = B({0x80, 1, 0x80, 2});
    Decoded d = DecodeCodes(run.data(), run.size(), 100);
    EXPECT_EQ(d.bytes.size(), 100u);
    EXPECT_EQ(d.produced, 256u);
}

TEST(Planar, PixelsComeBackFromTheirPlanes) {
    Bytes pixels(640 * 82);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / 640) % 16);
    Bytes content = PlanarContent(pixels, 640, 82);
    ASSERT_EQ(content.size(), 26240u);
    EXPECT_EQ(PlanarPixels(content, 640, 82), pixels);
}

}  // namespace
