/*
 * Checks match_wildcard against a table of cases and then in three focused tests: an empty class,
 * a pattern with many stars, and thousands of cut or mutated patterns that must each give one of
 * the three results. Only rows expecting kError also check the error text.
 */
#include "vor/select/wildcard_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vor {
namespace {

struct WildcardCase {
  const char* text;
  const char* pattern;
  bool last_component;
  WildcardResult result;
};

constexpr WildcardResult kYes = WildcardResult::kMatched;
constexpr WildcardResult kNo = WildcardResult::kNotMatched;
constexpr WildcardResult kError = WildcardResult::kError;

// In [\]abc] the first ] closes an empty class, so it never matches, while [!]abc] takes any one
// character before abc]. In [\] the only ] is escaped, so no class is closed and the result is an
// error.
const WildcardCase kCases[] = {
    {"abc", "abc", false, kYes},
    {"abc", "abd", false, kNo},
    {"abc", "ab", false, kNo},
    {"", "", false, kYes},
    {"", "*", false, kYes},
    {"a/b/c", "*", false, kYes},
    {"a/b/c", "a*c", false, kYes},
    {"abc", "a?c", false, kYes},
    {"ac", "a?c", false, kNo},
    {"x.c", "*.c", false, kYes},
    {"dir/x.c", "*.c", true, kYes},
    {"dir/x.c", "*.c", false, kYes},
    {"dir/x.c", "d*/*.h", true, kNo},
    {"dir/x.c", "x.c", true, kYes},
    {"dir/x.c", "x.c", false, kNo},
    {"dir/", "*", true, kYes},
    {"b", "[abc]", false, kYes},
    {"d", "[abc]", false, kNo},
    {"d", "[!abc]", false, kYes},
    {"a", "[!abc]", false, kNo},
    {"m", "[a-z]", false, kYes},
    {"M", "[a-z]", false, kNo},
    {"-", "[a-]", false, kYes},
    {"]", "[\\]]", false, kYes},
    {"A", "[\\101]", false, kYes},
    {"B", "[\\101-\\103]", false, kYes},
    {"D", "[\\101-\\103]", false, kNo},
    {"\\", "[\\\\]", false, kYes},
    {"a]", "[]a]", false, kNo},
    {"]", "[]abc]", false, kNo},
    {"abc]", "[]abc]", false, kNo},
    {"xabc]", "[!]abc]", false, kYes},
    {"core", "!core", false, kNo},
    {"score", "!core", false, kYes},
    {"dir/core", "!core", true, kNo},
    {"a\\b", "a\\b", false, kYes},
    {"aaaaaaaaab", "*a*a*a*b", false, kYes},
    {"aaaaaaaaaa", "*a*a*a*b", false, kNo},
    {"abc", "a[bc", false, kError},
    {"x", "a[bc", false, kError},
    {"abc", "!a[", false, kError},
    {"abc", "[\\]", false, kError},
};

TEST(WildcardMatchTest, MatchesTheTableOfCases) {
  for (const WildcardCase& c : kCases) {
    // Starts null, so an error row that never sets the pointer fails the string check.
    const char* error = nullptr;
    EXPECT_EQ(match_wildcard(c.text, c.pattern, c.last_component, &error), c.result)
        << "text " << c.text << " pattern " << c.pattern;
    if (c.result == kError) {
      EXPECT_STREQ(error, "missing right bracket");
    }
  }
}

// The class [] has no items, so it matches no character and every text here fails.
TEST(WildcardMatchTest, EmptyClassFirstMatchesNothing) {
  for (const char* text : {"", "a", "]", "abc]", "]abc]", "[]abc]"})
    EXPECT_EQ(match_wildcard(text, "[]abc]", false), kNo) << text;
}

// glob only goes back to the latest star, so the missing b costs about text length times pattern
// length steps.
TEST(WildcardMatchTest, LongPathWithManyStarsEndsQuickly) {
  std::string text(1023, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_EQ(match_wildcard(text, pattern, false), kNo);
}

TEST(WildcardMatchTest, TruncatedAndMutatedPatternsNeverCrash) {
  const std::string seed = "!d*/[!a-c\\]\\101-\\7]?x[]*\\";
  const std::string text = "dir/sub/b]Ax*";
  // Tries each prefix of the seed, with last_component on for even lengths.
  for (std::size_t length = 0; length <= seed.size(); ++length) {
    WildcardResult r = match_wildcard(text, seed.substr(0, length), length % 2 == 0);
    EXPECT_TRUE(r == kYes || r == kNo || r == kError);
  }
  // The fixed seed 777 makes the 20000 mutated patterns the same on every run.
  std::mt19937 random(777);
  const char alphabet[] = "![]-\\*?/abc0127";
  for (int round = 0; round < 20000; ++round) {
    std::string pattern = seed;
    for (int e = 0; e < 3; ++e) {
      std::size_t at = random() % pattern.size();
      char c = alphabet[random() % (sizeof alphabet - 1)];
      if (random() % 2) pattern[at] = c;
      else pattern.insert(pattern.begin() + static_cast<long>(at), c);
    }
    std::string t = text.substr(0, random() % (text.size() + 1));
    WildcardResult r = match_wildcard(t, pattern, random() % 2 == 0);
    EXPECT_TRUE(r == kYes || r == kNo || r == kError);
  }
}

}  // namespace
}  // namespace vor
