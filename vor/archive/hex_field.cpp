/*
 * Converts between numbers and fixed-width hex text fields, right-aligned behind spaces, written
 * in lowercase and read in either case.
 */
#include "hex_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vor/driver/messages.h"

namespace vor {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The two digits of every byte value, highest first: "000102...feff".
constexpr std::array<char, 512> kDigitPairs = [] {
  std::array<char, 512> pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = kDigits[byte >> 4];
    pairs[2 * byte + 1] = kDigits[byte & 0xf];
  }
  return pairs;
}();

// Space, plus the control characters from tab through carriage return.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only widths 1, 2, 4 and 8 are written; other widths report 34 and leave the field alone. The
// value is masked to 4 × width bits, and no terminator is written. For example, 0x1a3 at width 4
// needs 3 digits, giving one space, then "a3", then "1": " 1a3". Zero prints as a single "0".
void tohex(char* field, long value, int width) {
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    report_message(34, "tohex");
    return;
  }
  const std::uint64_t field_mask = (std::uint64_t{1} << (4 * width)) - 1;
  std::uint64_t bits = static_cast<std::uint64_t>(value) & field_mask;
  int digits = std::max(1, static_cast<int>((std::bit_width(bits) + 3) / 4));
  std::memset(field, ' ', static_cast<std::size_t>(width - digits));
  char* end = field + width;
  for (; digits >= 2; digits -= 2, bits >>= 8) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (bits & 0xff)], 2);
  }
  if (digits == 1) end[-1] = kDigits[bits & 0xf];
}

unsigned long fromhex(const char* field, int width) {
  if (width < 1 || width > 8) {
    report_message(34, "fromhex");
    return 0;
  }
  int position = 0;
  while (position < width && is_white(field[position])) ++position;
  unsigned long value = 0;
  for (; position < width; ++position) {
    int digit = digit_value(field[position]);
    if (digit < 0) break;
    value = value << 4 | static_cast<unsigned long>(digit);
  }
  return value;
}

}  // namespace vor
