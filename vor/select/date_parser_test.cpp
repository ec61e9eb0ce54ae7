/*
 * Tests parse_date against instants built by local, which fills a struct tm and calls mktime the
 * same way the parser does, so the expectations hold in any time zone. The cases cover each form
 * with and without a time, the two-digit year window, refused dates, the epoch's local offset, and
 * truncated or randomly mutated texts. Every case uses the fixed kNow, so forms without a year
 * take 2026.
 */
#include "vor/select/date_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vor {
namespace {

time_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

// Noon of 15 June 2026, local time: "this year" is 2026.
const time_t kNow = local(2026, 6, 15, 12);

struct DateCase {
  const char* text;
  time_t expected;
};

TEST(DateParserTest, AcceptsEveryFormat) {
  // "01-Ju" takes June, the first month starting with those letters, and the year 2026 from kNow;
  // "29-Feb-1999" passes the check and becomes 1 March.
  const DateCase cases[] = {
      {"01-Jan-99", local(1999, 1, 1)},
      {"01-jan-99,13:14:15", local(1999, 1, 1, 13, 14, 15)},
      {"1-Jan-1970,00:00:00", local(1970, 1, 1)},
      {"15-DEC-2005", local(2005, 12, 15)},
      {"15-Dec-2005,23:59:59", local(2005, 12, 15, 23, 59, 59)},
      {"01-Ju", local(2026, 6, 1)},
      {"01-j", local(2026, 1, 1)},
      {"01-Jul-2000,06:07", local(2000, 7, 1, 6, 7)},
      {"02.03.04", local(2004, 3, 2)},
      {"02.03.2004,01:02:03", local(2004, 3, 2, 1, 2, 3)},
      {"01/02/03", local(2003, 1, 2)},
      {"12/31/1999,23:00:00", local(1999, 12, 31, 23)},
      {"0102030499", local(1999, 1, 2, 3, 4)},
      {"010203042001", local(2001, 1, 2, 3, 4)},
      {"01020304", local(2026, 1, 2, 3, 4)},
      {"29-Feb-1999", local(1999, 3, 1)},
  };
  for (const DateCase& c : cases) {
    time_t when = 0;
    EXPECT_TRUE(parse_date(c.text, kNow, &when)) << c.text;
    EXPECT_EQ(when, c.expected) << c.text;
  }
}

TEST(DateParserTest, TwoDigitYearsUseTheWindow) {
  const DateCase cases[] = {
      {"01-Jan-00", local(2000, 1, 1)}, {"01-Jan-33", local(2033, 1, 1)},
      {"01-Jan-69", local(2069, 1, 1)}, {"01-Jan-70", local(1970, 1, 1)},
      {"01/01/69", local(2069, 1, 1)},  {"01.01.70", local(1970, 1, 1)},
  };
  for (const DateCase& c : cases) {
    time_t when = 0;
    // Years after 2033 must be refused: "01-Jan-69" means 2069, so only the 2000, 2033 and 1970
    // cases are expected to parse.
    bool in_range = c.expected <= local(2033, 12, 31, 23, 59, 59);
    EXPECT_EQ(parse_date(c.text, kNow, &when), in_range) << c.text;
    if (in_range) {
      EXPECT_EQ(when, c.expected) << c.text;
    }
  }
}

TEST(DateParserTest, RefusesInvalidDates) {
  // "1-Jan-99" is refused because its 99 is read as a four-digit year, and "01-Ju-99" because the
  // name is read as "Ju-". The digit strings fail either the range check or every digit pattern.
  const char* texts[] = {
      "31-Feb-1999", "30-Feb-2000", "00-Jan-1999", "32-Jan-1999", "01-Xyz-1999", "01-Jan-1900",
      "01-Jan-2034", "01-Jan-1999,24:00:00", "01-Jan-1999,00:60:00", "01-Jan-1999,00:00:60",
      "13/01/1999", "00/10/1999", "31.04.1999", "", "yesterday", "1302030499", "0132030499",
      "0102240499", "01020360", "0102030", "010203045", "1-Jan-99", "01-Ju-99",
  };
  for (const char* text : texts) {
    time_t when = 0;
    EXPECT_FALSE(parse_date(text, kNow, &when)) << text;
  }
}

TEST(DateParserTest, EpochConvertsToTheLocalOffset) {
  // Starts non-zero so that a value never written would fail the test.
  time_t when = 1;
  ASSERT_TRUE(parse_date("1-Jan-1970,00:00:00", kNow, &when));
  struct tm t{};
  time_t zero = 0;
  localtime_r(&zero, &t);
  // Local midnight of 1 Jan 1970 lies the epoch's UTC offset away from zero; tm_gmtoff is the
  // glibc/BSD field.
  EXPECT_EQ(when, -t.tm_gmtoff);
}

TEST(DateParserTest, TruncatedAndMutatedTextsNeverCrash) {
  const std::string seeds[] = {"15-Dec-2005,23:59:59", "02.03.2004,01:02:03", "12/31/1999,23:00:00",
                               "010203042001"};
  for (const std::string& seed : seeds) {
    // Every prefix, including the empty one, only has to return without crashing.
    for (std::size_t length = 0; length <= seed.size(); ++length) {
      time_t when = 0;
      parse_date(seed.substr(0, length), kNow, &when);
    }
  }
  // A fixed seed makes the 20000 mutation rounds repeatable; each round starts again from a seed.
  std::mt19937 random(1234);
  // Subtracting 1 from sizeof keeps the closing NUL out of the picks.
  const char alphabet[] = "0123456789-./,:JanDec \xff";
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 4];
    for (int e = 0; e < 3; ++e) {
      std::size_t at = random() % text.size();
      char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
        default: text.erase(at, 1); break;
      }
      // Keeps the text non-empty so that the next modulo by its size is defined.
      if (text.empty()) text = "0";
    }
    time_t when = 0;
    if (parse_date(text, kNow, &when)) {
      // An accepted date lies in the years 1901 to 2033; the bounds leave a day of slack below and
      // end at 1 Jan 2034.
      EXPECT_GE(when, local(1901, 1, 1) - 86400) << text;
      EXPECT_LE(when, local(2034, 1, 1)) << text;
    }
  }
}

}  // namespace
}  // namespace vor
