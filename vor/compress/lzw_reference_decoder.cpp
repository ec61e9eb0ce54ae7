/*
 * A reference LZW decoder for the tests, run on an `LzwStream` through its routines. It calls
 * start, reads the stream header, takes copies of the run's tables from `lzw_init`, writes the
 * first code as a byte and then decodes the remaining codes, flushing any output still buffered.
 * `read_code` pulls codes bit by bit from groups of `code_width` bytes. `decode_codes` walks the
 * prefix chains onto a stack, outputs each string and extends the table. All decoding state
 * (widths, group, bit offset, counters, output totals) lives in the stream. The copied tables are
 * local to each call.
 */
#include "vor/compress/lzw_reference_decoder.h"

#include <vector>

#include "vor/compress/lzw_decompressor.h"
#include "vor/compress/lzw_tables.h"

namespace vor::lzw_test {
namespace {

// Copies of the run's prefix table and of the suffix bytes with the stack.
struct ReferenceTables {
  // Prefix table copied from the run, `kLzwCodeCount` entries.
  std::vector<std::uint16_t> prefix;
  // Suffix bytes for the first `1 << kLzwLargestWidth` codes, followed by the decode stack, in the
  // same layout as the run's memory from `suffix` to `stack_end`.
  std::vector<unsigned char> bytes;
  unsigned char* suffix() { return bytes.data(); }
  unsigned char* stack_begin() { return bytes.data() + (1L << kLzwLargestWidth); }
  unsigned char* stack_end() { return bytes.data() + bytes.size(); }
};

ReferenceTables copy_run_tables(const LzwTables& run) {
  ReferenceTables copy;
  copy.prefix.assign(run.prefix, run.prefix + kLzwCodeCount);
  copy.bytes.assign(run.suffix, run.stack_end);
  return copy;
}

// The next code, bit by bit; -1 at end of input or before a fragment
// shorter than a code.
long read_code(LzwStream& s) {
  // A new group is read when a clear is pending, when the current group has no whole code left, or
  // when `next_code` has passed `width_top`. `lzw_reader_group_width` sets `code_width` first.
  if (s.clear_pending > 0 || static_cast<long>(s.bit_offset) >= s.group_bits || s.next_code > s.width_top) {
    lzw_reader_group_width(s);
    unsigned got = 0;
    // A group is `code_width` bytes, which is eight codes of `code_width` bits; a short read at
    // end of input leaves fewer bytes.
    for (int byte; got < s.code_width && (byte = lzw_get_byte(s)) >= 0;) s.group[got++] = static_cast<unsigned char>(byte);
    s.bit_offset = 0;
    // This is the number of bit offsets at which a whole code can still start. For width 9 and 9
    // bytes: 72 - 8 = 64, so codes start at 0, 9, …, 63, eight in all. For 1 byte it is 0, which
    // counts as end of input.
    s.group_bits = 8L * got - (static_cast<long>(s.code_width) - 1);
    if (s.group_bits <= 0) return -1;
  }
  long code = 0;
  // Bits are taken least significant first, across byte boundaries.
  for (unsigned i = 0; i < s.code_width; ++i) {
    unsigned bit = s.bit_offset + i;
    if ((s.group[bit / 8] >> (bit % 8)) & 1) code |= 1L << i;
  }
  s.bit_offset += s.code_width;
  return code;
}

bool decode_codes(LzwStream& s, ReferenceTables& t, long previous_code) {
  unsigned char first_byte = static_cast<unsigned char>(previous_code);
  for (;;) {
    // Decoding ends silently once `limit` bytes have been produced, even if codes remain.
    if (s.out_total >= s.limit) return true;
    long code = read_code(s);
    if (code < 0) return true;
    // A clear code in block mode resets the first 256 prefixes, forces a new group and restarts
    // `next_code`. The code after it is read at once and decoded as a literal, without a table
    // entry.
    if (code == kLzwClearCode && s.block_mode) {
      for (int b = 0; b < 256; ++b) t.prefix[b] = 0;
      s.clear_pending = 1;
      ++s.clear_codes;
      s.next_code = kLzwClearCode;
      code = read_code(s);
      if (code < 0) return true;
    }
    // The code as read becomes the next previous code, because `code` is rewritten while the
    // string is unwound.
    const long read = code;
    unsigned char* top = t.stack_end();
    // A code not yet in the table stands for the previous string plus its own first byte: that
    // byte goes onto the stack first and the previous code is unwound.
    if (code >= s.next_code) {
      *--top = first_byte;
      code = previous_code;
    }
    // Suffix bytes are pushed from the stack end backwards. Reaching `stack_begin` or a code that
    // is its own prefix ends decoding with a reason, instead of writing past the stack or looping.
    while (code >= 256) {
      *--top = t.suffix()[code];
      if (top == t.stack_begin()) {
        lzw_fail(s, "stack overflow");
        return false;
      }
      if (t.prefix[code] == code) {
        lzw_fail(s, "repeating code");
        return false;
      }
      code = t.prefix[code];
    }
    // A code below 256 is the literal that starts the string.
    first_byte = t.suffix()[code];
    *--top = first_byte;
    lzw_put_bytes(s, top, t.stack_end() - top);
    // New entries are added only below `width_limit` (`1 << max_width`); once the table is full,
    // codes are decoded but no longer added.
    if (s.next_code < s.width_limit) {
      t.prefix[s.next_code] = static_cast<std::uint16_t>(previous_code);
      t.suffix()[s.next_code] = first_byte;
      ++s.next_code;
    }
    previous_code = read;
  }
}

}  // namespace

bool reference_decompress(LzwStream& s) {
  // `ok` and `reason` are reset after start so that `lzw_fail` from this run alone decides the
  // result.
  s.routines->start(s);
  s.reason = nullptr;
  s.ok = true;
  if (!lzw_read_stream_header(s)) return false;
  // The run's tables are only copied, so decoding here leaves them unchanged.
  const LzwTables* run_tables = lzw_init();
  if (run_tables == nullptr) return false;
  ReferenceTables t = copy_run_tables(*run_tables);
  s.width_limit = 1L << s.max_width;
  s.code_width = kLzwStartWidth;
  s.width_top = (1L << kLzwStartWidth) - 1;
  // Codes 0 to 255 stand for their own byte.
  for (int b = 0; b < 256; ++b) {
    t.prefix[b] = 0;
    t.suffix()[b] = static_cast<unsigned char>(b);
  }
  // In block mode the clear code is reserved, so free codes start after it.
  s.next_code = s.block_mode ? kLzwFirstFreeCode : kLzwClearCode;
  s.clear_pending = 0;
  s.clear_codes = 0;
  s.bit_offset = 0;
  s.group_bits = 0;
  // A stream without even one whole code fails as unexpected EOF.
  long first = read_code(s);
  if (first < 0) {
    lzw_fail(s, "unexpected EOF");
    return false;
  }
  unsigned char byte = static_cast<unsigned char>(first);
  lzw_put_bytes(s, &byte, 1);
  if (!decode_codes(s, t, first)) return false;
  // Output still held in the stream's buffer is flushed only when there is some.
  if (s.out_count > 0) s.routines->flush(s);
  return s.ok;
}

// `decode_in_memory` drives this decoder over `stream` in pieces of `chunk` bytes, stopping at
// `limit`.
CodecResult reference_decompress_in_memory(std::string_view stream, long limit, std::size_t chunk) {
  return decode_in_memory(reference_decompress, stream, limit, chunk);
}

}  // namespace vor::lzw_test
