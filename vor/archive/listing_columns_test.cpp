/*
 * Checks each listing column routine against exact text, under the fixture's UTC zone and fixed
 * run start. It covers date columns that switch between clock and year, and long columns for
 * ordinary, unknown-owner, device, raw-device, old and directory files. It also covers the
 * compression-dependent name and size, catalog names, link texts and the raw-device test.
 */
#include "vor/archive/listing_columns.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/archive/listing_test_support.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

class ListingColumnsTest : public ListingTest {};

TEST_F(ListingColumnsTest, DateShowsTheTimeInTheRunsYearAndTheYearOtherwise) {
  struct Case {
    time_t when;
    const char* columns;
  };
  // kRunStart and kThisYear fall in the run's year and show the clock; kLastYear and 0 fall in
  // other years and show the year.
  const Case cases[] = {
      {kThisYear, " Mar  1 10:20 "},
      {kLastYear, " Nov 30  2025 "},
      {kRunStart, " Jun 15 12:00 "},
      {0, " Jan  1  1970 "},
  };
  for (const Case& c : cases) EXPECT_EQ(date_columns(c.when), c.columns) << c.when;
}

TEST_F(ListingColumnsTest, TheYearIsTheLocalOne) {
  // 2025-12-31 23:30 UTC is already 2026 one hour east of Greenwich.
  setenv("TZ", "CET-1", 1);
  tzset();
  // The time named above is still 2025 in UTC but already 2026 locally, the run's year, so the
  // clock is shown rather than the year.
  EXPECT_EQ(date_columns(1767223800), " Jan  1 00:30 ");
}

TEST_F(ListingColumnsTest, LongColumnsOfEveryKindOfFile) {
  struct Case {
    FileRecord file;
    const char* columns;
  };
  FileRecord unknown_owner = record("f", 0100644, 10);
  unknown_owner.status.uid = 54321;
  unknown_owner.status.gid = 54322;
  // makedev(8, 1) lists as "  8,  1" through the "%3d,%3d" format.
  FileRecord device = record("sda1", 0060660);
  device.status.rdev = makedev(8, 1);
  FileRecord raw = record("sdb", 0060660);
  raw.status.rdev = makedev(8, 16);
  // With kFlagRawDevice set, the size column shows stored_size 4096 instead of the device numbers.
  raw.flags = kFlagRawDevice;
  raw.stored_size = 4096;
  FileRecord old = record("old", 0100600, 1234567);
  old.status.mtime = kLastYear;
  old.status.nlink = 3;
  const Case cases[] = {
      {record("f", 0100644, 10), "-rw-r--r--   1 root     root          10 Mar  1 10:20 "},
      {unknown_owner, "-rw-r--r--   1 54321    54322         10 Mar  1 10:20 "},
      {device, "brw-rw----   1 root     root       8,  1 Mar  1 10:20 "},
      {raw, "brw-rw----   1 root     root        4096 Mar  1 10:20 "},
      {old, "-rw-------   3 root     root     1234567 Nov 30  2025 "},
      {record("d", 0040755), "drwxr-xr-x   1 root     root           0 Mar  1 10:20 "},
  };
  for (const Case& c : cases) EXPECT_EQ(long_columns(c.file), c.columns) << c.file.path;
}

TEST_F(ListingColumnsTest, LongOwnerNamesAreCutToEightCharacters) {
  FileRecord file = record("f", 0100644, 1);
  file.status.uid = 1234567890;
  // Offset 14 skips the 10-character mode string and the 4-character link count; " %-9.8s" keeps 8
  // digits of 1234567890 and pads the field to 10.
  EXPECT_EQ(long_columns(file).substr(14, 10), " 12345678 ");
}

TEST_F(ListingColumnsTest, CompressedFilesListWithZAndTheirStoredSizeOnlyWhenTheRunCompresses) {
  FileRecord file = record("src/a.c", 0100644, 5000);
  // kFlagCompressionRequested does not count by itself; only kFlagCompressed or
  // kFlagCompressedAlternate does, and the alternate copy exercises the second flag.
  file.flags = kFlagCompressed | kFlagCompressionRequested;
  file.compressed_size = file.stored_size = 1200;
  FileRecord alternate = file;
  alternate.flags = kFlagCompressedAlternate;
  struct Case {
    unsigned compression;
    const char* name;
    const char* size;
  };
  const Case cases[] = {
      {0, "src/a.c", "   5000"},
      {kCompressionLzw, "src/a.c.Z", "   1200"},
      {kCompressionSparse, "src/a.c.Z", "   1200"},
  };
  for (const Case& c : cases) {
    run_state().compression = c.compression;
    EXPECT_EQ(table_of_contents_name(file), c.name);
    EXPECT_EQ(table_of_contents_name(alternate), c.name);
    // Offset 33 is 14 plus the 10-character owner and 9-character group columns, which is where
    // the 7-wide size column starts.
    EXPECT_EQ(long_columns(file).substr(33, 7), c.size);
  }
}

TEST_F(ListingColumnsTest, NamesAndLinkTexts) {
  FileRecord catalog = record("/var/spool/vor/tmp.b1234", 0100644, 100);
  catalog.flags = kFlagCatalog;
  EXPECT_EQ(table_of_contents_name(catalog), "Archive File List");
  EXPECT_EQ(activity_name(catalog), "Archive File List");

  FileRecord symlink = record("lnk", 0120777);
  symlink.link_name = "target/file";
  FileRecord hard = record("second", 0100644, 50);
  hard.link_name = "first";
  EXPECT_EQ(link_text(symlink), " symbolic link to target/file");
  EXPECT_EQ(link_text(hard), " linked to first");
  EXPECT_EQ(link_text(record("plain", 0100644)), "");
}

TEST_F(ListingColumnsTest, OnlyDevicesFlaggedRawAreRawDeviceArchives) {
  FileRecord raw = record("sdb", 0060660);
  raw.flags = kFlagRawDevice;
  FileRecord raw_char = record("tty", 0020660);
  raw_char.flags = kFlagRawDevice;
  FileRecord regular = record("f", 0100644);
  regular.flags = kFlagRawDevice;
  EXPECT_TRUE(is_raw_device_archive(raw));
  EXPECT_TRUE(is_raw_device_archive(raw_char));
  EXPECT_FALSE(is_raw_device_archive(regular));
  // A device without kFlagRawDevice is not a raw-device archive either.
  EXPECT_FALSE(is_raw_device_archive(record("sdc", 0060660)));
}

}  // namespace
}  // namespace vor
