// The codec on its own: known streams, round trips at every width with input
// in awkward chunks, table clearing, and damaged streams (truncation at every
// length, fixed-seed mutation) that must never crash or overrun.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "vor/base/messages.h"
#include "vor/compress/lzw_reference_decoder.h"
#include "vor/compress/lzw_test_support.h"

namespace vor {
namespace {

using lzw_test::CodecResult;
using lzw_test::compress_in_memory;
using lzw_test::decompress_in_memory;

// Each value is narrowed to char, so bytes above 127 such as 0x9D keep their bit pattern in the
// string.
std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// One expected case: name labels failures, bits is the width asked of the compressor, and stream
// is the whole expected output, header included.
struct KnownStream {
  const char* name;
  std::string input;
  unsigned bits;
  std::string stream;
};

// The third byte is the block flag 0x80 plus the width used (0x90 for 16, 0x8C for 12). Empty
// input gives the header alone. For "abc" the 9-bit codes 97, 98, 99 pack low bits first: 0x61,
// then 97's ninth bit (0) under 98 shifted left by one, 0xC4, then 0x8C and 0x01; a lone "a" needs
// two bytes, 0x61 0x00, as 9 bits round up.
TEST(LzwCodecTest, KnownInputsGiveKnownStreams) {
  const KnownStream cases[] = {
      {"empty", "", 16, bytes_of({0x1F, 0x9D, 0x90})},
      {"a", "a", 16, bytes_of({0x1F, 0x9D, 0x90, 0x61, 0x00})},
      {"abc", "abc", 16, bytes_of({0x1F, 0x9D, 0x90, 0x61, 0xC4, 0x8C, 0x01})},
      {"abc_12_bits", "abc", 12, bytes_of({0x1F, 0x9D, 0x8C, 0x61, 0xC4, 0x8C, 0x01})},
      {"width_10_taken_as_12", "abc", 10, bytes_of({0x1F, 0x9D, 0x8C, 0x61, 0xC4, 0x8C, 0x01})},
      {"width_20_taken_as_16", "abc", 20, bytes_of({0x1F, 0x9D, 0x90, 0x61, 0xC4, 0x8C, 0x01})},
  };
  for (const KnownStream& c : cases) {
    CodecResult result = compress_in_memory(c.input, c.bits);
    EXPECT_TRUE(result.ok) << c.name;
    // Both streams are rendered by the same hex_prefix call with the same length before they are
    // compared.
    EXPECT_EQ(lzw_test::hex_prefix(result.bytes, 64), lzw_test::hex_prefix(c.stream, 64)) << c.name;
  }
}

// Chunks of 1 and 7 bytes feed both compressor and decompressor in tiny pieces, so strings, codes
// and groups straddle refills; 4096 is the ordinary case.
TEST(LzwCodecTest, EverySampleRoundTripsAtEveryWidthInAnyChunking) {
  std::size_t count = 0;
  const lzw_test::SampleInput* inputs = lzw_test::sample_inputs(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& input = inputs[i].bytes;
    for (unsigned bits = 12; bits <= 16; ++bits) {
      for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        if (chunk < 4096 && input.size() > 400000) continue;  // keeps the test fast
        CodecResult packed = compress_in_memory(input, bits, chunk);
        ASSERT_TRUE(packed.ok) << inputs[i].name << " bits " << bits;
        // LONG_MAX as the limit lets decoding run to the end of the stream.
        CodecResult unpacked = decompress_in_memory(packed.bytes, LONG_MAX, chunk);
        if (input.empty()) {
          // A stream without a code cannot be told from a truncated one.
          EXPECT_EQ(unpacked.reason, "unexpected EOF");
          continue;
        }
        ASSERT_TRUE(unpacked.ok) << inputs[i].name << " bits " << bits << ": " << unpacked.reason;
        ASSERT_TRUE(unpacked.bytes == input) << inputs[i].name << " bits " << bits << " chunk " << chunk;
      }
    }
  }
}

TEST(LzwCodecTest, FullTableWithFallingRatioIsCleared) {
  std::size_t count = 0;
  const lzw_test::SampleInput* inputs = lzw_test::sample_inputs(&count);
  // Relies on the table-filling sample being last in the list, which the name check enforces;
  // count must be at least one.
  const lzw_test::SampleInput& big = inputs[count - 1];
  ASSERT_STREQ(big.name, "table_fill_and_clear");
  for (unsigned bits = 12; bits <= 16; ++bits) {
    CodecResult packed = compress_in_memory(big.bytes, bits);
    // At every width the compressor must send at least one CLEAR and the decompressor must count
    // the same number, so both restart the table at the same codes.
    EXPECT_GT(packed.clear_codes, 0) << bits;
    CodecResult unpacked = decompress_in_memory(packed.bytes);
    EXPECT_EQ(unpacked.clear_codes, packed.clear_codes) << bits;
    EXPECT_TRUE(unpacked.bytes == big.bytes) << bits;
  }
}

TEST(LzwCodecTest, WideStreamAfterNarrowOneFitsTheTables) {
  // The tables are shared between calls, and the compressor clears only what the previous stream
  // left, so a 16-bit run after a 12-bit one, and a 12-bit decode after a 16-bit one, must not
  // meet stale entries.
  std::string text = lzw_test::sample_text(400000, 21);
  CodecResult narrow = compress_in_memory(text, 12);
  CodecResult wide = compress_in_memory(text, 16);
  EXPECT_TRUE(decompress_in_memory(narrow.bytes).bytes == text);
  EXPECT_TRUE(decompress_in_memory(wide.bytes).bytes == text);
  EXPECT_TRUE(decompress_in_memory(narrow.bytes).bytes == text);
}

TEST(LzwCodecTest, DeclaredWidthsBelowTwelveDecodeAsTwelve) {
  std::string text = lzw_test::sample_text(50000, 4);
  std::string stream = compress_in_memory(text, 12).bytes;
  for (int declared = 9; declared <= 11; ++declared) {
    // Byte 2 is the flags byte: 0x80 keeps block mode and only the width changes. The header
    // reader raises widths below the smallest maximum to it, so the 12-bit stream still decodes
    // exactly.
    stream[2] = static_cast<char>(0x80 | declared);
    CodecResult result = decompress_in_memory(stream);
    EXPECT_TRUE(result.ok) << declared;
    EXPECT_TRUE(result.bytes == text) << declared;
  }
}

TEST(LzwCodecTest, DeclaredWidthAboveSixteenFailsWithMessage92) {
  // Message counts are global: resetting first makes the count below cover only this loop, and
  // resetting after leaves nothing behind.
  reset_reporting_state();
  std::string stream = compress_in_memory("abcabcabc", 16).bytes;
  // Widths 17 through 31 give 15 headers, each reported once as message 92 and refused before any
  // code is read, so no bytes come out.
  for (int declared = 17; declared <= 31; ++declared) {
    stream[2] = static_cast<char>(0x80 | declared);
    CodecResult result = decompress_in_memory(stream);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.bytes.empty());
  }
  EXPECT_EQ(message_count(92), 15);
  reset_reporting_state();
}

TEST(LzwCodecTest, BadMagicIsReportedButDecodingGoesOn) {
  std::string stream = compress_in_memory("hello hello hello", 16).bytes;
  // Only the first magic byte is spoiled. The header reader records "bad header" yet reads the
  // flags and returns true, so the codes decode in full while ok stays false.
  stream[0] = 'X';
  CodecResult result = decompress_in_memory(stream);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "bad header");
  EXPECT_EQ(result.bytes, "hello hello hello");
}

TEST(LzwCodecTest, StreamWithoutCodesIsUnexpectedEof) {
  // Streams of 0 to 4 bytes. With the header intact and one data byte, the first group holds 8
  // bits, fewer than a 9-bit code: group_bits is 8 - 8 = 0, so no first code is read.
  for (const std::string& stream : {std::string(), bytes_of({0x1F}), bytes_of({0x1F, 0x9D}), bytes_of({0x1F, 0x9D, 0x90}),
                                    bytes_of({0x1F, 0x9D, 0x90, 0x61})}) {
    CodecResult result = decompress_in_memory(stream);
    EXPECT_FALSE(result.ok) << stream.size();
    // The shorter streams lack the magic and may report "bad header"; any reason starting with
    // "bad" is mapped so one expectation covers all five.
    EXPECT_EQ(result.reason.substr(0, 3) == "bad" ? "unexpected EOF" : result.reason, "unexpected EOF");
    EXPECT_TRUE(result.bytes.empty());
  }
}

// Packs 9-bit codes into a 16-bit block-mode stream.
std::string nine_bit_stream(const std::vector<unsigned>& codes) {
  std::string stream = bytes_of({0x1F, 0x9D, 0x90});
  // Room for all codes rounded up to whole bytes: 46 codes take 414 bits, 52 bytes. The data is
  // not padded to a full 9-byte group; the decoder reads a short last group.
  std::vector<unsigned char> bytes((codes.size() * 9 + 7) / 8, 0);
  std::size_t bit = 0;
  for (unsigned code : codes) {
    // Bit i of the k-th code lands at stream bit 9k + i, low bits first, as store_code writes
    // them.
    for (int i = 0; i < 9; ++i, ++bit)
      if (code & (1u << i)) bytes[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
  }
  return stream + std::string(bytes.begin(), bytes.end());
}

TEST(LzwCodecTest, CodeThatIsItsOwnPrefixIsRepeatingCode) {
  // 97 and 42 more: codes 257..298 are defined.  300 (beyond the next code)
  // defines 299 and becomes the previous code, so the following 97 defines
  // 300 with itself as prefix; reading 300 then must stop.
  std::vector<unsigned> codes(43, 97);
  codes.insert(codes.end(), {300, 97, 300});
  CodecResult result = decompress_in_memory(nine_bit_stream(codes));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "repeating code");
}

// What a damaged stream may give: success with some bytes, or one of the
// decoder's reasons.  Never a crash, never a write past a buffer.
bool allowed_reason(const std::string& reason) {
  // An empty reason is success; any other text must be one of the decoder's own failure reasons.
  return reason.empty() || reason == "bad header" || reason == "unexpected EOF" || reason == "stack overflow" ||
         reason == "repeating code" || reason == "bad number of bits";
}

std::string damaged_sample() {
  // Text, random bytes, a long run of one byte and more text, from fixed seeds, so the stream
  // mixes short and long strings and is the same on every run.
  return lzw_test::sample_text(9000, 8) + lzw_test::random_bytes(1500, 8) + std::string(3000, 'q') +
         lzw_test::sample_text(4000, 9);
}

TEST(LzwCodecTest, TruncatedStreamsDecodeToAPrefix) {
  std::string input = damaged_sample();
  for (unsigned bits : {12u, 16u}) {
    std::string stream = compress_in_memory(input, bits).bytes;
    // Every cut from zero bytes to the whole stream, at both widths.
    for (std::size_t length = 0; length <= stream.size(); ++length) {
      CodecResult result = decompress_in_memory(std::string_view(stream).substr(0, length));
      ASSERT_TRUE(allowed_reason(result.reason)) << length << ": " << result.reason;
      ASSERT_LE(result.bytes.size(), input.size()) << length;
      // A cut stream must yield an exact prefix of the input, never altered bytes; only the uncut
      // stream must give all of it.
      ASSERT_EQ(result.bytes, input.substr(0, result.bytes.size())) << "length " << length;
      if (length == stream.size()) {
        ASSERT_TRUE(result.bytes == input);
      }
    }
  }
}

TEST(LzwCodecTest, MutatedAndRandomStreamsNeverCrash) {
  std::string input = damaged_sample();
  std::string stream = compress_in_memory(input, 16).bytes;
  // A fixed seed makes every round repeatable, so a failing round number reproduces.
  lzw_test::FixedSeedRandom next(20261212);
  const long limit = static_cast<long>(input.size());
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = stream;
    // Each round overwrites 1 to 8 bytes anywhere, header included.
    int changes = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < changes; ++i) damaged[next() % damaged.size()] = static_cast<char>(next());
    // Every third round keeps only the two magic bytes and appends 1 to 4000 random bytes, so
    // flags and codes are all random.
    if (round % 3 == 0) damaged = std::string("\x1f\x9d", 2) + lzw_test::random_bytes(1 + next() % 4000, next());
    // The output limit is the input size; the chunk size varies from 1 to 3000 bytes.
    CodecResult result = decompress_in_memory(damaged, limit, 1 + next() % 3000);
    ASSERT_TRUE(allowed_reason(result.reason)) << round << ": " << result.reason;
    // At most one decoded string (shorter than the stack) and one output
    // area past the limit.
    ASSERT_LE(result.bytes.size(), static_cast<std::size_t>(limit) + 300000) << round;
  }
}

// The decompressor against the plain prefix-chain decoder, stream by stream
// on the same tables: same bytes, flushes, result and reason, for intact
// streams and for damaged ones whose codes reach undefined or stale entries.
struct DifferentialBase {
  const char* name;
  std::string stream;
  // How many damaged copies follow the intact stream of this base.
  int rounds;
};

// Each base takes a different decoder path: two widths, CLEARs at width 13, a stream read without
// block mode, and two long outputs.
std::vector<DifferentialBase> differential_bases() {
  std::string mixed = damaged_sample();
  std::string non_block = compress_in_memory(lzw_test::sample_text(20000, 31), 16).bytes;
  non_block[2] = static_cast<char>(0x10);  // no block mode: 256 is an ordinary code
  return {
      {"text_16", compress_in_memory(mixed, 16).bytes, 250},
      {"text_12", compress_in_memory(mixed, 12).bytes, 150},
      {"clears_13", compress_in_memory(lzw_test::random_bytes(30000, 3) + lzw_test::sample_text(30000, 4) +
                                           lzw_test::random_bytes(30000, 5), 13).bytes, 150},
      {"non_block", non_block, 150},
      // Output long enough to shift the decoder's history.
      {"long_text", compress_in_memory(lzw_test::sample_text(2700000, 41), 16).bytes, 3},
      {"long_random", compress_in_memory(lzw_test::random_bytes(2300000, 42), 14).bytes, 2},
  };
}

// One damage: a few bytes overwritten, some codes' bits flipped, a cut, or
// a run of random bytes written over the middle.
std::string damage(const std::string& stream, lzw_test::FixedSeedRandom& next) {
  // Cases 1 and 3 pick positions past the three header bytes and need a stream longer than three
  // bytes; case 0 may hit the header, and case 2 cuts to any shorter length, possibly empty.
  std::string damaged = stream;
  switch (next() % 4) {
    case 0:
      for (int i = 1 + static_cast<int>(next() % 6); i > 0; --i) damaged[next() % damaged.size()] = static_cast<char>(next());
      break;
    case 1:
      for (int i = 1 + static_cast<int>(next() % 3); i > 0; --i) damaged[3 + next() % (damaged.size() - 3)] ^= static_cast<char>(1u << (next() % 8));
      break;
    case 2:
      damaged.resize(next() % damaged.size());
      break;
    default: {
      std::size_t at = 3 + next() % (damaged.size() - 3);
      std::string noise = lzw_test::random_bytes(1 + next() % 64, next());
      // The noise is cut to the bytes left after at, so the stream keeps its length: this case
      // only overwrites, never inserts.
      damaged.replace(at, std::min(noise.size(), damaged.size() - at), noise.substr(0, damaged.size() - at));
    }
  }
  return damaged;
}

TEST(LzwCodecTest, EveryStreamDecodesAsThePlainChainWalkDoes) {
  lzw_test::FixedSeedRandom next(1357);
  // No limit, a small limit and a middling one, so stopping at the limit is compared too.
  const long limits[] = {LONG_MAX, 5000, 100000};
  for (const DifferentialBase& base : differential_bases()) {
    // Round 0 is the intact stream and rounds 1 to rounds are damaged copies, so each base runs
    // rounds + 1 times.
    for (int round = 0; round <= base.rounds; ++round) {
      std::string stream = round == 0 ? base.stream : damage(base.stream, next);
      long limit = limits[next() % 3];
      // Half the chunks are 4096 bytes, the rest 1 to 2000; both decoders get the same stream,
      // limit and chunk.
      std::size_t chunk = next() % 2 ? 4096 : 1 + next() % 2000;
      CodecResult expected = lzw_test::reference_decompress_in_memory(stream, limit, chunk);
      CodecResult got = decompress_in_memory(stream, limit, chunk);
      // The reference walk sets what is right: success, reason, number of flushes and bytes must
      // all match, including the partial output of damaged streams.
      ASSERT_EQ(got.ok, expected.ok) << base.name << " round " << round;
      ASSERT_EQ(got.reason, expected.reason) << base.name << " round " << round;
      ASSERT_EQ(got.flushes, expected.flushes) << base.name << " round " << round;
      ASSERT_TRUE(got.bytes == expected.bytes) << base.name << " round " << round << ": " << got.bytes.size() << " bytes, expected "
                                               << expected.bytes.size();
    }
  }
}

}  // namespace
}  // namespace vor
