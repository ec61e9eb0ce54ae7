// The tables of the LZW codec, made once per run at the first compression or
// decompression and kept until the program ends.
//
// The compressor uses the first two as a hash table (signed 32-bit keys,
// -1 = empty) and the code assigned to each slot; the decompressor views the
// hash storage as bytes, holding the suffix byte of each code (index = code)
// and, from byte 2^16 on, the decode stack, and uses the code table for the
// prefix of each code.  They are always made for 16-bit streams, so that every
// stream of the run, whatever width it declares, fits.
//
// The decompressor also keeps a history of what it wrote: a window of recent
// output (behind the 256 literal bytes) and, for each code, where its string
// was last written there and how long it is.  A code whose string is in the
// window is copied from it instead of being spelled backwards through its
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
  std::int32_t* hash = nullptr;       // kLzwTableCapacity entries
  std::uint16_t* codes = nullptr;     // kLzwTableCapacity entries
  unsigned char* suffix = nullptr;    // the hash storage as bytes
  unsigned char* stack_begin = nullptr;
  unsigned char* stack_end = nullptr;

  // Decompressor history: kLzwWindowSize bytes plus kLzwWindowSlack, byte
  // b at offset b, decoded strings from kLzwWindowStart on; one LzwCopy per
  // code (kLzwCodeCount), those of the literals fixed.
  unsigned char* window = nullptr;
  LzwCopy* copies = nullptr;
};

// Slots in each table: the hash-table size of 16-bit streams.
inline constexpr long kLzwTableCapacity = 139999;
// Codes of the widest stream.
inline constexpr long kLzwCodeCount = 1L << 16;
// The history window, and the room past its end that word-sized copies may
// overrun.
inline constexpr long kLzwWindowSize = 2L << 20;
inline constexpr long kLzwWindowStart = 512;
inline constexpr long kLzwWindowSlack = 64;
inline constexpr std::uint32_t kLzwNoCopy = 0xFFFFFFFFu;

// The run's tables, made on the first call.  Returns nullptr when they could
// not be made (message 35 with the byte count; then, when compression was
// asked for, message 101); every later call returns the same answer, and
// after a failure the run's compression is switched off.
const LzwTables* lzw_init();

}  // namespace vor
