// Sizes as the operator writes them and as vor shows them.
//
// A size text is a C integer followed by an optional unit letter (b, k, m, g;
// kt, mt, gt decimal), as -b, -s, device-table values and raw-partition lines
// take it; the media size is shown in kilobytes with its decimal megabytes
// or gigabytes.
#pragma once

#include <string>

namespace vor {

// Converts a size text ("10k", "1mt", "0x800", "5b") into a count of
// `unit`-byte units: a C integer, then an optional b, k, m or g (either case;
// k, m and g followed by t or T are decimal).  Unit 0 counts as 1.
unsigned long parse_size(const std::string& text, unsigned long unit);
// The same with `block_bytes` as the size of the b unit (a raw-partition line
// names its own block size); 0 counts as 1.
unsigned long parse_size_with_block(const std::string& text, unsigned long unit,
                                    unsigned long block_bytes);

// The media size as the report and the run information show it:
// "<unknown>", "%lu Kilobytes usable" or "%lu Kilobytes (%s) usable" with
// decimal megabytes or gigabytes.
std::string media_size_text();

}  // namespace vor
