/*
 * Turns size texts into counts of a given unit and formats the media size. parse_size_with_block
 * reads a C integer with strtoull and lets the letters after it choose a byte multiplier. It then
 * scales the number from multiplier bytes to unit bytes, saturating at the largest unsigned long.
 * media_size_text reads the media size from the run state as a count of 2-kilobyte blocks.
 */
#include "vor/base/size_text.h"

#include <cerrno>
#include <cstdlib>

#include "vor/base/printf_format.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

// Looks only at the first one or two characters; anything else after the number, including
// nothing, means bytes. Example: "mt" gives 1000000 and "m" gives 1048576.
unsigned long multiplier_of(const char* suffix, unsigned long block_bytes) {
  switch (*suffix) {
    case 'b': case 'B': return block_bytes;
    case 'k': case 'K': return suffix[1] == 't' || suffix[1] == 'T' ? 1000 : 1024;
    case 'm': case 'M': return suffix[1] == 't' || suffix[1] == 'T' ? 1000000 : 1048576;
    case 'g': case 'G': return suffix[1] == 't' || suffix[1] == 'T' ? 1000000000 : 1073741824;
    default: return 1;
  }
}

}  // namespace

unsigned long parse_size(const std::string& text, unsigned long unit) {
  return parse_size_with_block(text, unit, 2048);
}

unsigned long parse_size_with_block(const std::string& text, unsigned long unit,
                                    unsigned long block_bytes) {
  if (unit == 0) unit = 1;
  if (block_bytes == 0) block_bytes = 1;
  errno = 0;
  char* end = nullptr;
  unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  // A number too large for strtoull counts as the largest value.
  if (errno == ERANGE) number = ~0ULL;
  unsigned long long multiplier = multiplier_of(end, block_bytes);
  unsigned long long result;
  // When the multiplier is smaller than the unit, the number is divided, rounding down. Example:
  // "100" in 2048-byte units is 100 / 2048 = 0.
  if (multiplier < unit) {
    result = number / (unit / multiplier);
  } else {
    // Otherwise the number is multiplied by the integer ratio, dropping any remainder. Example:
    // "1mt" in 2048-byte units is 1000000 / 2048 = 488.
    unsigned long long factor = multiplier / unit;
    // Saturates instead of wrapping when the product would not fit.
    result = number > ~0ULL / factor ? ~0ULL : number * factor;
  }
  // Results wider than unsigned long saturate as well.
  return result > ~0UL ? ~0UL : static_cast<unsigned long>(result);
}

std::string media_size_text() {
  const unsigned long blocks = run_state().media_size;
  if (!run_state().media_size_known) return "<unknown>";
  // Below 512 blocks only kilobytes are shown, at 2 kilobytes per block.
  if (blocks < 512) return format_string("%lu Kilobytes usable", blocks * 2);
  // Here 500 blocks make a megabyte and 500000 a gigabyte, shown with two decimals. Example: 1234
  // blocks give "2.46 Megabytes" (1234 / 500 = 2, 234 / 5 = 46).
  std::string larger =
      blocks < 524288
          ? format_string("%lu.%02d%s", blocks / 500, static_cast<int>(blocks % 500 / 5), " Megabytes")
          : format_string("%lu.%02d%s", blocks / 500000, static_cast<int>(blocks % 500000 / 5000),
                          " Gigabytes");
  return format_string("%lu Kilobytes (%s) usable", blocks * 2, larger);
}

}  // namespace vor
