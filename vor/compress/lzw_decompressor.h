// The LZW decompressor: reads a stream of the classic compress format through
// the mode's fill routine and writes the decoded bytes through the mode's
// output cursor.
//
// Codes are read a group at a time (the `code_width` bytes that hold 8
// codes), a new group starting whenever the width changes or CLEAR was seen.
// Each code's string is built backwards on the decode stack and copied out in
// forward order.  Damaged streams are detected, never trusted: a string longer
// than the stack, or a code that is its own prefix, ends the stream.
#pragma once

#include "vor/compress/lzw_stream.h"

namespace vor {

// Decompresses one stream.  Calls the mode's start routine first, stops once
// `stream.limit` bytes have been flushed.  Returns false with `stream.reason`
// set for a bad header ("bad header"; decoding still goes on), a stream with
// no code ("unexpected EOF"), a damaged stream ("stack overflow", "repeating
// code"), or a width above 16 (message 92).
bool lzw_decompress(LzwStream& stream);

// Reads the two magic bytes (recording "bad header" when they are wrong) and
// the flags byte: block mode and the largest width (below 12 taken as 12).
// False, after message 92, for a width above 16.
bool lzw_read_stream_header(LzwStream& stream);

}  // namespace vor
