// The LZW stream format of the classic Unix compress program, and the state of
// one stream being written or read.
//
// A stream is:
//   byte 0    0x1F
//   byte 1    0x9D
//   byte 2    flags: bits 0-4 the largest code width (12..16 when written),
//             bit 7 block mode (CLEAR allowed; vor always writes it)
//   bytes 3.. codes of 9 up to the largest width, packed least significant
//             bit first.  Codes 0-255 are literal bytes, 256 is CLEAR in block
//             mode, new strings are numbered from 257 (256 without block mode).
// Codes travel in groups: a group is the `code_width` bytes holding 8 codes of
// the current width.  When the width grows or CLEAR is written a partly filled
// group goes out whole; at the end of the stream only the bytes holding bits
// of the last codes are written.  The reader mirrors the grouping.
//
// This header owns the format constants, the byte cursors through which both
// directions move bytes (inlined: a count and a pointer step, with the mode's
// fill or flush routine called only at buffer boundaries) and `LzwStream`, the
// plain record of one stream and its per-file counters.
#pragma once

#include <cstdint>

namespace vor {

inline constexpr unsigned char kLzwMagic1 = 0x1F;
inline constexpr unsigned char kLzwMagic2 = 0x9D;
inline constexpr unsigned kLzwBlockModeFlag = 0x80;
inline constexpr unsigned kLzwWidthMask = 0x1F;
inline constexpr unsigned kLzwStartWidth = 9;
inline constexpr unsigned kLzwSmallestMaxWidth = 12;
inline constexpr unsigned kLzwLargestWidth = 16;
inline constexpr long kLzwClearCode = 256;
inline constexpr long kLzwFirstFreeCode = 257;
inline constexpr long kLzwEndMarker = -1;
// Room of the group buffer: one group of 16-bit codes' bytes, plus slack so
// that a code can be read with a three-byte load, or stored with a four-byte
// one, at any bit of the group.
inline constexpr unsigned kLzwGroupBytes = 16;
inline constexpr unsigned kLzwGroupRoom = kLzwGroupBytes + 2;

struct LzwStream;

// The routines through which one way of driving the codec gets and puts bytes.
struct LzwModeRoutines {
  // Resets the per-file counters and cursors before a stream starts.
  void (*start)(LzwStream& stream);
  // Fetches more input: returns its first byte (or -1 at end of input) and
  // leaves the input cursor on the rest.
  int (*fill)(LzwStream& stream);
  // Takes the `out_count` bytes in the output cursor and empties it.
  void (*flush)(LzwStream& stream);
};

struct LzwStream {
  const LzwModeRoutines* routines = nullptr;

  // Input cursor: the next byte and how many are left.
  const unsigned char* in_next = nullptr;
  long in_count = 0;
  // Output cursor: bytes are stored at out_buffer[out_count]; the flush
  // routine is called when out_count reaches out_size.
  unsigned char* out_buffer = nullptr;
  long out_count = 0;
  long out_size = 0;

  // Result of the stream: ok, or the reason it failed.
  bool ok = true;
  const char* reason = nullptr;
  char reason_line[101] = {};

  // Stream state.
  unsigned code_width = kLzwStartWidth;
  unsigned max_width = kLzwLargestWidth;
  long width_limit = 1L << kLzwLargestWidth;
  long width_top = 511;
  long next_code = kLzwFirstFreeCode;
  int clear_pending = 0;
  bool block_mode = true;
  unsigned bit_offset = 0;
  long group_bits = 0;  // reader: bits of the current group usable for codes
  unsigned char group[kLzwGroupRoom] = {};
  unsigned long input_count = 1;
  unsigned long bytes_out = 3;
  unsigned long next_check = 10000;
  unsigned long best_ratio = 0;
  long clear_codes = 0;  // CLEAR codes written or read in this stream

  // Per-file counters kept beside the stream.
  long in_total = 0;       // bytes read from the source
  long out_total = 0;      // stream bytes handed to flush routines
  long bytes_written = 0;  // bytes really written to the archive or the file
  long limit = 0;          // decompressing: the uncompressed file size
  bool input_exhausted = false;
  bool write_failed = false;
  bool diff_found = false;
  bool stop_output = false;
  bool first_read = false;
  bool sparse_restore = false;
  long flush_count = 0;  // measuring: flushes of the output buffer
  long sparse_seeks = 0;  // restoring: chunks left as holes
};

// The next input byte, or -1 at end of input.
inline int lzw_get_byte(LzwStream& stream) {
  if (stream.in_count > 0) {
    --stream.in_count;
    return *stream.in_next++;
  }
  return stream.routines->fill(stream);
}

// Stores one output byte, flushing when the cursor is full.
inline void lzw_put_byte(LzwStream& stream, unsigned char byte) {
  stream.out_buffer[stream.out_count++] = byte;
  if (stream.out_count >= stream.out_size) stream.routines->flush(stream);
}

// Stores `count` bytes, flushing whenever the cursor fills.
void lzw_put_bytes(LzwStream& stream, const unsigned char* bytes, long count);

// A reader about to fetch its next group: the width grows once the codes
// outgrow it, and starts again at 9 bits after CLEAR.
void lzw_reader_group_width(LzwStream& stream);

// Records a failure with a constant reason (the first reason recorded stays).
void lzw_fail(LzwStream& stream, const char* reason);

// The largest code width a stream of `requested` bits gets: 12 to 16.
unsigned lzw_clamp_width(unsigned requested);

// Hash-table slots for streams of `width` bits (a prime about 2^(width + 1)).
long lzw_table_size(unsigned width);

}  // namespace vor
