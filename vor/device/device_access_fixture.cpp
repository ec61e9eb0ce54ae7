/*
 * Helpers for the device tests: a sleep that records its seconds, an interval timer that runs a
 * hundred times faster so time-outs expire quickly, and builders that lay out a data block with
 * hex fields and read its address back.
 */
#include "vor/device/device_access_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vor::testing {

std::vector<unsigned> sleeps;

unsigned record_sleep(unsigned seconds) {
  sleeps.push_back(seconds);
  return 0;
}

namespace {

SystemCalls real_calls = real_system_calls();

void put_hex_field(char* field, unsigned long value, int width) {
  char text[16];
  // Right-aligned and space-padded to `width`; only `width` characters are copied, without the
  // terminating NUL.
  std::snprintf(text, sizeof text, "%*lx", width, value);
  std::memcpy(field, text, width);
}

}  // namespace

int fast_setitimer(int which, const struct itimerval* value, struct itimerval* previous) {
  if (value == nullptr) return real_calls.setitimer(which, value, previous);
  struct itimerval fast = *value;
  long long us = fast.it_value.tv_sec * 1000000LL + fast.it_value.tv_usec;
  if (us > 0) {
    // Kept at 1 µs at least, since a zero it_value would disarm the timer; 10 s becomes 100000 µs.
    us = us / 100 > 0 ? us / 100 : 1;
    fast.it_value.tv_sec = us / 1000000;
    fast.it_value.tv_usec = us % 1000000;
  }
  return real_calls.setitimer(which, &fast, previous);
}

void compose_block(char* block, long n, unsigned long file_number) {
  // Zeroed first, so every field not set here is zero.
  std::memset(block, 0, kBlockSize);
  std::snprintf(block, kNameField.size, "file-%lu", file_number);
  put_hex_field(block + kAddressField.offset, n, 8);
  put_hex_field(block + kFileNumberField.offset, file_number, 8);
  std::memcpy(block + kMagicField.offset, kDataBlockMagic, kMagicField.size);
}

long block_address(const char* block) {
  // The extra zero byte ends the eight address characters for strtol, which reads them as hex.
  char text[9] = {};
  std::memcpy(text, block + kAddressField.offset, kAddressField.size);
  return std::strtol(text, nullptr, 16);
}

}  // namespace vor::testing
