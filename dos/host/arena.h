// The conventional-memory arena of the host DOS layer (arena.cpp).
//
// Blocks lie in the model's memory (PcMemory()) below A0000h, each behind a
// one-paragraph header laid out as a DOS memory control block:
//   +0  'M' (another block follows) or 'Z' (the last block)
//   +1  owner, a word: 0 for a free block
//   +3  size in paragraphs, a word, not counting the header
// The arena is one free block of freeMemory / 16 paragraphs whose header is
// at segment A000h - 1 - paragraphs, so it ends at A0000h.  Allocation takes
// the first free block that is large enough (neighbouring free blocks are
// joined first) and splits off the rest behind a new header, as DOS does:
// each block taken costs its size plus one paragraph.  A header the program
// overwrote is reported as 7 (memory control blocks destroyed).
#pragma once

#include <stdint.h>

constexpr uint32_t kMaxArenaBytes = 0x9F9F0;  // first header at segment 0060h
void ArenaReset(uint32_t freeBytes);
// 0, 7 (headers destroyed) or 8 (not enough memory).
uint16_t ArenaAllocate(uint16_t paragraphs, uint16_t& segment);
// 0, 7, or 9 (not the start of a block).
uint16_t ArenaFree(uint16_t segment);
uint16_t ArenaLargest();  // paragraphs; 0 when the headers are destroyed
