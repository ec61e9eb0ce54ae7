// The tables of the LZW codec, made once per run at the first compression or
// decompression and kept until the program ends.  They are always made for
// 16-bit streams, so that every stream of the run, whatever width it
// declares, fits.
//
// The compressor's dictionary maps (prefix code, next byte) to a code:
//   - a prefix that is a single byte is looked up directly in `pairs`
//     (256 x 256 codes, 0 = none), the first step of every string;
//   - any other prefix in `slots`, an open-addressing hash table (home slot
//     (byte << shift) XOR prefix, secondary probe table_size - slot) whose
//     8-byte slots hold the key ((byte << largest width) + prefix) in the low
//     32 bits and its code above, so that one memory access answers a probe;
//     kLzwEmptySlot marks an empty slot;
//   - `code_place` records where each code's entry was put, so that clearing
//     the dictionary touches only the entries that were made.
//
// The decompressor keeps the prefix code and the suffix byte of each code;
// the suffix storage continues with the decode stack onto which a string is
// spelled backwards.  It also keeps a history of what it wrote: a window of
// recent output (behind the 256 literal bytes) and, for each code, where its
// string was last written there and how long it is.  A code whose string is
// in the window is copied from it instead of being spelled through its
// prefix chain.
#pragma once

#include <cstdint>

namespace vor {

// Where a code's string was last written in the history window (an offset
// from the window's start, kLzwNoCopy when none), and its exact length (0
// when the string cannot be trusted to stay as decoded: a damaged stream).
struct LzwCopy {
  std::uint32_t at;
  std::uint32_t length;
};

struct LzwTables {
  // Compressor.
  std::uint64_t* slots = nullptr;       // kLzwTableCapacity
  std::uint16_t* pairs = nullptr;       // kLzwCodeCount, index (byte << 8) + byte
  std::uint32_t* code_place = nullptr;  // kLzwCodeCount: slot, or kLzwPairPlace + pair index

  // Decompressor.
  std::uint16_t* prefix = nullptr;  // kLzwCodeCount
  unsigned char* suffix = nullptr;  // kLzwCodeCount bytes, then the stack
  unsigned char* stack_begin = nullptr;
  unsigned char* stack_end = nullptr;
  unsigned char* window = nullptr;  // kLzwWindowSize + kLzwWindowSlack bytes
  LzwCopy* copies = nullptr;        // kLzwCodeCount, those of the literals fixed
};

// Hash slots: enough for the hash-table size of 16-bit streams.
inline constexpr long kLzwTableCapacity = 139999;
// Codes of the widest stream.
inline constexpr long kLzwCodeCount = 1L << 16;
// Bytes of suffixes and decode stack.
inline constexpr long kLzwSuffixAndStackSize = 4 * kLzwTableCapacity;
// The history window: byte b at offset b, decoded strings from
// kLzwWindowStart on, and room past its end that word-sized copies may
// overrun.
inline constexpr long kLzwWindowSize = 2L << 20;
inline constexpr long kLzwWindowStart = 512;
inline constexpr long kLzwWindowSlack = 64;
inline constexpr std::uint32_t kLzwNoCopy = 0xFFFFFFFFu;
inline constexpr std::uint64_t kLzwEmptySlot = ~std::uint64_t{0};
inline constexpr std::uint32_t kLzwPairPlace = 0x80000000u;

// The run's tables, made on the first call.  Returns nullptr when they could
// not be made (message 35 with the byte count; then, when compression was
// asked for, message 101); every later call returns the same answer, and
// after a failure the run's compression is switched off.
const LzwTables* lzw_init();

}  // namespace vor
