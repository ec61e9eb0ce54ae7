#include "vor/compress/lzw_stream.h"

#include <cstring>

namespace vor {

void lzw_put_bytes(LzwStream& stream, const unsigned char* bytes, long count) {
  while (count > 0) {
    long room = stream.out_size - stream.out_count;
    if (room <= 0) {
      // A cursor with no room left (a restore at its size limit) takes one
      // byte at a time, so the flush routine decides what becomes of it.
      lzw_put_byte(stream, *bytes++);
      --count;
      continue;
    }
    long chunk = count < room ? count : room;
    std::memcpy(stream.out_buffer + stream.out_count, bytes, static_cast<std::size_t>(chunk));
    stream.out_count += chunk;
    bytes += chunk;
    count -= chunk;
    if (stream.out_count >= stream.out_size) stream.routines->flush(stream);
  }
}

void lzw_reader_group_width(LzwStream& s) {
  if (s.next_code > s.width_top) {
    ++s.code_width;
    s.width_top = s.code_width == s.max_width ? s.width_limit : (1L << s.code_width) - 1;
  }
  if (s.clear_pending > 0) {
    s.code_width = kLzwStartWidth;
    s.width_top = (1L << kLzwStartWidth) - 1;
    s.clear_pending = 0;
  }
}

void lzw_fail(LzwStream& stream, const char* reason) {
  stream.ok = false;
  if (stream.reason == nullptr) stream.reason = reason;
}

unsigned lzw_clamp_width(unsigned requested) {
  if (requested < kLzwSmallestMaxWidth) return kLzwSmallestMaxWidth;
  if (requested > kLzwLargestWidth) return kLzwLargestWidth;
  return requested;
}

long lzw_table_size(unsigned width) {
  // Primes about twice 2^width: the table of a full 16-bit stream stays
  // half empty, so a string not yet in it is found missing after a probe or
  // two.
  switch (width) {
    case 12: return 9001;
    case 13: return 18013;
    case 14: return 35023;
    case 15: return 69001;
    default: return 139999;
  }
}

}  // namespace vor
