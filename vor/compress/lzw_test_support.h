// Test helpers: the codec run between strings, with input delivered in
// chunks of a chosen size, and deterministic sample data.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vor/compress/lzw_stream.h"

namespace vor::lzw_test {

struct CodecResult {
  std::string bytes;
  bool ok = false;
  std::string reason;
  long clear_codes = 0;
  long flushes = 0;  // calls of the output's flush routine
};

// Compresses `input` with codes of at most `bits` bits.
CodecResult compress_in_memory(std::string_view input, unsigned bits, std::size_t chunk = 4096);

// Decompresses `stream`, stopping once `limit` bytes came out.
CodecResult decompress_in_memory(std::string_view stream, long limit = LONG_MAX, std::size_t chunk = 4096);

// Decodes `stream` with `decode` (lzw_decompress or a stand-in of the same
// contract) between strings, as decompress_in_memory does.
CodecResult decode_in_memory(bool (*decode)(LzwStream&), std::string_view stream, long limit, std::size_t chunk);

// A fixed-seed generator of 32-bit numbers (xorshift).
class FixedSeedRandom {
 public:
  explicit FixedSeedRandom(std::uint32_t seed) : state_(seed ? seed : 1) {}
  std::uint32_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// A whole file's bytes, and a file written with `bytes`.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// `count` bytes from a fixed-seed generator.
std::string random_bytes(std::size_t count, std::uint32_t seed);

// `count` bytes of text: lines of words drawn from a small vocabulary.
std::string sample_text(std::size_t count, std::uint32_t seed);

// The named inputs every codec test runs over.
struct SampleInput {
  const char* name;
  std::string bytes;
};
const SampleInput* sample_inputs(std::size_t* count);

// Hexadecimal dump of the first `count` bytes, for failure messages.
std::string hex_prefix(std::string_view bytes, std::size_t count = 16);

}  // namespace vor::lzw_test
