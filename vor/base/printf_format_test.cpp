/*
 * Tests that format_into renders integer, text and character conversions exactly as std::snprintf
 * does. Each case renders the same format both ways into a fixed buffer and compares the results.
 * Further tests cover the optional escaping of control bytes in text arguments, "(?)" in place of
 * arguments of the wrong kind or missing ones, cutting output to the buffer, and the compile-time
 * format_fits check. The last test renders every catalogue text and compares it with snprintf
 * applied one conversion at a time.
 */
#include "vor/base/printf_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vor/base/message_catalogue.h"

namespace vor {
namespace {

// The value is passed twice, so a format with two conversions such as "%02d%02d" gets one for
// each, and a format with one conversion leaves the second unused.
struct IntegerCase {
  const char* format;
  long long value;
};

// Our rendering of integer conversions must be the C library's, flag for flag.
TEST(PrintfFormatTest, IntegerConversionsMatchTheCLibrary) {
  const IntegerCase cases[] = {
      {"%d", 0},        {"%d", -42},      {"%03d", 7},     {"%03d", 1234},   {"%-5d|", 12},
      {"%5d|", -12},    {"%05d", -12},    {"%ld", 1L << 40}, {"%u", 4000000000LL}, {"%o", 8},
      {"%#o", 8},       {"%x", 255},      {"%#x", 255},    {"%#x", 0},       {"%X", 48879},
      {"%.3d", 5},      {"%8.3d|", -5},   {"%+d", 5},      {"% d", 5},       {"%02d%02d", 3},
      {"%-25d[ X ]", 1000}, {"%lu", 0},   {"%.0d|", 0},
  };
  for (const IntegerCase& c : cases) {
    char expected[128];
    std::snprintf(expected, sizeof expected, c.format, c.value, c.value);
    // Two arguments are always given; a format with a single conversion must render the same with
    // the second one left over.
    const FormatArg args[] = {c.value, c.value};
    char actual[128];
    format_into(actual, sizeof actual, c.format, args, 2);
    EXPECT_STREQ(actual, expected) << c.format << " with " << c.value;
  }
}

TEST(PrintfFormatTest, TextAndCharacterConversionsMatchTheCLibrary) {
  // Widths pad "abcdef" on either side, and a precision cuts it to 3 or 2 bytes before any
  // padding, as in "%5.2s|" giving three spaces, "ab" and the bar.
  const char* formats[] = {"%s", "[%10s]", "[%-10s]", "%.3s", "\t%-22s|", "%5.2s|"};
  for (const char* f : formats) {
    char expected[128];
    std::snprintf(expected, sizeof expected, f, "abcdef");
    const FormatArg args[] = {"abcdef"};
    char actual[128];
    format_into(actual, sizeof actual, f, args, 1);
    EXPECT_STREQ(actual, expected) << f;
  }
  // A char and an int: %03d pads 3 to "003", and %% takes no argument and gives a single percent
  // sign.
  const FormatArg chars[] = {'W', 3};
  char actual[32];
  format_into(actual, sizeof actual, "[%c%03d] 100%%", chars, 2);
  EXPECT_STREQ(actual, "[W003] 100%");
}

struct EscapeCase {
  const char* format;
  // A std::string, so an argument can carry an embedded NUL byte that a C string would end at.
  std::string argument;
  const char* shown;
};

// Text arguments may hold any byte a file name can; asked to, the formatting
// shows each control byte as a backslash and three octal digits, counts the
// escapes in the width, and leaves the format's own characters and every
// other byte (UTF-8 included) alone.
TEST(PrintfFormatTest, ControlBytesOfTextArgumentsAreShownEscapedWhenAsked) {
  // Widths and precisions count bytes of the argument, but padding counts the escaped text:
  // "[%8s]" with byte 1 gives "\001" (four characters) after four spaces. "%.2s" of "a\nb" keeps
  // 'a' and the newline, which then shows as "a\012". The format's own tab is left raw.
  const EscapeCase cases[] = {
      {"%s", "a\nb", "a\\012b"},
      {"%s", "\033[2J\r\t\x7f", "\\033[2J\\015\\011\\177"},
      {"\t[%-8s]", "x\ny", "\t[x\\012y  ]"},
      {"[%8s]", "\x01", "[    \\001]"},
      {"%.2s", "a\nb", "a\\012"},
      {"%s", std::string("nul\0in", 6), "nul\\000in"},
      {"%s", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const EscapeCase& c : cases) {
    // Built from the std::string so the full length, NUL included, reaches format_into; the
    // "nul\0in" case shows the NUL as "\000".
    const FormatArg args[] = {FormatArg(c.argument)};
    char shown[128];
    format_into(shown, sizeof shown, c.format, args, 1, ArgumentText::kControlsEscaped);
    EXPECT_STREQ(shown, c.shown) << c.format;
    char given[128];
    format_into(given, sizeof given, c.format, args, 1);
    char expected[128];
    std::snprintf(expected, sizeof expected, c.format, c.argument.c_str());
    // snprintf reads the argument through c_str() and stops at an embedded NUL, so the unescaped
    // comparison is made only for arguments without one.
    if (c.argument.find('\0') == std::string::npos) {
      EXPECT_STREQ(given, expected) << c.format;
    }
  }
  // with_controls_escaped applies the same escaping to a whole string outside any format; UTF-8
  // bytes pass through.
  EXPECT_EQ(with_controls_escaped("x\ny\rz\x1b"), "x\\012y\\015z\\033");
  EXPECT_EQ(with_controls_escaped("plain/name \xc3\xa9"), "plain/name \xc3\xa9");
}

TEST(PrintfFormatTest, CharacterArgumentsGoOutAsGiven) {
  // A %c argument is written as the byte given even with kControlsEscaped, so the BEL reaches the
  // output unescaped.
  const FormatArg bell[] = {'\a'};
  char out[8];
  format_into(out, sizeof out, "x%c", bell, 1, ArgumentText::kControlsEscaped);
  EXPECT_STREQ(out, "x\a");
}

TEST(PrintfFormatTest, MismatchedOrMissingArgumentsAreShownNotRead) {
  const FormatArg number[] = {42};
  char out[64];
  // A %s given an int shows "(?)"; a second %d with only one argument given does the same rather
  // than reading past the array.
  format_into(out, sizeof out, "name %s", number, 1);
  EXPECT_STREQ(out, "name (?)");
  format_into(out, sizeof out, "%d and %d", number, 1);
  EXPECT_STREQ(out, "42 and (?)");
  const FormatArg text[] = {"x"};
  format_into(out, sizeof out, "%d", text, 1);
  EXPECT_STREQ(out, "(?)");
}

TEST(PrintfFormatTest, OutputIsCutToTheBufferAndTerminated) {
  const FormatArg args[] = {"a long piece of text"};
  char out[8];
  // The 8-byte buffer holds 7 characters and the terminator; the return value is 7, the characters
  // stored, not the 20 the full text would need.
  EXPECT_EQ(format_into(out, sizeof out, "%s", args, 1), 7u);
  EXPECT_STREQ(out, "a long ");
}

TEST(PrintfFormatTest, CompileTimeCheckAgreesWithTheFormats) {
  // format_fits checks, at compile time, the argument types against the conversions: a %s needs
  // text, too few arguments fail, %% needs none, and an unknown letter such as %q fails.
  static_assert(format_fits<const char*, int>("\"%s\": line %d"));
  static_assert(!format_fits<int, int>("\"%s\": line %d"));
  static_assert(!format_fits<const char*>("\"%s\": line %d"));
  static_assert(format_fits<char, int>("[%c%03d] "));
  static_assert(format_fits<>("100%% done"));
  static_assert(!format_fits<>("bad %q"));
  EXPECT_EQ(format_string("%s=%u", std::string("bits"), 16u), "bits=16");
}

// Every catalogue text is a well-formed format that renders exactly as the C
// library renders it with arguments of the kinds it asks for.
TEST(PrintfFormatTest, EveryCatalogueTextRendersAsTheCLibraryDoes) {
  // The catalogue ends at the first row numbered 0; the count of rows before it must be 249.
  int rows = 0;
  for (const MessageEntry& row : kMessageCatalogue) {
    if (row.number == 0) break;
    ++rows;
    ASSERT_NE(row.text, nullptr);
    int conversions = count_conversions(row.text);
    ASSERT_GE(conversions, 0) << "message " << row.number;
    // At most 8 conversions, the size of the args array filled below.
    ASSERT_LE(conversions, 8) << "message " << row.number;
    // Fill each conversion with a sample of the kind it takes.
    FormatArg args[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int index = 0;
    const char* p = row.text;
    std::size_t pos = 0;
    char expected[1024];
    // Render with snprintf one conversion at a time, in order.
    std::string rendered;
    // Literal bytes are copied as they are; at each '%' parse_conversion moves pos past one whole
    // specification, which is then rendered alone by snprintf with a sample of its kind.
    while (p[pos] != '\0') {
      if (p[pos] != '%') { rendered += p[pos++]; continue; }
      std::size_t start = pos;
      Conversion c;
      ASSERT_TRUE(parse_conversion(p, &pos, &c));
      std::string spec(p + start, pos - start);
      // A %% consumes no argument, so index does not advance.
      if (c.letter == '%') { rendered += '%'; continue; }
      if (c.letter == 's') {
        args[index] = FormatArg("/tmp/x y");
        std::snprintf(expected, sizeof expected, spec.c_str(), "/tmp/x y");
      } else if (c.letter == 'c') {
        args[index] = FormatArg('Q');
        std::snprintf(expected, sizeof expected, spec.c_str(), 'Q');
      } else {
        // Each numeric position gets its own value (100, 101, ...), so arguments taken in the
        // wrong order give different text.
        long value = 100 + index;
        args[index] = FormatArg(value);
        std::snprintf(expected, sizeof expected, spec.c_str(), value);
      }
      rendered += expected;
      ++index;
    }
    char actual[1024];
    // index counts only the conversions that took an argument, so %% never adds to the count
    // passed.
    format_into(actual, sizeof actual, row.text, args, static_cast<std::size_t>(index));
    EXPECT_EQ(std::string(actual), rendered) << "message " << row.number;
  }
  EXPECT_EQ(rows, 249);
}

}  // namespace
}  // namespace vor
