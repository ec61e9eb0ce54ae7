/*
 * Reads and writes the fixed fields of a 2048-byte archive block and decides whether a block is
 * usable. byte_sum ignores whatever the checksum field holds, so stamp_block can write the volume
 * and then the checksum. chksum_ok later recomputes either sum and compares it, in 32 bits, with
 * the stored hex value. The magic, end and file-header tests build on has_magic and chksum_ok.
 */
#include "vor/format/block_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vor/format/byte_sum.h"
#include "vor/format/hex_field.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

// Stands in for the checksum field while summing: seven spaces and a '0'.
constexpr char kZeroChecksum[] = "       0";

// Adds up the block's bytes with the checksum field read as "       0".
// A signed byte sum is the flipped sum less 128 for every byte.
template <typename Byte>
long byte_sum(const char* block) {
  static_assert(kBlockSize % 32 == 0, "the adders take up to 32 bytes at a time");
  // True only for signed char, where -1 stays negative; as unsigned char it becomes 255.
  constexpr bool is_signed = static_cast<Byte>(-1) < 0;
  constexpr unsigned char flip = is_signed ? 0x80 : 0x00;
  // Flipping counts each signed byte 128 too high, so 128 * 2048 = 262144 is taken off; e.g. 0xff
  // flips to 0x7f, and 127 - 128 = -1.
  constexpr long bias = is_signed ? 128L * static_cast<long>(kBlockSize) : 0;
  long sum = static_cast<long>(flipped_byte_sum(block, kBlockSize, flip)) - bias;
  // Swaps each stored checksum byte for the matching byte of the zero literal, so the sum is the
  // same before and after the field is written.
  for (std::size_t i = 0; i < kChecksumField.size; ++i)
    sum += static_cast<Byte>(kZeroChecksum[i]) - static_cast<Byte>(block[kChecksumField.offset + i]);
  return sum;
}

// Keeps the two's-complement low 32 bits, so a sum of -1 compares as 0xffffffff.
unsigned long low_32_bits(long value) { return static_cast<unsigned long>(value) & 0xffffffffUL; }

}  // namespace

void write_hex(char* block, BlockField field, long value) {
  tohex(block + field.offset, value, static_cast<int>(field.size));
}

unsigned long read_hex(const char* block, BlockField field) {
  return fromhex(block + field.offset, static_cast<int>(field.size));
}

void write_text(char* block, BlockField field, const std::string& text) {
  // The last byte of the slot is always NUL; e.g. 60 bytes into the 52-byte note keep 51.
  std::size_t length = std::min(text.size(), field.size - 1);
  std::memcpy(block + field.offset, text.data(), length);
  std::memset(block + field.offset + length, 0, field.size - length);
}

std::string read_text(const char* block, BlockField field) {
  const char* start = block + field.offset;
  // strnlen stops at the slot end, so a slot with no NUL reads as all its bytes.
  return std::string(start, strnlen(start, field.size));
}

bool has_magic(const char* block, const char* magic) {
  return std::memcmp(block + kMagicField.offset, magic, kMagicField.size) == 0;
}

long release_level(const char* block) {
  // Release 15, level 1 gives 15001, comparable with kFirstLabelledRelease.
  return static_cast<long>(read_hex(block, kReleaseField) * 1000 + read_hex(block, kLevelField));
}

long block_checksum(const char* block) { return byte_sum<signed char>(block); }

long block_unsigned_sum(const char* block) { return byte_sum<unsigned char>(block); }

bool chksum_ok(const char* block) {
  if (block == nullptr) {
    report_message(34, "chksum_ok");
    return false;
  }
  if (run_options().no_checksums) return true;
  unsigned long stored = read_hex(block, kChecksumField);
  return stored == low_32_bits(block_checksum(block)) ||
         stored == low_32_bits(block_unsigned_sum(block));
}

void stamp_block(char* block, int volume) {
  // The volume goes first because its bytes are part of the sum; written after the checksum it
  // would leave the checksum stale.
  write_hex(block, kVolumeField, volume);
  write_hex(block, kChecksumField, run_options().no_checksums ? 0 : block_checksum(block));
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
  if (block == nullptr) {
    report_message(34, "eoablk");
    // A missing block is reported and treated as the end of the archive.
    return true;
  }
  return has_magic(block, kEndOfArchiveMagic);
}

bool artime_matches(const char* block, time_t archive_time) {
  // The field holds 32 bits, so the time is compared through low_32_bits.
  return archive_time == 0 || read_hex(block, kArtimeField) == low_32_bits(archive_time);
}

int file_header_test(const char* block) {
  // A damaged block is never taken for a header, whatever archive it names.
  if (has_magic(block, kFileHeaderMagic) && chksum_ok(block)) return 1;
  // An all-zero block gives 0; every other block, a damaged header included, gives -1.
  return is_all_zero(block, kBlockSize) ? 0 : -1;
}

bool is_all_zero(const char* data, std::size_t length) {
  return std::all_of(data, data + length, [](char c) { return c == 0; });
}

void rearrange_bytes(ByteOrder order, char* data, std::size_t length) {
  // Only whole 4-byte words move; up to 3 trailing bytes stay put.
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    char* w = data + i;
    switch (order) {
      case ByteOrder::kNative:
        // Native order returns on the first word, leaving the data untouched.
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
