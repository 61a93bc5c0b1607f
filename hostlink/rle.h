#pragma once
// Run-length decoder of compressed upload blocks.  Escape byte 0xB4: B4 B4 is one B4,
// B4 v n is n copies of v (n = 0 gives nothing), any other byte stands for itself.
#include <cstdint>

constexpr uint8_t kRleEscape = 0xB4;

// Decodes exactly `sourceLength` bytes into `destination`.  Returns the number of bytes
// written, or -1 when the decoded block would not fit in `capacity` bytes: then nothing is
// written.  An escape cut short by the end of the source yields nothing; no byte past the
// source is read.
int RleDecode(const uint8_t* source, int sourceLength, uint8_t* destination, int capacity);
