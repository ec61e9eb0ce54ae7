// Fuzz target: the first line of the input is a pattern (with alternatives),
// the rest the text searched.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vor/select/regular_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string_view pattern = input.substr(0, newline);
  std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  if (text.size() > 1023) text = text.substr(0, 1023);
  int error = 0;
  vor::search_alternatives(text, pattern, &error);
  vor::CompiledRegex regex;
  if (vor::compile_regex(pattern, &regex) == 0) vor::search_regex(regex, text, &error);
  return 0;
}
