/*
 * Writes and reads the fixed-width hexadecimal fields of block headers using two tables built at
 * compile time. tohex takes two digits per byte from the digit-pair table, filling the field from
 * the right. fromhex and holds_hex_number classify each byte through the class table, which gives
 * a digit's value, white space or other in one lookup.
 */
#include "vor/format/hex_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vor/base/messages.h"

namespace vor {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The two digits of every byte value, highest first: "000102...feff".
constexpr std::array<char, 512> kDigitPairs = [] {
  // Byte b's two digits sit at index 2*b.
  std::array<char, 512> pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = kDigits[byte >> 4];
    pairs[2 * byte + 1] = kDigits[byte & 0xf];
  }
  return pairs;
}();

// What each byte is to the reader: a digit's value (0 to 15), white space,
// or anything else.
constexpr unsigned char kWhite = 16;
// Any value of kWhite or above is not a digit. That is how the readers tell digits apart with a
// single comparison.
constexpr unsigned char kOther = 17;

struct CharacterClasses {
  unsigned char of[256];
  constexpr CharacterClasses() : of() {
    for (int c = 0; c < 256; ++c) of[c] = kOther;
    // Besides the blank, tab through carriage return (0x09 to 0x0d) count as white space.
    for (int c = '\t'; c <= '\r'; ++c) of[c] = kWhite;
    of[static_cast<int>(' ')] = kWhite;
    for (int d = 0; d < 10; ++d) of['0' + d] = static_cast<unsigned char>(d);
    for (int d = 0; d < 6; ++d) {
      of['a' + d] = static_cast<unsigned char>(10 + d);
      of['A' + d] = static_cast<unsigned char>(10 + d);
    }
  }
};

constexpr CharacterClasses kClasses;

// The cast to unsigned char keeps bytes of 0x80 and above from indexing below the table.
unsigned char class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

}  // namespace

void tohex(char* field, long value, int width) {
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    report_message(34, "tohex");
    return;
  }
  // The mask keeps the low 4*width bits. For width 8 that is 32 bits, so -1 writes "ffffffff".
  const std::uint64_t field_mask = (std::uint64_t{1} << (4 * width)) - 1;
  std::uint64_t bits = static_cast<std::uint64_t>(value) & field_mask;
  // The digit count comes from the bit width. For example, 0x1a has 5 bits, so (5 + 3) / 4 gives 2
  // digits. Zero has no bits but still gets one digit.
  int digits = std::max(1, static_cast<int>((std::bit_width(bits) + 3) / 4));
  std::memset(field, ' ', static_cast<std::size_t>(width - digits));
  char* end = field + width;
  // Digits are laid down from the right end, two at a time. For 0x2345, "45" goes first, then
  // "23".
  for (; digits >= 2; digits -= 2, bits >>= 8) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (bits & 0xff)], 2);
  }
  // An odd count leaves one high digit for the leftmost place.
  if (digits == 1) end[-1] = kDigits[bits & 0xf];
}

unsigned long fromhex(const char* field, int width) {
  if (width < 1 || width > 8) {
    report_message(34, "fromhex");
    return 0;
  }
  int position = 0;
  while (position < width && class_of(field[position]) == kWhite) ++position;
  unsigned long value = 0;
  for (; position < width; ++position) {
    unsigned char digit = class_of(field[position]);
    // A NUL or any other non-digit ends the number, keeping the digits read so far.
    if (digit >= kWhite) break;
    value = value << 4 | digit;
  }
  return value;
}

bool holds_hex_number(const char* field, int width) {
  int position = 0;
  while (position < width && class_of(field[position]) == kWhite) ++position;
  // A field of blanks only is not a number, although fromhex reads it as 0.
  if (position == width) return false;
  for (; position < width; ++position)
    if (class_of(field[position]) >= kWhite) return false;
  return true;
}

}  // namespace vor
