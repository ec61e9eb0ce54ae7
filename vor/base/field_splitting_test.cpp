/*
 * Checks split_fields against a table of lines and their fields. It also runs the function on
 * cut-off and randomly changed lines, where only the absence of empty fields and of crashes is
 * checked.
 */
#include "vor/base/field_splitting.h"

#include <gtest/gtest.h>

#include <random>

namespace vor {
namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> fields;
};

TEST(FieldSplittingTest, SplitsLikeAShell) {
  // The cases cover runs of blanks, each quoting form, escapes inside quotes, adjacent quoted
  // parts, an unclosed quote and a trailing backslash.
  const SplitCase cases[] = {
      {"xs core", {"xs", "core"}},
      {"  xs \t  core  ", {"xs", "core"}},
      {"", {}},
      {"   ", {}},
      {"xs 'a b'", {"xs", "a b"}},
      {"xs \"a b\"", {"xs", "a b"}},
      {"xs \"it's\"", {"xs", "it's"}},
      {"xs 'say \"hi\"'", {"xs", "say \"hi\""}},
      {"xs a\\ b", {"xs", "a b"}},
      {"xs a\\\\b", {"xs", "a\\b"}},
      {"xs \"a\\\"b\"", {"xs", "a\"b"}},
      {"xs 'a\\'b'", {"xs", "a'b"}},
      {"xs a''b", {"xs", "ab"}},
      {"xs '' \"\"", {"xs"}},
      {"xs a\"b c\"d", {"xs", "ab cd"}},
      {"xs 'unclosed quote", {"xs", "unclosed quote"}},
      {"xs trailing\\", {"xs", "trailing"}},
      {"one", {"one"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(split_fields(c.line), c.fields) << c.line;
}

TEST(FieldSplittingTest, TruncatedAndMutatedLinesNeverCrash) {
  const std::string seed = "xs \"a\\\" 'b\" 'c\\' d' e\\ f \t g";
  // Every prefix of the seed, from empty to whole, so each quote and escape is also cut in the
  // middle.
  for (std::size_t length = 0; length <= seed.size(); ++length) {
    for (const std::string& field : split_fields(seed.substr(0, length))) EXPECT_FALSE(field.empty());
  }
  // The fixed seed makes the 20000 rounds the same on each run. Each round overwrites 4 characters
  // with quotes, backslashes, blanks or letters.
  std::mt19937 random(99);
  const char alphabet[] = "'\"\\ \tab";
  for (int round = 0; round < 20000; ++round) {
    std::string line = seed;
    for (int e = 0; e < 4; ++e) line[random() % line.size()] = alphabet[random() % (sizeof alphabet - 1)];
    for (const std::string& field : split_fields(line)) EXPECT_FALSE(field.empty());
  }
}

}  // namespace
}  // namespace vor
