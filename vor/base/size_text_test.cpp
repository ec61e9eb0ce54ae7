/*
 * A table test of parse_size that checks each text and unit against the count it must give, across
 * suffix case, hex and octal prefixes, unit 0, junk and saturation.
 */
#include "vor/base/size_text.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

struct SizeCase {
  const char* text;
  unsigned long unit;
  unsigned long expected;
};

TEST(ParseSizeTest, UnitsAndSuffixes) {
  // "5b" in bytes is 10240 because parse_size takes a b block as 2048 bytes; "1x" is 1 because an
  // unknown letter means bytes.
  const SizeCase cases[] = {
      {"10k", 1, 10240},          {"1000", 1, 1000},         {"1m", 2048, 512},
      {"1mt", 2048, 488},         {"100", 2048, 0},          {"5b", 1, 10240},
      {"5B", 2048, 5},            {"0x800", 1, 2048},        {"010", 1, 8},
      {"2K", 1024, 2},            {"3kt", 1, 3000},          {"1g", 2048, 524288},
      {"1gT", 1, 1000000000},     {"7", 0, 7},               {"", 1, 0},
      {"junk", 1, 0},             {"1x", 1, 1},              {"99999999999999999999g", 1, ~0UL},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(parse_size(c.text, c.unit), c.expected) << c.text << " in units of " << c.unit;
  }
}

}  // namespace
}  // namespace vor
