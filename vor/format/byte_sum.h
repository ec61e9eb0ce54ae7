// Byte sums for block checksums: one pass over a block adding its bytes.
//
// Every block written or read is summed, so the adding is done 16 or 32
// bytes at a time with the processor's sums of absolute differences where
// it has them (chosen once, at start-up), and byte by byte elsewhere.  All
// adders give the same result.
#pragma once

#include <cstddef>
#include <vector>

namespace vor {

/// Sum of `length` bytes (a multiple of 32), each taken as unsigned after an
/// exclusive or with `flip`.  A flip of 0x80 turns a signed byte s into the
/// unsigned s + 128, so one adder serves the signed and the unsigned sum.
unsigned long flipped_byte_sum(const char* data, std::size_t length, unsigned char flip);

using ByteSumAdder = unsigned long (*)(const char* data, std::size_t length, unsigned char flip);

/// Every adder this build and processor can use, the byte-by-byte one first.
std::vector<ByteSumAdder> usable_byte_sum_adders();

}  // namespace vor
