// Local time for texts that may be built inside a signal handler.
//
// The C library's local-time conversion takes a lock, so a handler that
// interrupted it could hang.  While a handler runs (signal_handler_depth above
// 0) the conversion uses the time-zone offset remembered by the last ordinary
// conversion instead; everywhere else it is the C library's.
#pragma once

#include <csignal>
#include <ctime>

namespace vor {

// Raised by the run driver's signal handlers while they run.
inline volatile std::sig_atomic_t signal_handler_depth = 0;

// Broken-down local time of `when`.
void to_local_time(time_t when, struct tm* out);

// Offset of local time from UTC at `when`, in seconds east.
long local_utc_offset(time_t when);

// The C library's date text without its newline: "Sat Dec 12 15:57:45 2026".
struct DateText {
  char text[32];
};
void format_date_text(time_t when, DateText* out);

}  // namespace vor
