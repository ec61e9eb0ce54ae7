#include "lzw_decompressor.h"

#include <cstring>

#include "../driver/messages.h"
#include "lzw_tables.h"

namespace vor {
namespace {

// Reads the next group of `code_width` bytes; false at end of input or when
// what is left is shorter than one code.
[[gnu::noinline]] bool read_group(LzwStream& s) {
  if (s.next_code > s.width_top) {
    ++s.code_width;
    s.width_top = s.code_width == s.max_width ? s.width_limit : (1L << s.code_width) - 1;
  }
  if (s.clear_pending > 0) {
    s.code_width = kLzwStartWidth;
    s.width_top = (1L << kLzwStartWidth) - 1;
    s.clear_pending = 0;
  }
  unsigned got = 0;
  if (s.in_count >= static_cast<long>(s.code_width)) {
    std::memcpy(s.group, s.in_next, s.code_width);
    s.in_next += s.code_width;
    s.in_count -= s.code_width;
    got = s.code_width;
  }
  while (got < s.code_width) {
    int byte = lzw_get_byte(s);
    if (byte < 0) break;
    s.group[got++] = static_cast<unsigned char>(byte);
  }
  s.bit_offset = 0;
  s.group_bits = 8L * got - (static_cast<long>(s.code_width) - 1);
  return s.group_bits > 0;
}

// The next code, or -1 at end of input.  A new group is read when the
// current one is used up, the width changes or CLEAR was seen.
inline long read_code(LzwStream& s) {
  if (s.clear_pending > 0 || static_cast<long>(s.bit_offset) >= s.group_bits || s.next_code > s.width_top) {
    if (!read_group(s)) return -1;
  }
  const unsigned offset = s.bit_offset;
  const unsigned char* byte = s.group + (offset >> 3);
  const std::uint32_t bits = byte[0] | (static_cast<std::uint32_t>(byte[1]) << 8) |
                             (static_cast<std::uint32_t>(byte[2]) << 16);
  s.bit_offset = offset + s.code_width;
  return static_cast<long>((bits >> (offset & 7)) & ((1u << s.code_width) - 1));
}

// Reads the flags byte; false (after message 92) for a width above 16.
bool read_stream_header(LzwStream& s) {
  int magic1 = lzw_get_byte(s);
  int magic2 = lzw_get_byte(s);
  if (magic1 != kLzwMagic1 || magic2 != kLzwMagic2) lzw_fail(s, "bad header");
  int flags = lzw_get_byte(s);
  if (flags < 0) flags = 0;
  s.block_mode = (flags & kLzwBlockModeFlag) != 0;
  unsigned width = static_cast<unsigned>(flags) & kLzwWidthMask;
  if (width > kLzwLargestWidth) {
    report_message<int, int>(92, static_cast<int>(width), static_cast<int>(kLzwLargestWidth));
    lzw_fail(s, "bad number of bits");
    return false;
  }
  s.max_width = width < kLzwSmallestMaxWidth ? kLzwSmallestMaxWidth : width;
  return true;
}

void reset_decoder(LzwStream& s, const LzwTables& tables) {
  s.width_limit = 1L << s.max_width;
  s.code_width = kLzwStartWidth;
  s.width_top = (1L << kLzwStartWidth) - 1;
  std::memset(tables.codes, 0, 256 * sizeof(std::uint16_t));
  for (int b = 0; b < 256; ++b) tables.suffix[b] = static_cast<unsigned char>(b);
  s.next_code = s.block_mode ? kLzwFirstFreeCode : kLzwClearCode;
  s.clear_pending = 0;
  s.clear_codes = 0;
  s.bit_offset = 0;
  s.group_bits = 0;
}

// Decodes every code after the first; false when the stream is damaged.
bool decode_codes(LzwStream& s, const LzwTables& tables, long previous_code) {
  // Locals, so that the byte stores onto the stack need not reload them.
  unsigned char* const suffix = tables.suffix;
  std::uint16_t* const prefix = tables.codes;
  unsigned char* const stack_begin = tables.stack_begin;
  unsigned char* const stack_end = tables.stack_end;
  unsigned char first_byte = static_cast<unsigned char>(previous_code);
  for (;;) {
    if (s.out_total >= s.limit) return true;
    long code = read_code(s);
    if (code < 0) return true;
    if (code == kLzwClearCode && s.block_mode) {
      std::memset(prefix, 0, 256 * sizeof(std::uint16_t));
      s.clear_pending = 1;
      ++s.clear_codes;
      s.next_code = kLzwClearCode;
      code = read_code(s);
      if (code < 0) return true;
    }
    const long read = code;
    // The string is built backwards from the end of the stack, so that it
    // lies in forward order when complete.
    unsigned char* top = stack_end;
    if (code >= s.next_code) {
      *--top = first_byte;
      code = previous_code;
    }
    while (code >= 256) {
      *--top = suffix[code];
      if (top == stack_begin) {
        lzw_fail(s, "stack overflow");
        return false;
      }
      if (prefix[code] == code) {
        lzw_fail(s, "repeating code");
        return false;
      }
      code = prefix[code];
    }
    first_byte = suffix[code];
    *--top = first_byte;
    const long length = stack_end - top;
    if (s.out_size - s.out_count > length) {
      unsigned char* out = s.out_buffer + s.out_count;
      if (length <= 16) {
        for (long i = 0; i < length; ++i) out[i] = top[i];
      } else {
        std::memcpy(out, top, static_cast<std::size_t>(length));
      }
      s.out_count += length;
    } else {
      lzw_put_bytes(s, top, length);
    }
    if (s.next_code < s.width_limit) {
      prefix[s.next_code] = static_cast<std::uint16_t>(previous_code);
      suffix[s.next_code] = first_byte;
      ++s.next_code;
    }
    previous_code = read;
  }
}

}  // namespace

bool lzw_decompress(LzwStream& s) {
  s.routines->start(s);
  s.reason = nullptr;
  s.ok = true;
  if (!read_stream_header(s)) return false;
  const LzwTables* tables = lzw_init();
  if (tables == nullptr) {
    lzw_fail(s, "tables not available");
    return false;
  }
  reset_decoder(s, *tables);
  long first = read_code(s);
  if (first < 0) {
    lzw_fail(s, "unexpected EOF");
    return false;
  }
  unsigned char byte = static_cast<unsigned char>(first);
  lzw_put_bytes(s, &byte, 1);
  if (!decode_codes(s, *tables, first)) return false;
  if (s.out_count > 0) s.routines->flush(s);
  return s.ok;
}

}  // namespace vor
