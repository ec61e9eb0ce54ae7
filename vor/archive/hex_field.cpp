#include "hex_field.h"

#include "vor/driver/messages.h"

namespace vor {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
