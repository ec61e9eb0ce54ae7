#include "vor/compress/lzw_compressor.h"

#include <cstring>

#include "vor/compress/lzw_tables.h"

namespace vor {
namespace {

// Codes from 257 up to this one have entries in the dictionary (left by the
// last stream compressed, or made since the last clearing).
long dictionary_end = kLzwFirstFreeCode;

// Sends the first `count` bytes of the group buffer to the output cursor.
void emit_group_bytes(LzwStream& s, unsigned count) {
  lzw_put_bytes(s, s.group, count);
  s.bytes_out += count;
}

// Starts a new group after a CLEAR or when the width grows.
void start_next_group(LzwStream& s) {
  if (s.bit_offset > 0) {
    // The bytes past the last code go out as zeros, as compress writes them.
    unsigned used = (s.bit_offset + 7) / 8;
    std::memset(s.group + used, 0, s.code_width - used);
    emit_group_bytes(s, s.code_width);
  }
  s.bit_offset = 0;
  if (s.clear_pending > 0) {
    s.code_width = kLzwStartWidth;
    s.width_top = (1L << kLzwStartWidth) - 1;
    s.clear_pending = 0;
  } else {
    ++s.code_width;
    s.width_top = s.code_width == s.max_width ? s.width_limit : (1L << s.code_width) - 1;
  }
}

// Stores one code at bit `bit_offset` of the group, low bits first: the
// byte under the offset keeps its lower bits, the following bytes are
// replaced (the group buffer has room for a 4-byte store at any code).
[[gnu::always_inline]] inline void store_code(unsigned char* group, unsigned bit_offset, long code) {
  unsigned char* byte = group + (bit_offset >> 3);
  const unsigned shift = bit_offset & 7;
  std::uint32_t word;
  std::memcpy(&word, byte, 4);
  word = (word & ((1u << shift) - 1)) | (static_cast<std::uint32_t>(code) << shift);
  std::memcpy(byte, &word, 4);
}

void output_code(LzwStream& s, long code) {
  if (s.stop_output) return;
  if (code == kLzwEndMarker) {
    if (s.bit_offset > 0) emit_group_bytes(s, (s.bit_offset + 7) / 8);
    s.bit_offset = 0;
    if (s.out_count > 0) s.routines->flush(s);
    return;
  }
  store_code(s.group, s.bit_offset, code);
  s.bit_offset += s.code_width;
  if (s.bit_offset == 8 * s.code_width) {
    emit_group_bytes(s, s.code_width);
    s.bit_offset = 0;
  }
  if (s.next_code > s.width_top || s.clear_pending > 0) start_next_group(s);
}

// Ratio of input to output so far, scaled by 256, in the classic unsigned
// 32-bit arithmetic.
unsigned long current_ratio(unsigned long input_count, unsigned long bytes_out) {
  std::uint32_t in = static_cast<std::uint32_t>(input_count);
  std::uint32_t out = static_cast<std::uint32_t>(bytes_out);
  if (in <= 0x7FFFFF) return (in << 8) / out;
  std::uint32_t scaled = out >> 8;
  return scaled == 0 ? 0x7FFFFFFFu : in / scaled;
}

// Empties the dictionary, touching only the entries that were made.
void clear_dictionary(const LzwTables& tables, long end) {
  for (long code = kLzwFirstFreeCode; code < end; ++code) {
    const std::uint32_t place = tables.code_place[code];
    if (place & kLzwPairPlace)
      tables.pairs[place & ~kLzwPairPlace] = 0;
    else
      tables.slots[place] = kLzwEmptySlot;
  }
  dictionary_end = kLzwFirstFreeCode;
}

// Called with the table full: clears it when the ratio fell.  The output
// counted is every whole byte produced so far, those of the group being
// filled included, and a ratio equal to the best keeps the table: the clear
// points of the compress program, so that both write the same stream.
void check_ratio(LzwStream& s, const LzwTables& tables) {
  s.next_check = s.input_count + 10000;
  unsigned long ratio = current_ratio(s.input_count, s.bytes_out + s.bit_offset / 8);
  if (ratio >= s.best_ratio) {
    s.best_ratio = ratio;
    return;
  }
  s.best_ratio = 0;
  clear_dictionary(tables, s.next_code);
  s.next_code = kLzwFirstFreeCode;
  s.clear_pending = 1;
  ++s.clear_codes;
  output_code(s, kLzwClearCode);
}

void write_stream_header(LzwStream& s) {
  lzw_put_byte(s, kLzwMagic1);
  lzw_put_byte(s, kLzwMagic2);
  lzw_put_byte(s, static_cast<unsigned char>(s.max_width | (s.block_mode ? kLzwBlockModeFlag : 0)));
}

void reset_stream_state(LzwStream& s) {
  s.bit_offset = 0;
  s.bytes_out = 3;
  s.clear_pending = 0;
  s.best_ratio = 0;
  s.clear_codes = 0;
  s.input_count = 1;
  s.next_check = 10000;
  s.code_width = kLzwStartWidth;
  s.width_top = (1L << kLzwStartWidth) - 1;
  s.next_code = s.block_mode ? kLzwFirstFreeCode : kLzwClearCode;
}

// Shift that spreads the byte over the slots above the prefix code: the
// table's bit length less 9 (a 2^(w+1)-slot table of w-bit codes: w - 7).
unsigned hash_shift_for(long table_size) {
  unsigned bits = 0;
  while ((2L << bits) <= table_size) ++bits;
  return bits - 8;
}

// The stream state the main loop keeps in registers; the rare steps (a
// wider code, the ratio check) take it through the stream record.
struct CodeState {
  long next_code;
  long width_top;
  unsigned code_width;
  unsigned bit_offset;
  unsigned long input_count;
  unsigned long next_check;
};

CodeState state_of(const LzwStream& s) {
  return {s.next_code, s.width_top, s.code_width, s.bit_offset, s.input_count, s.next_check};
}

void store_state(LzwStream& s, const CodeState& state) {
  s.next_code = state.next_code;
  s.width_top = state.width_top;
  s.code_width = state.code_width;
  s.bit_offset = state.bit_offset;
  s.input_count = state.input_count;
  s.next_check = state.next_check;
}

[[gnu::noinline]] CodeState widen(LzwStream& s, CodeState state) {
  store_state(s, state);
  start_next_group(s);
  return state_of(s);
}

[[gnu::noinline]] CodeState ratio_check(LzwStream& s, const LzwTables& tables, CodeState state) {
  store_state(s, state);
  check_ratio(s, tables);
  return state_of(s);
}

// The compressor of one stream, its state in locals while bytes stream past
// (the byte stores into the group buffer could otherwise alias it).
struct Compressor {
  LzwStream& s;
  const LzwTables& tables;
  std::uint64_t* const slots;
  std::uint16_t* const pairs;
  std::uint32_t* const code_place;
  const long table_size;
  const unsigned hash_shift;
  const unsigned max_width;
  const long width_limit;
  CodeState state;
  unsigned group_bits;  // bits in a whole group of the current width
  bool stopped;         // the output is stopped (the archive's blocks are done)

  Compressor(LzwStream& stream, const LzwTables& t)
      : s(stream),
        tables(t),
        slots(t.slots),
        pairs(t.pairs),
        code_place(t.code_place),
        table_size(lzw_table_size(stream.max_width)),
        hash_shift(hash_shift_for(table_size)),
        max_width(stream.max_width),
        width_limit(stream.width_limit),
        state(state_of(stream)) {
    took_state();
  }

  // The slot of `key`: where it is, or the empty slot ending its probe
  // sequence.  `found` tells which.
  [[gnu::always_inline]] long find(long prefix_code, int c, std::uint32_t key, bool* found) const {
    long slot = (static_cast<long>(c) << hash_shift) ^ prefix_code;
    std::uint64_t entry = slots[slot];
    if (static_cast<std::uint32_t>(entry) != key && entry != kLzwEmptySlot) {
      const long step = slot == 0 ? 1 : table_size - slot;
      do {
        slot -= step;
        if (slot < 0) slot += table_size;
        entry = slots[slot];
      } while (static_cast<std::uint32_t>(entry) != key && entry != kLzwEmptySlot);
    }
    *found = entry != kLzwEmptySlot;
    return slot;
  }

  // Writes one code into the group; a full group goes out, and a group is
  // cut short when the width is about to grow.
  [[gnu::always_inline]] void output(long code) {
    if (stopped) return;
    store_code(s.group, state.bit_offset, code);
    state.bit_offset += state.code_width;
    if (state.bit_offset == group_bits) [[unlikely]] {
      emit_group_bytes(s, state.code_width);
      state.bit_offset = 0;
      stopped = s.stop_output;
    }
    if (state.next_code > state.width_top) [[unlikely]] {
      state = widen(s, state);
      took_state();
    }
  }

  // After the stream record was worked on: what the loop keeps of it.
  void took_state() {
    group_bits = 8 * state.code_width;
    stopped = s.stop_output;
  }

  // One input byte: extends the current string or emits it and starts anew.
  [[gnu::always_inline]] void add_byte(long& prefix_code, int c) {
    ++state.input_count;
    if (prefix_code < 256) {
      const std::uint32_t pair = static_cast<std::uint32_t>(prefix_code << 8) + static_cast<std::uint32_t>(c);
      if (pairs[pair] != 0) {
        prefix_code = pairs[pair];
        return;
      }
      output(prefix_code);
      if (state.next_code < width_limit) {
        pairs[pair] = static_cast<std::uint16_t>(state.next_code);
        code_place[state.next_code++] = kLzwPairPlace | pair;
      }
    } else {
      const std::uint32_t key = static_cast<std::uint32_t>((static_cast<long>(c) << max_width) + prefix_code);
      bool found;
      const long slot = find(prefix_code, c, key, &found);
      if (found) {
        prefix_code = static_cast<long>(slots[slot] >> 32);
        return;
      }
      output(prefix_code);
      if (state.next_code < width_limit) {
        slots[slot] = (static_cast<std::uint64_t>(state.next_code) << 32) | key;
        code_place[state.next_code++] = static_cast<std::uint32_t>(slot);
      }
    }
    prefix_code = c;
    // The check runs from the string that takes the last free code on.
    if (state.next_code >= width_limit && state.input_count >= state.next_check && s.block_mode) {
      state = ratio_check(s, tables, state);
      took_state();
    }
  }

  // The main loop over the input: each buffer the fill routine supplies is
  // walked with a local pointer.  Returns the last string's code.
  [[gnu::always_inline]] long add_input(long prefix_code) {
    for (;;) {
      const unsigned char* next = s.in_next;
      const unsigned char* const end = next + s.in_count;
      while (next < end) add_byte(prefix_code, *next++);
      s.in_next = next;
      s.in_count = 0;
      int c = s.routines->fill(s);
      if (c < 0) return prefix_code;
      add_byte(prefix_code, c);
    }
  }
};

void compress_input(LzwStream& s, const LzwTables& tables, long prefix_code) {
  clear_dictionary(tables, dictionary_end);
  Compressor compressor(s, tables);
  prefix_code = compressor.add_input(prefix_code);
  compressor.output(prefix_code);
  store_state(s, compressor.state);
  dictionary_end = compressor.state.next_code;
}

}  // namespace

bool lzw_compress(LzwStream& s, unsigned requested_width) {
  s.routines->start(s);
  s.reason = nullptr;
  s.max_width = lzw_clamp_width(requested_width);
  const LzwTables* tables = lzw_init();
  if (tables == nullptr) {
    lzw_fail(s, "tables not available");
    return false;
  }
  s.ok = true;
  s.block_mode = true;
  s.width_limit = 1L << s.max_width;
  write_stream_header(s);
  reset_stream_state(s);

  int first = lzw_get_byte(s);
  if (!s.ok) return false;
  if (first >= 0) compress_input(s, *tables, first);
  output_code(s, kLzwEndMarker);
  if (s.out_count > 0) s.routines->flush(s);
  return s.ok;
}

}  // namespace vor
