// Helpers for the listing and inspection tests: a fixture with a fixed time
// zone and run start, file records of every kind, and archives of them read
// through a memory source.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/format/file_record.h"
#include "vor/format/test_archive.h"

namespace vor {

// 2026-06-15 12:00:00 UTC, the start of every test run.
inline constexpr time_t kRunStart = 1781524800;
// 2026-03-01 10:20:00 UTC: the same year.
inline constexpr time_t kThisYear = 1772360400;
// 2025-11-30 08:00:00 UTC: another year.
inline constexpr time_t kLastYear = 1764489600;

// The run information a reading pass gives first at verbosity 2 or more,
// for the archives of these tests.
inline const std::vector<std::string> kRunInformation = {"buffer size = 20k bytes",
                                                         "media size = <unknown>"};

// `lines` after the run information.
std::vector<std::string> with_run_information(std::vector<std::string> lines);

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A record as a decoded header gives it: path, mode, size, one link, owner
  // and group 0, modified this year.
  static FileRecord record(const std::string& path, unsigned mode, off_t size = 0);

 private:
  std::string saved_tz_;
  bool had_tz_ = false;
};

// An archive of `records` (with `data` for each, "" when none), composed as
// creation composes it.
std::string archive_of(const std::vector<FileRecord>& records,
                       const std::vector<std::string>& data = {});

// A text of `size` bytes.
std::string filler(std::size_t size);

}  // namespace vor
