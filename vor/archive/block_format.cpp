/*
 * Reads and writes the fixed fields of a 2048-byte archive block: hex numbers, NUL-padded text and
 * the magic. It also computes and checks block checksums, classifies blocks by magic, and reorders
 * bytes inside 4-byte words. The checksum is the sum of every byte of the block, with the checksum
 * field counted as if it held "       0", so a block's own stored sum does not change it.
 * stamp_block writes the volume number and then the signed sum. chksum_ok accepts either the
 * signed or the unsigned sum, compared in their low 32 bits.
 */
#include "block_format.h"

#include <algorithm>
#include <cstdint>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <cstring>
#include <utility>

#include "hex_field.h"
#include "vor/driver/messages.h"
#include "vor/driver/run_config.h"

namespace vor {
namespace {

constexpr char kZeroChecksum[] = "       0";

// The 2048 bytes of a block added up, each first XOR-ed with `flip`.  On x86
// processors with AVX2 one sum-of-differences instruction adds 32 bytes.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::uint64_t add_bytes_avx2(const unsigned char* bytes, unsigned char flip) {
  // _mm256_sad_epu8 against zero adds each run of 8 bytes into one 64-bit lane. Over 64 steps of
  // 32 bytes, four lanes gather the whole block.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mask = _mm256_set1_epi8(static_cast<char>(flip));
  __m256i lanes = zero;
  for (std::size_t i = 0; i < kBlockSize; i += 32) {
    __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    lanes = _mm256_add_epi64(lanes, _mm256_sad_epu8(_mm256_xor_si256(chunk, mask), zero));
  }
  // The four lanes are folded: the upper 128 bits are added to the lower, then the two 64-bit
  // halves are added.
  __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}
#endif

// 2048 bytes of at most 255 fit a 32-bit sum.
std::uint64_t add_bytes_plainly(const unsigned char* bytes, unsigned char flip) {
  // At most 2048 × 255 = 522240.
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) total += static_cast<std::uint32_t>(bytes[i] ^ flip);
  return total;
}

std::uint64_t add_bytes(const unsigned char* bytes, unsigned char flip) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor is queried once, on the first call.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) return add_bytes_avx2(bytes, flip);
#endif
  return add_bytes_plainly(bytes, flip);
}

// The block's bytes XOR-ed with `flip` and added up, with the checksum field
// read as "       0".  A flip of 0x80 turns every byte into its signed value
// plus 128, so that the signed sum is that total less 128 for each of the
// 2048 bytes.
long flipped_byte_sum(const char* block, unsigned char flip) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
  std::uint64_t total = add_bytes(bytes, flip);
  for (std::size_t i = 0; i < kChecksumField.size; ++i) {
    total -= bytes[kChecksumField.offset + i] ^ flip;
    total += static_cast<unsigned char>(kZeroChecksum[i]) ^ flip;
  }
  return static_cast<long>(total);
}

constexpr unsigned char kSignFlip = 0x80;

long signed_byte_sum(const char* block) {
  // Take byte 0xFF, which is signed -1: flipped it becomes 127, and 127 less 128 gives -1. Over
  // the block, 2048 × 128 = 262144 is taken off.
  return flipped_byte_sum(block, kSignFlip) - static_cast<long>(kSignFlip) * static_cast<long>(kBlockSize);
}

long unsigned_byte_sum(const char* block) { return flipped_byte_sum(block, 0); }

// Stored sums are 32-bit hex, so a negative sum such as -5 is compared as 0xfffffffb.
unsigned long low_32_bits(long value) { return static_cast<unsigned long>(value) & 0xffffffffUL; }

}  // namespace

void write_hex(char* block, BlockField field, long value) {
  tohex(block + field.offset, value, static_cast<int>(field.size));
}

unsigned long read_hex(const char* block, BlockField field) {
  return fromhex(block + field.offset, static_cast<int>(field.size));
}

void write_text(char* block, BlockField field, const std::string& text) {
  // At most size - 1 characters are kept, so at least one NUL ends the field; the rest of the
  // field is zeroed.
  std::size_t length = std::min(text.size(), field.size - 1);
  std::memcpy(block + field.offset, text.data(), length);
  std::memset(block + field.offset + length, 0, field.size - length);
}

std::string read_text(const char* block, BlockField field) {
  const char* start = block + field.offset;
  // strnlen keeps a field with no NUL from being read past its end.
  return std::string(start, strnlen(start, field.size));
}

bool has_magic(const char* block, const char* magic) {
  return std::memcmp(block + kMagicField.offset, magic, kMagicField.size) == 0;
}

long release_level(const char* block) {
  // For example, release 2 and level 5 give 2005.
  return static_cast<long>(read_hex(block, kReleaseField) * 1000 + read_hex(block, kLevelField));
}

long block_checksum(const char* block) { return signed_byte_sum(block); }

long block_unsigned_sum(const char* block) { return unsigned_byte_sum(block); }

bool chksum_ok(const char* block) {
  if (block == nullptr) {
    report_message(34, "chksum_ok");
    return false;
  }
  // With checksums off, any block passes, just as stamp_block then stores 0.
  if (run_config.no_checksums) return true;
  unsigned long stored = read_hex(block, kChecksumField);
  // Writers store the signed sum; the unsigned one is the rarer case.
  return stored == low_32_bits(signed_byte_sum(block)) || stored == low_32_bits(unsigned_byte_sum(block));
}

void stamp_block(char* block, int volume) {
  // The volume is written first because the checksum covers the volume field.
  write_hex(block, kVolumeField, volume);
  write_hex(block, kChecksumField, run_config.no_checksums ? 0 : block_checksum(block));
}

bool magic_ok(const char* block) {
  if (block == nullptr) {
    report_message(34, "magic_ok");
    return false;
  }
  return has_magic(block, kArchiveHeaderMagic) || has_magic(block, kFileHeaderMagic) ||
         has_magic(block, kDataBlockMagic) || has_magic(block, kEndOfArchiveMagic);
}

bool eoablk(const char* block) {
  // A missing block counts as the end of the archive, unlike the other checks, which reject it.
  if (block == nullptr) {
    report_message(34, "eoablk");
    return true;
  }
  return has_magic(block, kEndOfArchiveMagic);
}

bool artime_matches(const char* block, time_t archive_time) {
  // An archive time of 0 matches any block.
  return archive_time == 0 || read_hex(block, kArtimeField) == low_32_bits(archive_time);
}

// Returns 1 for a file-header magic whose checksum is right, or whose archive time differs from
// archive_time. Returns 0 for an all-zero block, and -1 otherwise. So a bad checksum with the
// matching time gives -1.
int file_header_test(const char* block, time_t archive_time) {
  if (has_magic(block, kFileHeaderMagic) &&
      (chksum_ok(block) || !artime_matches(block, archive_time)))
    return 1;
  return is_all_zero(block, kBlockSize) ? 0 : -1;
}

bool is_all_zero(const char* data, std::size_t length) {
  return std::all_of(data, data + length, [](char c) { return c == 0; });
}

void rearrange_bytes(ByteOrder order, char* data, std::size_t length) {
  // Only whole 4-byte words change; 1 to 3 trailing bytes stay as they are. Bytes ABCD become BADC
  // with pairs swapped, DCBA with words reversed, and CDAB with halves swapped. kNative returns on
  // the first word.
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    char* w = data + i;
    switch (order) {
      case ByteOrder::kNative:
        return;
      case ByteOrder::kPairsSwapped:
        std::swap(w[0], w[1]);
        std::swap(w[2], w[3]);
        break;
      case ByteOrder::kWordsReversed:
        std::swap(w[0], w[3]);
        std::swap(w[1], w[2]);
        break;
      case ByteOrder::kHalvesSwapped:
        std::swap(w[0], w[2]);
        std::swap(w[1], w[3]);
        break;
    }
  }
}

}  // namespace vor
