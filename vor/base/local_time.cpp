/*
 * Gives broken-down local time and a date text without entering the C library while a signal
 * handler runs. Ordinary calls use localtime_r and remember its UTC offset. Inside a handler that
 * offset is added to the time, and the date is worked out by plain integer arithmetic.
 */
#include "vor/base/local_time.h"

#include "vor/base/printf_format.h"

namespace vor {
namespace {

// This starts at 0, so a handler that runs before any ordinary conversion shows UTC.
volatile long remembered_offset = 0;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(long long days, int* year, int* month, int* day) {
  // Moves day 0 to a March-1 epoch and splits the days into 400-year eras. Day 0 gives era 4, day
  // of era 135080, year of era 369, day of year 306 and month index 10, which comes out as
  // 1970-01-01.
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  long long doe = days - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

void broken_down_from_offset(time_t when, long offset, struct tm* out) {
  long long local = static_cast<long long>(when) + offset;
  // Floor division: a local time of -1 gives day -1 with 86399 seconds, which is 23:59:59 on the
  // day before.
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long long seconds = local - days * 86400;
  int year, month, day;
  civil_from_days(days, &year, &month, &day);
  *out = {};
  out->tm_year = year - 1900;
  out->tm_mon = month - 1;
  out->tm_mday = day;
  out->tm_hour = static_cast<int>(seconds / 3600);
  out->tm_min = static_cast<int>(seconds / 60 % 60);
  out->tm_sec = static_cast<int>(seconds % 60);
  // days % 7 may be negative, and adding 11 keeps the sum positive. Day -1 gives 10 % 7 = 3, a
  // Wednesday.
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

}  // namespace

void to_local_time(time_t when, struct tm* out) {
  if (signal_handler_depth > 0) {
    broken_down_from_offset(when, remembered_offset, out);
    return;
  }
  localtime_r(&when, out);
  // Only the ordinary path updates the offset. tm_gmtoff is the C library's extension field.
  remembered_offset = out->tm_gmtoff;
}

long local_utc_offset(time_t when) {
  struct tm local{};
  to_local_time(when, &local);
  // The arithmetic path leaves tm_gmtoff at 0, so a handler gets the remembered offset instead.
  return signal_handler_depth > 0 ? remembered_offset : local.tm_gmtoff;
}

void format_date_text(time_t when, DateText* out) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm t{};
  to_local_time(when, &t);
  // The modulo keeps both indexes inside their name tables.
  const FormatArg args[] = {kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour,
                            t.tm_min, t.tm_sec, t.tm_year + 1900};
  format_into(out->text, sizeof out->text, "%s %s %2d %02d:%02d:%02d %d", args, 7);
}

}  // namespace vor
