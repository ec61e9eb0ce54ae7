// A plain decoder of the compress stream format, for the tests only: each
// code's string is spelled backwards through its prefix chain onto a stack
// and popped to the output, one code at a time.
//
// It works on copies of the run's tables taken as it starts, so that the
// decompressor, started afterwards from the same tables, must give the same
// bytes, the same flushes and the same failure for every stream, damaged
// ones (whose codes may reach table entries left by earlier streams)
// included.
#pragma once

#include "vor/compress/lzw_test_support.h"

namespace vor::lzw_test {

// Decodes one stream through the stream's mode routines; same contract as
// lzw_decompress.
bool reference_decompress(LzwStream& stream);

// The same between strings, as decompress_in_memory does.
CodecResult reference_decompress_in_memory(std::string_view stream, long limit = LONG_MAX, std::size_t chunk = 4096);

}  // namespace vor::lzw_test
