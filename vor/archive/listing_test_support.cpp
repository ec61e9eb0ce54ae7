/*
 * Gives listing tests a fixed setting. SetUp saves TZ, switches to UTC, resets run and header
 * state, fixes the run start and loads the name caches; TearDown puts TZ back. Free helpers build
 * records, whole archives and filler data.
 */
#include "vor/archive/listing_test_support.h"

#include <cstdlib>
#include <ctime>

#include "vor/archive/header_information.h"
#include "vor/base/name_cache.h"
#include "vor/base/run_config.h"

namespace vor {

void ListingTest::SetUp() {
  const char* tz = std::getenv("TZ");
  had_tz_ = tz != nullptr;
  if (had_tz_) saved_tz_ = tz;
  // UTC makes the expected date texts independent of the machine's zone.
  setenv("TZ", "UTC0", 1);
  tzset();
  reset_run_for_test();
  reset_header_information();
  run_config.options.start_time = kRunStart;
  load_user_names();
  load_group_names();
}

void ListingTest::TearDown() {
  if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

FileRecord ListingTest::record(const std::string& path, unsigned mode, off_t size) {
  FileRecord r;
  r.path = path;
  r.status.mode = mode;
  r.status.size = size;
  r.status.nlink = 1;
  r.status.mtime = kThisYear;
  return r;
}

std::string archive_of(const std::vector<FileRecord>& records, const std::vector<std::string>& data) {
  ArchiveBuilder builder;
  builder.add_archive_header();
  for (std::size_t i = 0; i < records.size(); ++i)
    builder.add_record(records[i], i < data.size() ? data[i] : std::string());
  builder.add_end();
  return builder.bytes();
}

std::vector<std::string> with_run_information(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kRunInformation.begin(), kRunInformation.end());
  return lines;
}

std::string filler(std::size_t size) {
  std::string text(size, '\0');
  // Byte i is 'a' + i % 26, so 28 bytes end in "ab".
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

}  // namespace vor
