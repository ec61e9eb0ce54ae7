// Fuzz target: the first line of the input is a wildcard pattern, the rest
// the text matched (with and without the last-component rule).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vor/select/wildcard_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string_view pattern = input.substr(0, newline);
  std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  vor::match_wildcard(text, pattern, false);
  vor::match_wildcard(text, pattern, true);
  return 0;
}
