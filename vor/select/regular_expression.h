// Basic regular expressions in the manner of the System V regexp compile and
// step routines: our own compiler and matcher.
//
// The include/exclude patterns, the date parser and the device table use them.
// A pattern is compiled into a small byte program that must fit in
// kMaxCompiledRegex bytes; compile errors are numbered 1 to 12 and have fixed
// texts.  The matcher backtracks; its work per search is bounded so that no
// pattern can hold up a run on a long path.
//
// Constructs:  c  .  [set]  [^set]  x*  x\{m\}  x\{m,\}  x\{m,n\}  ^ at the
// start  $ at the end  \( \) (at most 9 groups, also repeated with * or
// \{ \})  \1 to \9  \n (line end)  \c for any other c (that character).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vor {

inline constexpr std::size_t kMaxCompiledRegex = 256;
inline constexpr int kMaxRegexGroups = 9;
inline constexpr int kMaxRegexRepeat = 254;

// Compile error numbers (0 is success).
enum RegexError : int {
  kRegexOk = 0,
  kRegexRangeTooLarge = 1,
  kRegexBadNumber = 2,
  kRegexDigitOutOfRange = 3,
  kRegexBadDelimiter = 4,
  kRegexNoPrevious = 5,
  kRegexTooManyCloses = 6,
  kRegexTooManyOpens = 7,
  kRegexTooManyNumbers = 8,
  kRegexBraceExpected = 9,
  kRegexFirstExceedsSecond = 10,
  kRegexBracketImbalance = 11,
  kRegexTooComplex = 12,
};

// The fixed text of a compile error number; unknown numbers give
// "Unknown Regexp_compile error %d" with the number.
std::string regex_error_text(int number);

// A compiled expression.  Plain data: copy it freely.
struct CompiledRegex {
  unsigned char code[kMaxCompiledRegex] = {};
  std::size_t length = 0;     // bytes of `code` in use, the end mark included
  bool anchored = false;      // the pattern began with "^"
  bool has_back_references = false;
  bool has_repeated_groups = false;
  int first_literal = -1;     // a plain first character to look for, or -1
};

// Compiles `pattern`.  Returns 0, or a compile error number (then `out` is
// unusable).
int compile_regex(std::string_view pattern, CompiledRegex* out);

// Searches `text` from the left: the offset of the first match, or -1.  When
// the search gives up on a pathological pattern it returns -1 and sets
// *error to kRegexTooComplex (when `error` is given); else *error is 0.
long search_regex(const CompiledRegex& regex, std::string_view text, int* error = nullptr);

// The alternation wrapper: `pattern` may hold alternatives separated by "|"
// ("\|" is an ordinary bar).  Each alternative is compiled and searched in
// turn; the answer is the offset of the first alternative that matches, or -1.
// A compile error (or a search that gave up) stops the search: -1 with
// *error set to its number.
long search_alternatives(std::string_view text, std::string_view pattern, int* error);

// Compiles every alternative of `pattern` once: 0, or the first error number.
int check_alternatives(std::string_view pattern);

}  // namespace vor
