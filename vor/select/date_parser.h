// The date texts of option -n (and the set-up self check), converted as local
// time.
//
// Accepted forms (a time ",hh:mm:ss" may follow each of the first three):
//   dd-Mon-yy  dd-Mon-yyyy      month name in either case, shortened as liked
//   dd.mm.yy   dd.mm.yyyy
//   mm/dd/yy   mm/dd/yyyy
//   MMDDhhmmYYYY  MMDDhhmmYY  MMDDhhmm   (digits only; the last: this year)
// A two-digit year of 69 or less means 2000 to 2069, else 1900 to 1999.  The
// date must be valid (February may have 29 days in any year, which the
// conversion turns into 1 March) and lie in the years 1901 to 2033.
#pragma once

#include <ctime>
#include <string_view>

namespace vor {

// Converts `text`; `now` gives the current year for forms without one.
// Returns false when the text is not a valid date.
bool parse_date(std::string_view text, time_t now, time_t* when);

}  // namespace vor
