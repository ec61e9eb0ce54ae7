/*
 * Checks the hex field codec by writing into fields primed with filler, reading text that tohex
 * would and would not produce, and round-tripping values at every valid width. Bad widths must
 * report E034 naming the routine, without writing.
 */
#include "vor/format/hex_field.h"

#include <gtest/gtest.h>

#include <string>

#include "vor/format/test_archive.h"
#include "vor/base/messages.h"

namespace vor {
namespace {

struct WriteCase {
  long value;
  int width;
  const char* text;
};

TEST(HexFieldTest, WritesRightAlignedLowercaseWithBlanks) {
  // These cases show that only the low 4*width bits are written. For example, 0x12345 at width 4
  // gives "2345", and 0x1ffffffff at width 8 gives "ffffffff". Higher places are blanks, never
  // zeros.
  const WriteCase cases[] = {
      {0, 8, "       0"},   {0, 4, "   0"},     {0x2345, 4, "2345"},  {-1, 8, "ffffffff"},
      {0x1a, 8, "      1a"}, {15, 4, "   f"},    {1, 4, "   1"},     {0x12345, 4, "2345"},
      {-1, 4, "ffff"},      {0xabcdef12, 8, "abcdef12"},             {0x1ffffffffL, 8, "ffffffff"},
      {7, 1, "7"},          {0x1f, 1, "f"},     {0xab, 2, "ab"},      {0x5, 2, " 5"},
  };
  for (const WriteCase& c : cases) {
    // The x filler past the width reveals any byte written beyond the field.
    char field[9] = "xxxxxxxx";
    tohex(field, c.value, c.width);
    EXPECT_EQ(std::string(field, c.width), c.text) << c.value << " width " << c.width;
    EXPECT_EQ(std::string(field + c.width), std::string(8 - c.width, 'x')) << "wrote past the field";
  }
}

struct ReadCase {
  const char* text;
  int width;
  unsigned long value;
};

TEST(HexFieldTest, ReadsBlanksDigitsOfEitherCaseAndStopsAtOtherCharacters) {
  // Reading stops at the first non-digit. "x0001234" reads 0, the embedded NUL ends "12" early,
  // and "1234567890" yields only its first eight digits.
  const ReadCase cases[] = {
      {"  1A2b  ", 8, 0x1a2b},  {"       0", 8, 0},        {"        ", 8, 0},
      {"00000000", 8, 0},       {"ffffffff", 8, 0xffffffff}, {"x0001234", 8, 0},
      {"-1234567", 8, 0},       {"\t\n  2345", 8, 0x2345},   {"2345abcd", 4, 0x2345},
      {"   f", 4, 15},          {"12\0" "45678", 8, 0x12},  {"      1a", 8, 0x1a},
      {"1234567890", 8, 0x12345678}, {"     ", 4, 0},         {"9", 1, 9},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(fromhex(c.text, c.width), c.value) << c.text;
}

TEST(HexFieldTest, TellsAWrittenNumberFromOtherBytes) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"       0", true},  {"ffffffff", true},  {"    1A2b", true},    {"00000001", true},
      {"        ", false}, {"1\0\0\0\0\0\0\0", false}, {"  12 345", false}, {"1234567g", false},
      {"\0      1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_hex_number(c.text, 8), c.number) << c.text;
}

TEST(HexFieldTest, RoundTripsEveryWidth) {
  const long values[] = {0, 1, 9, 10, 15, 16, 0xff, 0x100, 0x7fff, 0xffff, 0x10000, 0x7fffffff,
                         -1, -2, 0x12345678};
  for (int width : {1, 2, 4, 8}) {
    // Each value comes back as its low 4*width bits. For example, -1 at width 2 reads 0xff.
    unsigned long mask = width == 8 ? 0xffffffffUL : (1UL << (4 * width)) - 1;
    for (long value : values) {
      char field[8];
      tohex(field, value, width);
      EXPECT_EQ(fromhex(field, width), static_cast<unsigned long>(value) & mask)
          << value << " width " << width;
    }
  }
}

TEST(HexFieldTest, BadWidthIsAnInternalErrorAndWritesNothing) {
  reset_run_for_test();
  DiagnosticCapture diagnostics;
  char field[16] = "untouched";
  // Width 3 is not one of 1, 2, 4 or 8, so the buffer must be left unchanged.
  tohex(field, 5, 3);
  EXPECT_STREQ(field, "untouched");
  EXPECT_EQ(fromhex("12345678", 9), 0u);
  EXPECT_EQ(fromhex("12345678", 0), 0u);
  // Each rejected call adds exactly one E034 line, in call order.
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{"vor: [E034] internal bug in routine \"tohex\"",
                                      "vor: [E034] internal bug in routine \"fromhex\"",
                                      "vor: [E034] internal bug in routine \"fromhex\""}));
}

}  // namespace
}  // namespace vor
