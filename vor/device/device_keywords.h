// The keyword table of device entries and the rules that turn the words of an
// entry into values.
//
// An entry is a name list followed by words separated by white space: a flag
// keyword alone ("tape") or keyword=value ("size=100m", "zrerr=EIO|ENOSPC",
// fmtcmd="mt -f %s format").  Double quotes keep white space inside a word and
// are removed from string values.  A number value is a C integer with an
// optional unit letter (b, k, m, g; kt, mt, gt decimal) converted into the
// keyword's scale, and must fit in 32 bits (a buffer size: at most 64 MiB); a
// value that does not start with a digit is a "|" list of error-number names.  The first occurrence of a keyword=value wins; flags
// accumulate.  Unknown words are ignored.
//
// The rows are listed in the order of the -hh report.  The same word and value
// rules serve the global parameters (global_params.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vor/base/keyword_values.h"
#include "vor/device/device_entry.h"

namespace vor {

enum class KeywordKind { kFlag, kNumber, kString };

struct DeviceKeyword {
  const char* keyword;
  KeywordKind kind;
  std::uint32_t DeviceEntry::*number;  // number kinds
  KeywordText DeviceEntry::*text;      // string kinds
  const char* default_text;            // strings; nullptr: no value
  std::uint32_t default_number;        // numbers: the default; flags: the bit
  std::uint32_t scale;                 // numbers: bytes of one stored unit, 0 = 1
  std::uint32_t largest;               // numbers: the largest value taken
};

// The 53 rows, in report order.
const DeviceKeyword* device_keyword_table(std::size_t* count);

// Every device keyword back to its default.
void reset_device_keywords();

// Fills the current entry from the words of `text` (the entry after its name
// list).  Returns, per row of the table, whether the entry gave that keyword.
// A number that does not fit in 32 bits, or a buffer size above the largest
// buffer, is refused: the keyword keeps its default and its name is added to
// `refused`.
std::vector<bool> parse_device_keywords(std::string_view text, std::vector<std::string>* refused = nullptr);

}  // namespace vor
