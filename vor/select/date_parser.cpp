/*
 * Converts the date texts of option -n to a time_t. The first separator found picks the form,
 * which fills a DateFields; that is then checked and converted as local time. parse_date seeds the
 * year with the current local year, so forms without a year keep it. Each form parser overwrites
 * only the fields sscanf actually matched, so a missing time stays at midnight. The separator
 * forms get a default time when they have their exact bare length, and the character at that
 * length tells a two-digit year from a four-digit one.
 */
#include "vor/select/date_parser.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vor/select/regular_expression.h"
#include "vor/base/local_time.h"

namespace vor {
namespace {

// The zeros left in place make an absent time midnight; a month still 0 or set to -1 fails valid.
struct DateFields {
  int year = 0;
  int month = 0;   // 1 to 12; 0 not given, -1 unknown name
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The century window: 69 gives 2069 and 70 gives 1970.
int two_digit_year(int year) { return year <= 69 ? 2000 + year : 1900 + year; }

int month_of_name(const char* name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::size_t length = std::strlen(name);
  // Only the first three letters count, case-insensitively, and a shorter name matches the first
  // month it prefixes: "Ju" gives 6 (June comes before July) and "j" gives 1.
  if (length > 3) length = 3;
  for (int i = 0; i < 12; ++i) {
    if (strncasecmp(name, kMonths[i], length) == 0) return i + 1;
  }
  return -1;
}

// A form with separators: `length_without_time` characters are completed by
// ",00:00:00"; the character after them decides between the two-digit-year
// format and the four-digit-year one.
std::string with_default_time(std::string_view text, std::size_t length_without_time) {
  std::string full(text);
  // Only the exact bare length gets the time: "01-Jan-99" (9 characters) becomes
  // "01-Jan-99,00:00:00", while "01-Jan-1999" stays as it is.
  if (full.size() == length_without_time) full += ",00:00:00";
  return full;
}

bool two_digit_form(const std::string& full, std::size_t length_without_time) {
  // In "01-Jan-99,..." position 9 holds ',' but in "01-Jan-1999" it holds '9', which picks the
  // four-digit format; texts shorter than the bare length also count as four-digit.
  return full.size() > length_without_time && full[length_without_time] == ',';
}

void parse_month_name_form(std::string_view text, DateFields* f) {
  std::string full = with_default_time(text, 9);
  char name[4] = {};
  int year = 0;
  bool two_digits = two_digit_form(full, 9);
  // %3s takes up to three non-blank characters, so "01-Ju-99" reads the name "Ju-" and finds no
  // month. "1-Jan-99" is not 9 long, so its 99 is read as a four-digit year and later refused.
  int got = std::sscanf(full.c_str(), two_digits ? "%2d-%3s-%2d,%2d:%2d:%2d" : "%2d-%3s-%4d,%2d:%2d:%2d",
                        &f->day, name, &year, &f->hour, &f->minute, &f->second);
  // got counts the matched fields; the fields after them keep their seeded values.
  if (got >= 2) f->month = month_of_name(name);
  if (got >= 3) f->year = two_digits ? two_digit_year(year) : year;
}

// dd.mm.yy or mm/dd/yy, with their four-digit-year forms.
void parse_numeric_form(std::string_view text, char separator, DateFields* f) {
  std::string full = with_default_time(text, 8);
  bool two_digits = two_digit_form(full, 8);
  char format[40];
  // With '.' and a two-digit year this builds "%2d.%2d.%2d,%2d:%2d:%2d".
  std::snprintf(format, sizeof format, "%%2d%c%%2d%c%%%dd,%%2d:%%2d:%%2d", separator, separator,
                two_digits ? 2 : 4);
  int first = 0, second = 0, year = 0;
  int got = std::sscanf(full.c_str(), format, &first, &second, &year, &f->hour, &f->minute, &f->second);
  // '.' puts the day first (dd.mm) and '/' puts the month first (mm/dd).
  bool day_first = separator == '.';
  if (got >= 1) (day_first ? f->day : f->month) = first;
  if (got >= 2) (day_first ? f->month : f->day) = second;
  if (got >= 3) f->year = two_digits ? two_digit_year(year) : year;
}

bool matches(std::string_view text, const char* pattern) {
  int error = 0;
  // A search_alternatives result of 0 counts as a match; error is not examined.
  return search_alternatives(text, pattern, &error) == 0;
}

// MMDDhhmm with a four-digit year, a two-digit year, or none.
void parse_digits_form(std::string_view text, DateFields* f) {
  std::string full(text);
  int year = 0;
  // The anchored patterns take 12, 10 or 8 digits. Text matching none leaves the month at 0, so
  // valid refuses it.
  if (matches(text, "^[01][0-9][0-3][0-9][0-2][0-9][0-5][0-9][1-2][09][0-9][0-9]$")) {
    if (std::sscanf(full.c_str(), "%2d%2d%2d%2d%4d", &f->month, &f->day, &f->hour, &f->minute, &year) == 5)
      f->year = year;
  } else if (matches(text, "^[01][0-9][0-3][0-9][0-2][0-9][0-5][0-9][0-9][0-9]$")) {
    if (std::sscanf(full.c_str(), "%2d%2d%2d%2d%2d", &f->month, &f->day, &f->hour, &f->minute, &year) == 5)
      f->year = two_digit_year(year);
  } else if (matches(text, "^[01][0-9][0-3][0-9][0-2][0-9][0-5][0-9]$")) {
    // With no year in the text, the seeded current year stays.
    std::sscanf(full.c_str(), "%2d%2d%2d%2d", &f->month, &f->day, &f->hour, &f->minute);
  }
}

bool valid(const DateFields& f) {
  // February allows 29 days in every year; mktime rolls 29 Feb of a common year over to 1 March.
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.second < 0 || f.second > 59 || f.minute < 0 || f.minute > 59) return false;
  if (f.hour < 0 || f.hour > 23) return false;
  if (f.month < 1 || f.month > 12) return false;
  if (f.day < 1 || f.day > kDaysInMonth[f.month - 1]) return false;
  return f.year >= 1901 && f.year <= 2033;
}

}  // namespace

bool parse_date(std::string_view text, time_t now, time_t* when) {
  DateFields f;
  struct tm current{};
  to_local_time(now, &current);
  f.year = current.tm_year + 1900;
  // The separators are tested in this order and the first one found picks the form; text with none
  // goes to the digit form.
  if (text.find('-') != std::string_view::npos) parse_month_name_form(text, &f);
  else if (text.find('.') != std::string_view::npos) parse_numeric_form(text, '.', &f);
  else if (text.find('/') != std::string_view::npos) parse_numeric_form(text, '/', &f);
  else parse_digits_form(text, &f);
  if (!valid(f)) return false;
  struct tm local{};
  local.tm_year = f.year - 1900;
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  // -1 lets mktime decide daylight saving for that date; its result is stored without a check.
  local.tm_isdst = -1;
  *when = mktime(&local);
  return true;
}

}  // namespace vor
