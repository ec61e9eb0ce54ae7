/*
 * Tests the inspection pass over in-memory archives. inspect runs the pass in mode 'i' and returns
 * the listing and the diagnostics. The sample archive holds a directory, regular files, a symbolic
 * link and a raw device with data. Tests damage, swap or select particular blocks and check which
 * file each warning names, how the counters move, and when the countdown and the header lines
 * appear.
 */
#include "vor/archive/inspection.h"

#include <gtest/gtest.h>

#include <string>

#include "vor/format/block_format.h"
#include "vor/select/file_selection.h"
#include "vor/archive/header_information.h"
#include "vor/archive/listing_test_support.h"
#include "vor/device/device_entry.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

class InspectionTest : public ListingTest {
 protected:
  struct Outcome {
    std::vector<std::string> listing;
    std::vector<std::string> diagnostics;
  };
  Outcome inspect(const std::string& bytes) {
    run_state().current_mode = 'i';
    run_state().archive_time = 0;
    DiagnosticCapture capture;
    MemorySource source(bytes, {5000, 1, 2047});
    inspect_archive(source);
    return {capture.listing(), capture.lines()};
  }
  // Entries of sample and sample_data pair up by index. The raw device carries 3000 bytes of data
  // even though its record gives no size.
  static std::vector<FileRecord> sample() {
    FileRecord link = record("top/link", 0120777);
    link.link_name = "big";
    FileRecord raw = record("top/sdb", 0060660);
    raw.flags = kFlagRawDevice;
    return {record("top", 0040755), record("top/small", 0100644, 10),
            record("top/big", 0100644, 5000), link, raw, record("top/after", 0100644, 4000)};
  }
  static std::vector<std::string> sample_data() {
    return {"", filler(10), filler(5000), "", filler(3000), filler(4000)};
  }
  // Block address of the first data block of top/big: header 0, top 1,
  // small 2, big 3.
  static constexpr std::size_t kBigFirstData = 4;
  // Continuing the count: big's data fills blocks 4 to 6, the link is 7 and top/sdb's header is 8,
  // so its first data block is 9.
  static constexpr std::size_t kRawFirstData = 9;
};

TEST_F(InspectionTest, GoodArchiveIsReadWithoutWarningsAndEveryFileCounted) {
  run_config.options.verbosity = 2;
  Outcome outcome = inspect(archive_of(sample(), sample_data()));
  // Sizes count 2k per block: big is its header plus three data blocks (8k). The running total
  // starts at 4k because the archive header comes before "top".
  EXPECT_EQ(outcome.listing, with_run_information({
                                 "i   2k of   4k [1] top",
                                 "i   2k of   6k [1] top/small",
                                 "i   8k of  14k [1] top/big",
                                 "i   2k of  16k [1] top/link symbolic link to big",
                                 "i   6k of  22k [1] top/sdb raw-device archive",
                                 "i   8k of  30k [1] top/after",
                             }));
  EXPECT_TRUE(outcome.diagnostics.empty());
  EXPECT_EQ(run_stats.files_read_regular + run_stats.files_read_other, 6);
  EXPECT_EQ(run_stats.checksum_errors, 0);
  EXPECT_EQ(run_stats.warning_count, 0);
}

TEST_F(InspectionTest, DamagedDataBlocksNameTheirFile) {
  struct Case {
    std::size_t block;
    const char* message;
  };
  const Case cases[] = {
      {kBigFirstData + 1, "\"top/big\": warning - 1 block checksum errors"},
      {kRawFirstData, "\"top/sdb\": warning - 1 block checksum errors"},
  };
  // Damages byte 700 of big's second data block and of sdb's first. Each case reruns SetUp so the
  // counters start from zero, and exactly one checksum error and one warning are expected.
  for (const Case& c : cases) {
    SetUp();
    std::string bytes = archive_of(sample(), sample_data());
    bytes[c.block * kBlockSize + 700] ^= 0x21;
    Outcome outcome = inspect(bytes);
    ASSERT_EQ(outcome.diagnostics.size(), 1u) << c.message;
    EXPECT_NE(outcome.diagnostics[0].find(std::string("[W033] ") + c.message), std::string::npos)
        << outcome.diagnostics[0];
    EXPECT_EQ(run_stats.checksum_errors, 1);
    EXPECT_EQ(run_stats.warning_count, 1);
  }
}

TEST_F(InspectionTest, BlocksOutOfSequenceAreReported) {
  std::string bytes = archive_of(sample(), sample_data());
  // Exchange the first two data blocks of top/big.
  std::string first = bytes.substr(kBigFirstData * kBlockSize, kBlockSize);
  bytes.replace(kBigFirstData * kBlockSize, kBlockSize, bytes, (kBigFirstData + 1) * kBlockSize, kBlockSize);
  bytes.replace((kBigFirstData + 1) * kBlockSize, kBlockSize, first);
  Outcome outcome = inspect(bytes);
  ASSERT_EQ(outcome.diagnostics.size(), 1u);
  EXPECT_NE(outcome.diagnostics[0].find("\"top/big\": warning - block sequence error"), std::string::npos);
}

TEST_F(InspectionTest, WhichFilesHaveTheirDataRead) {
  FileRecord small = record("s", 0100644, 10);
  small.flags = kFlagDataInHeader;
  FileRecord hard = record("h", 0100644, 5000);
  hard.link_name = "x";
  FileRecord raw = record("r", 0060660);
  raw.flags = kFlagRawDevice;
  // Only a plain regular file and a raw device have their data read. Data in the header, a link
  // name, a directory and a character device all skip it.
  EXPECT_TRUE(inspection_reads_data(record("f", 0100644, 5000)));
  EXPECT_TRUE(inspection_reads_data(raw));
  EXPECT_FALSE(inspection_reads_data(small));
  EXPECT_FALSE(inspection_reads_data(hard));
  EXPECT_FALSE(inspection_reads_data(record("d", 0040755)));
  EXPECT_FALSE(inspection_reads_data(record("c", 0020600)));
}

TEST_F(InspectionTest, ProgressCountsDownTheBytesOfLargeFiles) {
  run_config.options.progress = true;
  std::string big = filler(600000);
  Outcome outcome = inspect(archive_of({record("big", 0100644, 600000), record("small", 0100644, 500000)},
                                       {big, filler(500000)}));
  std::string all;
  for (const std::string& line : outcome.listing) all += line + "\n";
  const std::string back12(12, '\b'), back30(30, '\b');
  // The first block takes the count from 600000 to 598208, which is 1792 bytes; each update backs
  // over the 12-wide number.
  EXPECT_EQ(all.find("Bytes Remaining =       600000" + back12 + "      598208"), 0u) << all.substr(0, 60);
  // At the end, 30 backspaces, 30 spaces and 30 more backspaces erase the countdown line.
  EXPECT_NE(all.find(back12 + "           0" + back30 + std::string(30, ' ') + back30), std::string::npos);
  // The 500000-byte file is not above the threshold, so no second countdown appears.
  EXPECT_EQ(all.find("Bytes Remaining", 10), std::string::npos) << "500000 bytes show no count";
}

TEST_F(InspectionTest, HeaderInformationAtVerbosityThreeIsPrintedOnce) {
  run_config.options.verbosity = 3;
  std::string bytes = archive_of({record("a", 0100644, 3)}, {"abc"});
  Outcome first = inspect(bytes);
  ASSERT_GE(first.listing.size(), 3u);
  EXPECT_EQ(first.listing.front(), "**** archive header info ****");
  // Verbosity 3 puts the bannered header lines first; the end banner sits three lines before the
  // file's line.
  EXPECT_EQ(first.listing[first.listing.size() - 4], "**** end info ****");
  EXPECT_EQ(first.listing.back(), "i   2k of   4k [1] a");
  // A second volume (or a second pass) read in the same run prints nothing again.
  Outcome second = inspect(bytes);
  EXPECT_EQ(second.listing, with_run_information({"i   2k of   4k [1] a"}));
}

TEST_F(InspectionTest, AfterCreationEveryFileIsReadWhateverTheNames) {
  add_name_to_selection("top/small");
  run_config.options.verbosity = 1;
  std::string bytes = archive_of(sample(), sample_data());
  // With verbosity 1 and one name selected, the normal pass lists only that file; with create set,
  // all six files are read.
  EXPECT_EQ(inspect(bytes).listing, std::vector<std::string>{"top/small"});
  reset_reading_state();
  run_config.options.create = true;
  Outcome outcome = inspect(bytes);
  EXPECT_EQ(outcome.listing.size(), sample().size());
  EXPECT_TRUE(outcome.diagnostics.empty());
  reset_selected_names();
}

TEST_F(InspectionTest, NorewindDeviceCannotBeInspectedAfterCreation) {
  // device_entry is shared with the other tests, so its flags are set for each case and cleared
  // afterwards.
  device_entry.flags = 0;
  EXPECT_TRUE(device_can_be_inspected_after_creation());
  device_entry.flags = kDeviceNoRewind;
  EXPECT_EXIT(device_can_be_inspected_after_creation(), ::testing::ExitedWithCode(2),
              "unable to inspect \"norewind\" device");
  device_entry.flags = 0;
}

}  // namespace
}  // namespace vor
