#include "vor/select/wildcard_match.h"

#include <cstddef>

namespace vor {
namespace {

// Position just after the "]" that closes the class opening at `open`, or 0
// when the class has none.
std::size_t class_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') ++i;
  while (i < pattern.size()) {
    if (pattern[i] == ']') return i + 1;
    i += pattern[i] == '\\' ? 2 : 1;
  }
  return 0;
}

bool classes_closed(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    std::size_t end = class_end(pattern, i);
    if (end == 0) return false;
    i = end - 1;
  }
  return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// One class character at *i (an escape or a plain character); advances *i.
unsigned char class_char(std::string_view pattern, std::size_t* i) {
  char c = pattern[(*i)++];
  if (c != '\\' || *i >= pattern.size()) return static_cast<unsigned char>(c);
  if (!is_octal(pattern[*i])) return static_cast<unsigned char>(pattern[(*i)++]);
  unsigned value = 0;
  for (int digits = 0; digits < 3 && *i < pattern.size() && is_octal(pattern[*i]); ++digits)
    value = value * 8 + static_cast<unsigned>(pattern[(*i)++] - '0');
  return static_cast<unsigned char>(value);
}

// Whether `c` belongs to the class [open, end) (end is after its "]").
bool class_matches(std::string_view pattern, std::size_t open, std::size_t end, unsigned char c) {
  std::size_t i = open + 1;
  bool negate = pattern[i] == '!';
  if (negate) ++i;
  bool found = false;
  std::size_t last = end - 1;  // the closing "]"
  while (i < last) {
    unsigned char low = class_char(pattern, &i);
    unsigned char high = low;
    if (i + 1 < last && pattern[i] == '-') {
      ++i;
      high = class_char(pattern, &i);
    }
    if (low <= c && c <= high) found = true;
  }
  return found != negate;
}

// Matches the whole text; "*" takes the shortest stretch that lets the rest
// match, going back to the latest "*" on a mismatch.
bool glob(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = p++;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        std::size_t end = class_end(pattern, p);
        if (class_matches(pattern, p, end, static_cast<unsigned char>(text[t]))) {
          p = end;
          ++t;
          continue;
        }
      } else if (pc == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

WildcardResult match_wildcard(std::string_view text, std::string_view pattern, bool last_component,
                              const char** error) {
  if (last_component && pattern.find('/') == std::string_view::npos) {
    std::size_t slash = text.rfind('/');
    if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  }
  bool negate = !pattern.empty() && pattern[0] == '!';
  if (negate) pattern.remove_prefix(1);
  if (!classes_closed(pattern)) {
    if (error != nullptr) *error = kMissingRightBracket;
    return WildcardResult::kError;
  }
  return glob(text, pattern) != negate ? WildcardResult::kMatched : WildcardResult::kNotMatched;
}

}  // namespace vor
