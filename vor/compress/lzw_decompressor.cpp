#include "vor/compress/lzw_decompressor.h"

#include <cstring>

#include "vor/base/messages.h"
#include "vor/compress/lzw_tables.h"

namespace vor {
namespace {

// Bytes of recent output kept when the window is full and shifted: far more
// than the longest string (65281 bytes), so that the string just decoded and
// most strings in use stay copyable.
constexpr long kWindowKeep = 512L << 10;
static_assert(kLzwWindowStart + kWindowKeep + kLzwSuffixAndStackSize < kLzwWindowSize,
              "a string as long as the decode stack must fit behind the kept history");
static_assert(kWindowKeep > kLzwCodeCount, "the previous string, when exact, is always kept");

// Reads the next group of `code_width` bytes; false at end of input or when
// what is left is shorter than one code.
[[gnu::noinline]] bool read_group(LzwStream& s) {
  lzw_reader_group_width(s);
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

// Hands `count` window bytes to the output cursor (flushing as it fills);
// returns the room then left before the cursor's next flush.
[[gnu::noinline]] long hand_over(LzwStream& s, const unsigned char* bytes, long count) {
  if (count > 0) lzw_put_bytes(s, bytes, count);
  return s.out_size - s.out_count;
}

// Moves the last kWindowKeep bytes before `end` to the start of the
// decoded strings and renumbers the copies; copies that fell out are
// forgotten.  Returns how far everything moved.
[[gnu::noinline]] long shift_window(const LzwTables& t, long end) {
  const long kept_from = end - kWindowKeep;
  const long shift = kept_from - kLzwWindowStart;
  std::memmove(t.window + kLzwWindowStart, t.window + kept_from, kWindowKeep);
  const std::uint32_t lowest = static_cast<std::uint32_t>(kept_from);
  const std::uint32_t moved = static_cast<std::uint32_t>(shift);
  for (long code = 256; code < kLzwCodeCount; ++code) {
    const std::uint32_t at = t.copies[code].at;
    t.copies[code].at = at != kLzwNoCopy && at >= lowest ? at - moved : kLzwNoCopy;
  }
  return shift;
}

// Copies `count` bytes forward 16 at a time.  `from` + `count` must not pass
// `to`; up to 15 bytes past the end are read and written (window slack).  A
// chunk may overlap its destination when the two are close: each chunk is
// read whole before it is written, and the bytes it carries past the string
// are overwritten later.
[[gnu::always_inline]] inline void copy_string(unsigned char* to, const unsigned char* from, long count) {
  do {
    std::memmove(to, from, 16);
    to += 16;
    from += 16;
    count -= 16;
  } while (count > 0);
}

// The decoder of one stream, kept in locals while codes stream past (the
// byte stores into the window could otherwise alias it).
//
// Every decoded string is written into the history window at `cur`, then
// handed to the output cursor in runs.  A code is "exact" when its string
// is known to be what a walk of its prefix chain gives now and for as long
// as the code keeps its meaning: its prefix was exact and smaller than the
// code itself.  An exact code is copied from its latest copy in the window,
// or spelled backwards only as far as the first prefix that has one.
// Anything else (only damaged streams make such codes) is decoded by the
// classic walk onto the decode stack, with its checks.
struct Decoder {
  LzwStream& s;
  const LzwTables& t;
  unsigned char* const suffix;
  std::uint16_t* const prefix;
  unsigned char* const window;
  LzwCopy* const copies;

  // Code reader.
  unsigned code_width;
  unsigned bit_offset = 0;
  long group_bits = 0;
  long width_top;
  long next_code;
  const long width_limit;
  const bool block_mode;

  // Window: decoded up to `cur`, handed to the output cursor up to `handed`;
  // `room` more bytes fit in the cursor before it must be flushed.
  long cur = kLzwWindowStart;
  long handed = kLzwWindowStart;
  long room;

  // The code read before: its string's place in the window, its length, and
  // whether it is exact.
  long previous_code = 0;
  long previous_at = 0;
  long previous_length = 0;
  bool previous_exact = false;
  unsigned char first_byte = 0;  // the first byte of the previous string

  Decoder(LzwStream& stream, const LzwTables& tables)
      : s(stream),
        t(tables),
        suffix(tables.suffix),
        prefix(tables.prefix),
        window(tables.window),
        copies(tables.copies),
        code_width(stream.code_width),
        width_top(stream.width_top),
        next_code(stream.next_code),
        width_limit(stream.width_limit),
        block_mode(stream.block_mode),
        room(stream.out_size - stream.out_count) {}

  void hand_pending() {
    room = hand_over(s, window + handed, cur - handed);
    handed = cur;
  }

  // A new group: the reader's state goes through the stream record.  The
  // window's bytes reach the cursor before any more input is fetched.
  bool next_group() {
    if (s.in_count <= static_cast<long>(code_width)) hand_pending();  // the width may grow by one
    s.code_width = code_width;
    s.width_top = width_top;
    s.next_code = next_code;
    bool got = read_group(s);
    code_width = s.code_width;
    width_top = s.width_top;
    group_bits = s.group_bits;
    bit_offset = 0;
    return got;
  }

  // The next code, or -1 at end of input.
  [[gnu::always_inline]] long read_code() {
    if (static_cast<long>(bit_offset) >= group_bits || next_code > width_top) [[unlikely]] {
      if (!next_group()) return -1;
    }
    const unsigned char* byte = s.group + (bit_offset >> 3);
    const std::uint32_t bits = byte[0] | (static_cast<std::uint32_t>(byte[1]) << 8) |
                               (static_cast<std::uint32_t>(byte[2]) << 16);
    const unsigned shift = bit_offset & 7;
    bit_offset += code_width;
    return static_cast<long>((bits >> shift) & ((1u << code_width) - 1));
  }

  // CLEAR: the table starts anew and the next code begins a group of 9 bits.
  void clear_table() {
    std::memset(prefix, 0, 256 * sizeof(std::uint16_t));
    s.clear_pending = 1;
    ++s.clear_codes;
    next_code = kLzwClearCode;
    group_bits = 0;
  }

  // Makes room for `length` bytes at `cur`, shifting the window when full.
  [[gnu::always_inline]] void make_room(long length) {
    if (cur + length <= kLzwWindowSize) [[likely]]
      return;
    hand_pending();
    const long shift = shift_window(t, cur);
    cur -= shift;
    handed = cur;
    previous_at -= shift;
    if (previous_at < kLzwWindowStart) previous_exact = false;  // only a damaged stream's long string
  }

  // Writes the string of the exact code `code` (`length` bytes) at `cur`.
  [[gnu::always_inline]] void write_exact(long code, long length) {
    make_room(length);
    unsigned char* const out = window + cur;
    const std::uint32_t at = copies[code].at;
    if (at != kLzwNoCopy) [[likely]] {
      copy_string(out, window + at, length);
      // The latest copy stays longest in the window; a literal keeps its own.
      copies[code].at = code < 256 ? at : static_cast<std::uint32_t>(cur);
      return;
    }
    spell_exact(code, out);
  }

  // Spells the tail of an exact code's string backwards onto the stack, up
  // to a prefix that has a copy or a literal, then writes head and tail at
  // `out`.  Every prefix passed is a prefix of this string: it gets this copy.
  void spell_exact(long code, unsigned char* out) {
    unsigned char* top = t.stack_end;
    do {
      *--top = suffix[code];
      copies[code].at = static_cast<std::uint32_t>(cur);
      code = prefix[code];
    } while (copies[code].at == kLzwNoCopy);  // never a literal
    const LzwCopy head = copies[code];
    copy_string(out, window + head.at, head.length);
    if (code >= 256) copies[code].at = static_cast<std::uint32_t>(cur);
    std::memcpy(out + head.length, top, static_cast<std::size_t>(t.stack_end - top));
  }

  // The classic decoding of a code that is not exact: its prefix chain is
  // walked onto the decode stack, a string longer than the stack or a code
  // that is its own prefix ending the stream.  Sets `*length`.
  bool walk_chain(long code, long* length) {
    unsigned char* const stack_begin = t.stack_begin;
    unsigned char* const stack_end = t.stack_end;
    unsigned char* top = stack_end;
    if (code >= next_code) {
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
    *--top = suffix[code];
    *length = stack_end - top;
    make_room(*length);
    std::memcpy(window + cur, top, static_cast<std::size_t>(*length));
    return true;
  }

  // Decodes one code into the window and defines the next code; false when
  // the stream is damaged.
  [[gnu::always_inline]] bool decode(long code) {
    long length;
    bool exact;
    if (code < next_code && copies[code].length != 0) [[likely]] {
      length = copies[code].length;
      write_exact(code, length);
      exact = true;
    } else if (code >= next_code && previous_exact) {
      // The string of the previous code and its own first byte.
      length = previous_length + 1;
      make_room(length);
      copy_string(window + cur, window + previous_at, previous_length);
      window[cur + previous_length] = first_byte;
      exact = code == next_code && previous_code < next_code;
    } else {
      if (!walk_chain(code, &length)) return false;
      exact = false;
    }
    const long start = cur;
    first_byte = window[start];
    cur += length;
    if (next_code < width_limit) define_next_code();
    previous_code = code;
    previous_at = start;
    previous_length = length;
    previous_exact = exact;
    return true;
  }

  // The next code: the previous code's string and the first byte of the one
  // just decoded, which follows it in the window.
  [[gnu::always_inline]] void define_next_code() {
    prefix[next_code] = static_cast<std::uint16_t>(previous_code);
    suffix[next_code] = first_byte;
    if (previous_exact && previous_code < next_code)
      copies[next_code] = {static_cast<std::uint32_t>(previous_at), static_cast<std::uint32_t>(previous_length + 1)};
    else
      copies[next_code] = {kLzwNoCopy, 0};
    ++next_code;
  }

  // The first code is written as one byte, whatever its value.
  bool decode_first() {
    const long code = read_code();
    if (code < 0) return false;
    window[cur] = static_cast<unsigned char>(code);
    first_byte = window[cur];
    previous_code = code;
    previous_at = cur++;
    previous_length = 1;
    previous_exact = code < 256;
    return true;
  }

  // Decodes every code after the first; false when the stream is damaged.
  bool decode_rest() {
    if (s.out_total >= s.limit) return true;
    for (;;) {
      // The cursor would have been flushed by now: flushing is what can
      // bring the output to the limit.
      if (cur - handed >= room) {
        hand_pending();
        if (s.out_total >= s.limit) return true;
      }
      long code = read_code();
      if (code < 0) return true;
      if (code == kLzwClearCode && block_mode) {
        clear_table();
        code = read_code();
        if (code < 0) return true;
      }
      if (!decode(code)) [[unlikely]]
        return false;
    }
  }

  // Hands what is left to the output cursor and leaves the reader's state in
  // the stream record.
  void finish() {
    hand_pending();
    s.code_width = code_width;
    s.width_top = width_top;
    s.next_code = next_code;
    s.bit_offset = bit_offset;
  }
};

}  // namespace

bool lzw_read_stream_header(LzwStream& s) {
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

namespace {

void reset_decoder(LzwStream& s, const LzwTables& tables) {
  s.width_limit = 1L << s.max_width;
  s.code_width = kLzwStartWidth;
  s.width_top = (1L << kLzwStartWidth) - 1;
  std::memset(tables.prefix, 0, 256 * sizeof(std::uint16_t));
  for (int b = 0; b < 256; ++b) tables.suffix[b] = static_cast<unsigned char>(b);
  s.next_code = s.block_mode ? kLzwFirstFreeCode : kLzwClearCode;
  s.clear_pending = 0;
  s.clear_codes = 0;
  s.bit_offset = 0;
  s.group_bits = 0;
}

}  // namespace

bool lzw_decompress(LzwStream& s) {
  s.routines->start(s);
  s.reason = nullptr;
  s.ok = true;
  if (!lzw_read_stream_header(s)) return false;
  const LzwTables* tables = lzw_init();
  if (tables == nullptr) {
    lzw_fail(s, "tables not available");
    return false;
  }
  reset_decoder(s, *tables);
  Decoder decoder(s, *tables);
  if (!decoder.decode_first()) {
    lzw_fail(s, "unexpected EOF");
    return false;
  }
  const bool intact = decoder.decode_rest();
  decoder.finish();
  if (!intact) return false;
  if (s.out_count > 0) s.routines->flush(s);
  return s.ok;
}

}  // namespace vor
