/*
 * Checks search offsets against a case table, and each compile error number against its text. It
 * also covers the 256-byte program limit, the nine-group limit and the alternation wrapper.
 * Leftmost offsets are compared with the C library's basic regular expressions over fixed and
 * seeded random texts. Truncated and randomly mutated patterns must give errors and offsets in
 * range, and pathological patterns on a long text must finish within a time limit.
 */
#include "vor/select/regular_expression.h"

#include <regex.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace vor {
namespace {

long search(const std::string& pattern, const std::string& text) {
  CompiledRegex regex;
  int error = compile_regex(pattern, &regex);
  EXPECT_EQ(error, 0) << "pattern " << pattern;
  // -2 marks a compile failure. It is neither an offset nor -1 (no match), so the case also fails
  // its offset comparison instead of passing as a non-match.
  if (error != 0) return -2;
  int search_error = 0;
  long offset = search_regex(regex, text, &search_error);
  EXPECT_EQ(search_error, 0) << "pattern " << pattern;
  return offset;
}

struct SearchCase {
  const char* pattern;
  const char* text;
  long offset;
};

// Several cases cover literal special characters: "$" not at the end, "^" not at the start, "*"
// with nothing to repeat, "]" first in a set, "-" last in a set, and "\{" or "\}" alone.
const SearchCase kSearchCases[] = {
    {"abc", "xxabcx", 2},
    {"abc", "ab", -1},
    {"a.c", "zabc", 1},
    {"a.c", "a\nc", 0},
    {"^abc", "abcabc", 0},
    {"^abc", "xabc", -1},
    {"abc$", "abcabc", 3},
    {"abc$", "abcx", -1},
    {"^$", "", 0},
    {"^$", "x", -1},
    {"a$b", "a$b", 0},
    {"a^b", "a^b", 0},
    {"*a", "x*a", 1},
    {"^*a", "*a", 0},
    {"ab*c", "ac", 0},
    {"ab*c", "abbbc", 0},
    {"ab*", "xa", 1},
    {"x*", "abc", 0},
    {"a.*z", "0a12z3z", 1},
    {"[abc]", "xxc", 2},
    {"[^abc]", "abcd", 3},
    {"[a-c]*d", "zabcabd", 1},
    {"[]x]", "a]", 1},
    {"[^]x]", "]]xa", 3},
    {"[a-]", "x-", 1},
    {"[\\n]", "a\nb", 1},
    {"a\\nb", "a\nb", 0},
    {"\\.", "abc.d", 3},
    {"\\*", "a*", 1},
    {"\\[", "[", 0},
    {"\\$", "a$", 1},
    {"a\\{3\\}", "aaba aaa", 5},
    {"a\\{2,\\}b", "ab aab aaab", 3},
    {"a\\{1,2\\}b", "aaab", 1},
    {"^a\\{0,1\\}b", "b", 0},
    {"x\\{0\\}y", "y", 0},
    {"\\(ab\\)\\1", "abaabab", 3},
    {"\\(a*\\)b\\1$", "aabaa", 0},
    {"\\(a*\\)b\\1$", "aaba", 1},
    {"\\([0-9]\\)\\1*x", "12223x", 4},
    {"\\([0-9]\\)\\1*x", "1222x", 1},
    {"\\(ab\\)*c", "ababc", 0},
    {"^\\(ab\\)*c", "abac", -1},
    {"\\(ab\\)\\{2\\}", "abxabab", 3},
    {"\\(a\\(b\\)\\)\\2", "abb", 0},
    {"\\(\\)x", "ax", 1},
    {"\\{", "{", 0},
    {"a\\}", "a}", 0},
    {"^[ ]*tape", "   tape0", 0},
    {"^[ ]*tape", " # tape0", -1},
};

TEST(RegularExpressionTest, SearchFindsTheFirstMatchOffset) {
  for (const SearchCase& c : kSearchCases) {
    EXPECT_EQ(search(c.pattern, c.text), c.offset) << "pattern " << c.pattern << " text " << c.text;
  }
}

struct ErrorCase {
  const char* pattern;
  int error;
  const char* text;
};

// Ten "\(" with no close give 7 rather than 12, since open groups are checked first. Ten closed
// groups exceed nine and give 12. "\{1}" lacks the backslash before "}" and gives 9.
const ErrorCase kErrorCases[] = {
    {"a\\{255\\}", 1, "Range endpoint too large"},
    {"a\\{1,300\\}", 1, "Range endpoint too large"},
    {"a\\{,3\\}", 2, "Bad number"},
    {"a\\{x\\}", 2, "Bad number"},
    {"\\(a\\)\\2", 3, "\"\\digit\" out of range"},
    {"\\(a\\1\\)", 3, "\"\\digit\" out of range"},
    {"abc\\", 4, "Illegal or missing delimiter"},
    {"", 5, "No previous regular expression"},
    {"a\\)", 6, "More \\)'s than \\('s in regular expression"},
    {"\\(a", 7, "More \\('s than \\)'s in regular expression"},
    {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(", 7, "More \\('s than \\)'s in regular expression"},
    {"a\\{1,2,3\\}", 8, "More than 2 numbers in \\{ \\}"},
    {"a\\{1,2", 9, "\\} expected after \\"},
    {"a\\{1}", 9, "\\} expected after \\"},
    {"a\\{3,2\\}", 10, "First number exceeds second in \\{ \\}"},
    {"[abc", 11, "[] imbalance"},
    {"[]", 11, "[] imbalance"},
    {"\\(a\\)\\(a\\)\\(a\\)\\(a\\)\\(a\\)\\(a\\)\\(a\\)\\(a\\)\\(a\\)\\(a\\)", 12,
     "Regular expression too complex"},
};

TEST(RegularExpressionTest, CompileErrorsHaveTheirNumbersAndTexts) {
  for (const ErrorCase& c : kErrorCases) {
    CompiledRegex regex;
    EXPECT_EQ(compile_regex(c.pattern, &regex), c.error) << "pattern " << c.pattern;
    EXPECT_EQ(regex_error_text(c.error), c.text);
  }
  // 0 and numbers past 12 get the formatted unknown text.
  EXPECT_EQ(regex_error_text(13), "Unknown Regexp_compile error 13");
  EXPECT_EQ(regex_error_text(0), "Unknown Regexp_compile error 0");
}

TEST(RegularExpressionTest, CompiledFormIsLimitedTo256Bytes) {
  // Each plain character takes two bytes and the end mark one.
  CompiledRegex regex;
  // 127 x 2 + 1 = 255 fits in 256 bytes; 128 x 2 + 1 = 257 does not.
  EXPECT_EQ(compile_regex(std::string(127, 'a'), &regex), 0);
  EXPECT_EQ(regex.length, 255u);
  EXPECT_EQ(compile_regex(std::string(128, 'a'), &regex), kRegexTooComplex);
  // A set of one range takes four bytes.
  std::string sets;
  // 63 sets x 4 bytes + 1 = 253 fits; a 64th set makes 257.
  for (int i = 0; i < 63; ++i) sets += "[a-z]";
  EXPECT_EQ(compile_regex(sets, &regex), 0);
  EXPECT_EQ(compile_regex(sets + "[0-9]", &regex), kRegexTooComplex);
  EXPECT_EQ(regex_error_text(kRegexTooComplex), "Regular expression too complex");
}

TEST(RegularExpressionTest, NineGroupsAreAllowed) {
  std::string pattern;
  // The nine one-character groups take the first nine characters, and \9 needs the tenth to equal
  // the ninth. "abcdefghii" matches at 0. "abcdefghij" fails there, and no later start has ten
  // characters left.
  for (int i = 0; i < 9; ++i) pattern += "\\(.\\)";
  pattern += "\\9";
  EXPECT_EQ(search(pattern, "abcdefghii"), 0);
  EXPECT_EQ(search(pattern, "abcdefghij"), -1);
}

struct AlternativeCase {
  const char* pattern;
  const char* text;
  long offset;
};

TEST(RegularExpressionTest, AlternationWrapperTriesEachAlternativeInOrder) {
  // Alternative order decides, not position in the text. The pattern written "a\\\\|b" holds an
  // escaped backslash, so its bar still splits.
  const AlternativeCase cases[] = {
      {"abc|xyz", "--xyz", 2},
      {"xyz|abc", "abc-xyz", 4},
      {"nomatch|zzz", "abc", -1},
      {"a\\|b", "xa|b", 1},
      {"a\\|b", "ab", -1},
      {"^a|^b", "ba", 0},
      {"a\\\\|b", "b", 0},
      {"a\\\\|b", "a\\", 0},
  };
  for (const AlternativeCase& c : cases) {
    int error = -1;
    EXPECT_EQ(search_alternatives(c.text, c.pattern, &error), c.offset) << c.pattern;
    EXPECT_EQ(error, 0);
  }
  int error = 0;
  // The bar splits the set, so "[x" alone fails to compile and that error ends the search.
  EXPECT_EQ(search_alternatives("abc", "[x|abc", &error), -1);
  EXPECT_EQ(error, kRegexBracketImbalance);
  // An empty alternative is compiled only when reached: "abc|" matches with its first part, while
  // "x|" reaches the empty part and fails with kRegexNoPrevious.
  EXPECT_EQ(search_alternatives("abc", "abc|", &error), 0);
  EXPECT_EQ(search_alternatives("abc", "x|", &error), -1);
  EXPECT_EQ(error, kRegexNoPrevious);
}

// The C library's basic regular expressions are a peer for the constructs
// both engines share: the leftmost match offset must agree.
long posix_search(const std::string& pattern, const std::string& text) {
  regex_t compiled;
  // Flags 0 select basic regular expressions. -2 marks a pattern the C library rejects and -1
  // means no match.
  if (regcomp(&compiled, pattern.c_str(), 0) != 0) return -2;
  regmatch_t match[1];
  long offset = regexec(&compiled, text.c_str(), 1, match, 0) == 0 ? match[0].rm_so : -1;
  regfree(&compiled);
  return offset;
}

TEST(RegularExpressionTest, AgreesWithTheSystemBasicRegularExpressions) {
  const char* patterns[] = {
      "abc", "a.c", "^ab", "ab$", "^$", "a*b", "[a-c]*x", "[^ab]c", "x\\{2\\}", "x\\{1,\\}y",
      "x\\{1,3\\}y", "\\(ab\\)\\1", "\\(a*\\)b\\1", "^\\(x\\)\\(y\\)\\2\\1", "\\.", "[]a]b",
      "a[.]b", "\\(ab\\)*c", "^[ ]*tape", ".*/core$", "core/.*", "[0-9][0-9]*$",
  };
  std::vector<std::string> texts = {"", "abc", "aabc", "xxyy", "xyyx", "ab", "ababc", "a.b", "a]b",
                                     "]b", "aabaa", "xxxy", "xy", "  tape", "usr/core", "core/a/b",
                                     "12ab34", "a|b", "xxxxy", "acbc"};
  // A fixed seed keeps the random texts the same on each run. Each has zero to seven characters
  // drawn from the patterns' letters, ".", "]", "/" and a digit.
  std::mt19937 random(20260101);
  for (int i = 0; i < 200; ++i) {
    std::string text;
    int length = static_cast<int>(random() % 8);
    for (int j = 0; j < length; ++j) text += "abxy.]/1"[random() % 8];
    texts.push_back(text);
  }
  for (const char* pattern : patterns) {
    for (const std::string& text : texts) {
      // A compile failure in ours also trips the helper's own EXPECT, so the two sides cannot
      // agree on -2 unnoticed.
      EXPECT_EQ(search(pattern, text), posix_search(pattern, text)) << "pattern " << pattern << " text " << text;
    }
  }
}

TEST(RegularExpressionTest, TruncatedPatternsNeverCrash) {
  // Every prefix of this pattern is compiled, cutting each construct at every point: inside a set,
  // between a backslash and its character, inside an interval. Prefixes that compile must give -1
  // or an offset within the text.
  const std::string pattern = "^\\(a[^]b-d\\n]*\\)\\{1,3\\}x\\1.\\{2,\\}\\(\\(y\\)*\\)\\{0,4\\}$";
  const std::string text = "abbbxabbbzzzyyy";
  for (std::size_t length = 0; length <= pattern.size(); ++length) {
    CompiledRegex regex;
    int error = compile_regex(pattern.substr(0, length), &regex);
    EXPECT_GE(error, 0);
    EXPECT_LE(error, 12);
    if (error == 0) {
      long offset = search_regex(regex, text);
      EXPECT_GE(offset, -1);
      EXPECT_LE(offset, static_cast<long>(text.size()));
    }
  }
}

TEST(RegularExpressionTest, MutatedPatternsNeverCrash) {
  // Each round applies one to four random replacements, insertions or deletions drawn from the
  // alphabet below, which includes "|" so the wrapper splits the result. Only ranges are checked:
  // error 0 to 12 and offset -1 to the text length.
  const std::string seeds[] = {"^\\(a[^]b-d\\n]*\\)\\{1,3\\}x\\1$", "\\(ab\\)*c\\{2\\}|x[0-9]",
                               "[[:alpha:]]\\{254\\}\\(\\)\\9"};
  const char alphabet[] = "\\(){}[]^$*.,-|0123456789abn\n";
  std::mt19937 random(4242);
  std::string text(300, 'a');
  // Every seventh character is replaced, so mutated patterns meet both matches and mismatches.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = "bc(xy]"[i % 6];
  for (int round = 0; round < 1500; ++round) {
    std::string pattern = seeds[round % 3];
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = pattern.empty() ? 0 : random() % pattern.size();
      char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0: if (!pattern.empty()) pattern[at] = c; break;
        case 1: pattern.insert(pattern.begin() + static_cast<long>(at), c); break;
        default: if (!pattern.empty()) pattern.erase(at, 1); break;
      }
    }
    int error = 0;
    long offset = search_alternatives(text, pattern, &error);
    EXPECT_GE(offset, -1);
    EXPECT_LE(offset, static_cast<long>(text.size()));
    EXPECT_TRUE(error >= 0 && error <= 12);
  }
}

TEST(RegularExpressionTest, PathologicalPatternEndsQuicklyOnLongPath) {
  std::string path(1023, 'a');
  // Stacked or nested repetitions backtrack heavily on a text of 'a' with no 'b'. The first has no
  // groups, so failed states are also remembered; the others rely on the step budget alone. No
  // match or giving up are both accepted, but each must end within five seconds.
  const char* patterns[] = {
      "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
      "\\(a*\\)*b",
      "\\(a*\\)*\\1b",
      "\\(\\(a*\\)*\\)*b",
  };
  for (const char* pattern : patterns) {
    auto begin = std::chrono::steady_clock::now();
    CompiledRegex regex;
    ASSERT_EQ(compile_regex(pattern, &regex), 0);
    int error = 0;
    EXPECT_EQ(search_regex(regex, path, &error), -1);
    EXPECT_TRUE(error == 0 || error == kRegexTooComplex);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << pattern;
  }
}

}  // namespace
}  // namespace vor
