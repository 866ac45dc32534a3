// Reading a fuzz input: fixed little-endian fields in front, the rest as data.
// A field past the input's end reads as 0, so every input is a valid one.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : (at_++, 0); }
    uint16_t Word() {
        uint16_t lo = Byte();
        return static_cast<uint16_t>(lo | Byte() << 8);
    }
    // What follows the fields, at most `limit` bytes.
    const uint8_t* Rest() const { return at_ < size_ ? data_ + at_ : data_ + size_; }
    size_t RestSize(size_t limit) const {
        size_t n = at_ < size_ ? size_ - at_ : 0;
        return n < limit ? n : limit;
    }
    // Takes the next n bytes of the rest (fewer at the end); returns how many.
    size_t Take(size_t n, const uint8_t*& out) {
        out = Rest();
        size_t left = RestSize(n);
        at_ += left;
        return left;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A property that does not hold: a finding, with what it was.
#define FUZZ_REQUIRE(cond, ...)                              \
    do {                                                     \
        if (!(cond)) {                                       \
            fprintf(stderr, "fuzz: %s does not hold: ", #cond); \
            fprintf(stderr, __VA_ARGS__);                    \
            fprintf(stderr, "\n");                           \
            abort();                                         \
        }                                                    \
    } while (0)
