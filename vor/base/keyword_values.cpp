/*
 * Splits device-table lines into words and turns value text into numbers and yes/no answers.
 * split_keyword_words builds on split_table_words, and table_number passes text that does not
 * start with a digit to the error-name reader.
 */
#include "vor/base/keyword_values.h"

#include <climits>

#include "vor/base/error_names.h"
#include "vor/base/size_text.h"

namespace vor {

// Newline and carriage return count as blanks too, so line ends never stay inside a word.
bool is_table_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string_view> split_table_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_table_blank(text[pos])) ++pos;
    if (pos == text.size()) break;
    std::size_t start = pos;
    bool quoted = false;
    // A quote flips the quoted state and stays in the word, so fmtcmd="mt -f %s format" is one
    // word.
    while (pos < text.size() && (quoted || !is_table_blank(text[pos]))) {
      if (text[pos] == '"') quoted = !quoted;
      ++pos;
    }
    words.push_back(text.substr(start, pos - start));
  }
  return words;
}

std::vector<KeywordWord> split_keyword_words(std::string_view text) {
  std::vector<KeywordWord> words;
  for (std::string_view word : split_table_words(text)) {
    KeywordWord w;
    std::size_t equals = word.find('=');
    // Without '=', substr(0, npos) keeps the whole word as the name. "=x" gives an empty name with
    // the value x.
    w.name = word.substr(0, equals);
    if (equals != std::string_view::npos) {
      w.value = word.substr(equals + 1);
      w.has_value = true;
    }
    words.push_back(w);
  }
  return words;
}

std::string unquoted(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    if (c != '"') result += c;
  }
  return result;
}

std::optional<std::uint32_t> table_number(std::string_view value, std::uint32_t scale) {
  // An empty value also goes to the error-name reader.
  if (value.empty() || value[0] < '0' || value[0] > '9') return error_names_value(value);
  unsigned long n = parse_size(std::string(value), scale);
  // parse_size works in unsigned long, so a result above 32 bits is refused here instead of being
  // cut short.
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t keyword_number(std::string_view value, std::uint32_t scale) {
  return table_number(value, scale).value_or(UINT32_MAX);
}

int keyword_yes_no(std::string_view value) {
  if (value.empty()) return -1;
  // Only the first character counts, so "yes" and "Nope" both answer.
  if (value[0] == 'Y' || value[0] == 'y') return 1;
  if (value[0] == 'N' || value[0] == 'n') return 0;
  return -1;
}

}  // namespace vor
