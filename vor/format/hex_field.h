// The numeric field codec of archive blocks.
//
// Every number in a block header is fixed-width hexadecimal text without a
// terminator: lowercase digits, right-aligned, leading zeros written as blanks
// but the last digit always present ("       0" is zero in an 8-wide field).
// A field of width w holds the low 4*w bits of the value, so an 8-wide field
// carries a 32-bit value in two's complement (-1 is "ffffffff").
#pragma once

namespace vor {

/// Writes `value` into the `width` bytes at `field`.  Widths 1, 2, 4 and 8 are
/// valid; any other width is an internal error ("tohex") and nothing is written.
void tohex(char* field, long value, int width);

/// Reads a number from the `width` bytes at `field`: leading white space is
/// skipped, then hexadecimal digits of either case are taken, at most `width`
/// characters in all, stopping at the first other character.  A field of
/// blanks, or one starting with any other character, reads 0.  A width outside
/// 1 to 8 is an internal error ("fromhex") and reads 0.
unsigned long fromhex(const char* field, int width);

/// True when the `width` bytes at `field` are a number as `tohex` writes it:
/// blanks, then at least one digit, and nothing else.
bool holds_hex_number(const char* field, int width);

}  // namespace vor
