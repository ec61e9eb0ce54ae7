/*
 * Tests of the run statistics functions, each with a fresh ReportCapture that resets the counters
 * and run state and captures the listing, so print_summary's lines can be compared one by one.
 */
#include "vor/base/run_stats.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

class RunStatsTest : public ::testing::Test {
 protected:
  // Constructed before each test; the tests rely on it for counters starting at zero.
  ReportCapture capture_;
};

TEST_F(RunStatsTest, CountFileSortsRegularFromOtherTypes) {
  struct Case {
    mode_t mode;
    bool read;
  };
  // Read: one regular plus a directory, a symlink and a block device gives 1 and 3; written: two
  // regular plus a character device and a FIFO gives 2 and 2.
  const Case cases[] = {{S_IFREG | 0644, true}, {S_IFDIR | 0755, true},  {S_IFLNK | 0777, true},
                        {S_IFREG | 0600, false}, {S_IFREG | 0600, false}, {S_IFCHR | 0600, false},
                        {S_IFIFO | 0600, false}, {S_IFBLK | 0600, true}};
  for (const Case& c : cases) EXPECT_EQ(count_file(c.mode, c.read), c.mode & S_IFMT);
  EXPECT_EQ(run_stats.files_read_regular, 1);
  EXPECT_EQ(run_stats.files_read_other, 3);
  EXPECT_EQ(run_stats.files_written_regular, 2);
  EXPECT_EQ(run_stats.files_written_other, 2);
}

TEST_F(RunStatsTest, CompressionPercentOfSmallAndLargeFiles) {
  struct Case {
    unsigned long size, compressed;
    int percent;
  };
  // The 4000000000-byte case needs a 64-bit product (4e11) before the division.
  const Case cases[] = {
      {1000, 250, 75},          {1000, 1000, 0},   {1000, 1200, -20}, {0, 0, 0}, {0, 10, 0},
      {3, 2, 34},  // 100 - 200/3 = 100 - 66
      // Above 21474836 compressed bytes the figure is still exact.
      {100000000, 50000000, 50}, {40000000, 30000000, 25}, {4000000000ul, 4000000000ul, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compression_percent(c.size, c.compressed), c.percent) << c.size << "/" << c.compressed;
}

TEST_F(RunStatsTest, ZeroPercentLeavesTheMinimumUnset) {
  note_compression(1000, 1000);  // did not shrink: 0
  EXPECT_EQ(run_stats.min_compression, 0);
  note_compression(1000, 400);  // 60 sets the minimum afresh
  EXPECT_EQ(run_stats.min_compression, 60);
  note_compression(1000, 200);  // 80 is larger: the minimum stays
  EXPECT_EQ(run_stats.min_compression, 60);
  note_compression(1000, 700);  // 30 is smaller
  EXPECT_EQ(run_stats.min_compression, 30);
  EXPECT_EQ(run_stats.max_compression, 80);
  // Totals add every call, the one that did not shrink included: 1000+400+200+700 = 2300.
  EXPECT_EQ(run_stats.total_uncompressed, 4000u);
  EXPECT_EQ(run_stats.total_compressed, 2300u);
}

TEST_F(RunStatsTest, SummaryWithoutCompressionHasHeadingAndElevenLines) {
  run_config.options.invocation_name = "vor";
  run_stats.warning_count = 2;
  run_stats.error_count = 1;
  run_stats.blocks_written = 10;
  run_stats.blocks_read = 3;
  run_stats.files_written_regular = 4;
  run_stats.files_written_other = 1;
  run_stats.files_read_regular = 2;
  run_stats.read_soft_errors = 5;
  run_stats.write_hard_errors = 6;
  run_stats.checksum_errors = 7;
  print_summary();
  std::vector<std::string> lines = capture_.listing();
  // Three heading lines, the Started, Completed and Archive id lines, and the eight below; no
  // compression or difference lines, because neither compression nor comparison is set.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "**** vor: execution summary ****");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3].rfind("Started:\t\t", 0), 0u);
  EXPECT_EQ(lines[4].rfind("Completed:\t\t", 0), 0u);
  EXPECT_EQ(lines[5], "Archive id:\t\t" + run_state().archive_id);
  const std::vector<std::string> rest = {
      "Messages:\t\t2 warnings,  1 errors",
      "Archive I/O:\t\t10 blocks (20Kb) written",
      "Archive I/O:\t\t3 blocks (6Kb) read",
      "Files written:\t\t5 files (4 regular, 1 other)",
      "Files read:\t\t2 files (2 regular, 0 other)",
      "Write errors:\t\t0 soft,  6 hard",
      "Read errors:\t\t5 soft,  0 hard",
      "Checksum errors:\t7",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), rest);
}

TEST_F(RunStatsTest, SummaryShowsCompressionAndDifferencesWhenTheRunHadThem) {
  run_state().compression = kCompressionLzw;
  run_config.options.diff_level = 1;
  run_stats.difference_count = 3;
  run_stats.max_compressed_size = 4096;
  run_stats.compression_overflows = 1;
  note_compression(1000, 1000);
  note_compression(1000, 500);
  print_summary();
  std::vector<std::string> lines = capture_.listing();
  // The 14 lines of the plain summary, five compression lines and the difference count. The
  // average is 100 - 1500*100/2000 = 25; the 0 of the first file left the minimum open, so it and
  // the maximum are 50.
  ASSERT_EQ(lines.size(), 20u);
  const std::vector<std::string> tail = {
      "Min Compression:\t50%",     "Avg Compression:\t25%",          "Max Compression:\t50%",
      "Max Compressed Size:\t4096 bytes", "Compression Overflows:\t1", "Difference count:\t3",
  };
  EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()), tail);
}

TEST_F(RunStatsTest, AverageOfDataThatGrewIsNegative) {
  run_state().compression = kCompressionLzw;
  note_compression(1000, 1200);
  print_summary();
  std::vector<std::string> lines = capture_.listing();
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[14], "Min Compression:\t-20%");
  EXPECT_EQ(lines[15], "Avg Compression:\t-20%");
}

TEST_F(RunStatsTest, AverageOfLargeTotalsIsScaledDownOnce) {
  run_state().compression = kCompressionSparse;
  run_stats.total_uncompressed = 4000000000ul;
  run_stats.total_compressed = 1000000000ul;
  print_summary();
  // The compressed total is above 16777216, so print_summary shifted both stored totals by 8 in
  // place.
  EXPECT_EQ(run_stats.total_uncompressed, 4000000000ul >> 8);
  EXPECT_EQ(run_stats.total_compressed, 1000000000ul >> 8);
  std::vector<std::string> lines = capture_.listing();
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[15], "Avg Compression:\t75%");
}

}  // namespace
}  // namespace vor
