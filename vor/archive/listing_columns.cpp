/*
 * Builds the text pieces of one listing line for an archived file: the long columns, the listed
 * name and the link text. Size and name follow the run's compression setting through
 * listed_as_compressed. The date compares against the run's start year, so both results depend on
 * the current run state.
 */
#include "vor/archive/listing_columns.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "vor/format/block_format.h"
#include "vor/format/mode_string.h"
#include "vor/base/local_time.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/conditional_links.h"
#include "vor/base/name_cache.h"

namespace vor {
namespace {

// Places in the C library's 24-character date text
// ("Sat Dec 12 15:57:45 2026").
constexpr std::size_t kMonthDayAt = 4, kMonthDayLength = 6;
constexpr std::size_t kTimeOfDayAt = 11, kTimeOfDayLength = 5;
constexpr std::size_t kYearAt = 20, kYearLength = 4;
constexpr std::size_t kDateTextLength = 24;

// Returns years since 1900 in local time; the value is only compared between two calls, so the
// offset does not matter.
int local_year(time_t when) {
  struct tm broken{};
  to_local_time(when, &broken);
  return broken.tm_year;
}

bool is_device(unsigned mode) { return S_ISBLK(mode) || S_ISCHR(mode); }

std::string size_column(const FileRecord& record) {
  const FileStatus& s = record.status;
  // A raw-device archive shows its stored content size instead of the major,minor numbers.
  if (is_device(s.mode) && (record.flags & kFlagRawDevice))
    return format_string("%7d", static_cast<int>(record.stored_size));
  if (is_device(s.mode))
    return format_string("%3d,%3d", static_cast<int>(major(s.rdev)), static_cast<int>(minor(s.rdev)));
  long size = listed_as_compressed(record) ? static_cast<long>(record.stored_size)
                                           : static_cast<long>(s.size);
  return format_string("%7ld", size);
}

}  // namespace

std::string date_columns(time_t when) {
  DateText date;
  format_date_text(when, &date);
  std::string text(date.text);
  // Padding to 24 characters keeps the substr calls below in range even when the formatted text is
  // shorter.
  text.resize(kDateTextLength, ' ');
  std::string columns = format_string(" %-6.6s ", text.substr(kMonthDayAt, kMonthDayLength));
  // With a run start in 2026, a time in November 2025 gives " Nov 30  2025 ", while one in March
  // 2026 gives the clock, " Mar  1 10:20 ".
  if (local_year(when) != local_year(run_options().start_time))
    return columns + format_string(" %4.4s ", text.substr(kYearAt, kYearLength));
  return columns + format_string("%5.5s ", text.substr(kTimeOfDayAt, kTimeOfDayLength));
}

// Both flags count only when the run compresses; with compression 0 a compressed file lists under
// its plain path and its status size.
bool listed_as_compressed(const FileRecord& record) {
  return run_state().compression != 0 &&
         (record.flags & (kFlagCompressed | kFlagCompressedAlternate)) != 0;
}

std::string long_columns(const FileRecord& record) {
  const FileStatus& s = record.status;
  return mode_string(s.mode) + format_string("%4d", static_cast<int>(s.nlink)) +
         format_string(" %-9.8s", uid_to_name(s.uid)) +
         format_string("%-9.8s", gid_to_name(s.gid)) + size_column(record) +
         date_columns(s.mtime);
}

std::string table_of_contents_name(const FileRecord& record) {
  if (record.flags & kFlagCatalog) return kCatalogListName;
  // Only the table-of-contents name gets ".Z"; activity_name below never adds it.
  return listed_as_compressed(record) ? format_string("%s.Z", record.path) : record.path;
}

std::string activity_name(const FileRecord& record) {
  return (record.flags & kFlagCatalog) ? std::string(kCatalogListName) : record.path;
}

std::string link_text(const FileRecord& record) {
  if (record.link_name.empty()) return "";
  if (S_ISLNK(record.status.mode))
    return format_string(" symbolic link to %s", show_link(record.link_name.c_str()));
  return format_string(" linked to %s", record.link_name);
}

bool is_raw_device_archive(const FileRecord& record) {
  return (record.flags & kFlagRawDevice) && is_device(record.status.mode);
}

}  // namespace vor
