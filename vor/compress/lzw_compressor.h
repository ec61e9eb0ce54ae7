// The LZW compressor: turns the bytes the mode's fill routine supplies into a
// stream of the classic compress format through the mode's output cursor.
//
// Strings are found in the dictionary of lzw_tables.h: a direct table for a
// one-byte prefix, else an open-addressing hash (key: byte shifted by the
// largest width plus the prefix code; secondary probe table_size - slot).
// Once all codes are used, the compression ratio is checked every 10000 input
// bytes and the table is cleared (CLEAR code) when it falls.  The streams are
// byte for byte those of the compress program (ncompress 4.2.4), clear points
// and the zero bytes that pad a group cut short by CLEAR included.
#pragma once

#include "vor/compress/lzw_stream.h"

namespace vor {

// Compresses one source with codes of at most `requested_width` bits (taken
// as 12 when below, 16 when above).  Calls the mode's start routine first.
// Returns false, with `stream.reason` set, when the source could not be read,
// was refused, or the tables could not be made.
bool lzw_compress(LzwStream& stream, unsigned requested_width);

}  // namespace vor
