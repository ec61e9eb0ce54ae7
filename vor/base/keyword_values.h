// The words of a device-table line and the values they give.
//
// A line is words separated by white space: a flag keyword alone ("tape") or
// keyword=value ("size=100m", "zrerr=EIO|ENOSPC", fmtcmd="mt -f %s format").
// Double quotes keep white space inside a word and are removed from string
// values.  A number value is a size text (size_text.h) or, when it does not
// start with a digit, a "|" list of error-number names (error_names.h).  The
// device keywords and the global parameters read their values this way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor {

// One word of an entry split at its first '=' ("tape" has no value).
struct KeywordWord {
  std::string_view name;
  std::string_view value;  // as written, quotes included
  bool has_value = false;
};

// Splits text into words at white space outside double quotes (an unterminated
// quote runs to the end of the text).
std::vector<std::string_view> split_table_words(std::string_view text);
// The same words, each split at its first '='.
std::vector<KeywordWord> split_keyword_words(std::string_view text);

// True for the characters that separate words and names.
bool is_table_blank(char c);

// A string value without its double quotes.
std::string unquoted(std::string_view value);

// A number value in units of `scale` bytes (0 = 1), or the OR of the
// error-number names when it does not start with a digit; nullopt when the
// number does not fit in 32 bits.
std::optional<std::uint32_t> table_number(std::string_view value, std::uint32_t scale);
// The same, saturating at the largest 32-bit value.
std::uint32_t keyword_number(std::string_view value, std::uint32_t scale);

// 1 for a value starting with Y or y, 0 for N or n, -1 (keep) otherwise.
int keyword_yes_no(std::string_view value);

}  // namespace vor
