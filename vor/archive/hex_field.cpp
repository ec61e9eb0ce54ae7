#include "hex_field.h"

#include "vor/driver/messages.h"

namespace vor {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// What each byte is to the reader: a digit's value (0 to 15), white space,
// or anything else.
constexpr unsigned char kWhite = 16;
constexpr unsigned char kOther = 17;

struct CharacterClasses {
  unsigned char of[256];
  constexpr CharacterClasses() : of() {
    for (int c = 0; c < 256; ++c) of[c] = kOther;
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

unsigned char class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

}  // namespace

void tohex(char* field, long value, int width) {
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    report_message(34, "tohex");
    return;
  }
  unsigned long bits = static_cast<unsigned long>(value);
  int position = width - 1;
  do {
    field[position--] = kDigits[bits & 0xf];
    bits >>= 4;
  } while (bits != 0 && position >= 0);
  while (position >= 0) field[position--] = ' ';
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
    if (digit >= kWhite) break;
    value = value << 4 | digit;
  }
  return value;
}

}  // namespace vor
