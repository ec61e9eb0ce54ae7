// The two code tables of the LZW codec, made once per run at the first
// compression or decompression and kept until the program ends.
//
// The compressor uses them as a hash table (signed 32-bit keys, -1 = empty)
// and the code assigned to each slot; the decompressor views the hash storage
// as bytes, holding the suffix byte of each code (index = code) and, from byte
// 2^16 on, the decode stack, and uses the code table for the prefix of each
// code.  They are always made for 16-bit streams, so that every stream of the
// run, whatever width it declares, fits.
#pragma once

#include <cstdint>

namespace vor {

struct LzwTables {
  std::int32_t* hash = nullptr;       // kLzwTableCapacity entries
  std::uint16_t* codes = nullptr;     // kLzwTableCapacity entries
  unsigned char* suffix = nullptr;    // the hash storage as bytes
  unsigned char* stack_begin = nullptr;
  unsigned char* stack_end = nullptr;
};

// Slots in each table: the hash-table size of 16-bit streams.
inline constexpr long kLzwTableCapacity = 139999;

// The run's tables, made on the first call.  Returns nullptr when they could
// not be made (message 35 with the byte count; then, when compression was
// asked for, message 101); every later call returns the same answer, and
// after a failure the run's compression is switched off.
const LzwTables* lzw_init();

}  // namespace vor
