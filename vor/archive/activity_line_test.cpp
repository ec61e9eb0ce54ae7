/*
 * Checks the activity line's blocks, columns and text against exact expected strings for each
 * verbosity, mode letter, compression case and kind of file, and checks that the line reaches the
 * execution log. The fixture sets the mode letter, captures what write_activity_line prints, and
 * hands it back as lines.
 */
#include "vor/archive/activity_line.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "vor/format/block_format.h"
#include "vor/archive/listing_test_support.h"
#include "vor/base/messages.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

class ActivityLineTest : public ListingTest {
 protected:
  std::vector<std::string> lines_for(const FileRecord& file, long blocks_before, char mode = 'i') {
    run_state().current_mode = mode;
    DiagnosticCapture capture;
    write_activity_line(file, blocks_before);
    return capture.listing();
  }
  std::string line_for(const FileRecord& file, long blocks_before, char mode = 'i') {
    std::vector<std::string> lines = lines_for(file, blocks_before, mode);
    // Any count other than exactly one line becomes "(N lines)", so a failure shows how many lines
    // came out.
    return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " lines)";
  }
  // stored_size equals the size, so block counts follow the size directly; inode 321 appears in
  // the verbosity 5 column.
  static FileRecord regular(off_t size) {
    FileRecord file = record("dir/file", 0100644, size);
    file.stored_size = static_cast<unsigned long>(size);
    file.status.inode = 321;
    return file;
  }
};

TEST_F(ActivityLineTest, BlocksAFileTakesInTheArchive) {
  FileRecord small = regular(100);
  small.flags = kFlagDataInHeader;
  FileRecord hard = regular(5000);
  hard.link_name = "dir/other";
  FileRecord raw = record("sdb", 0060660);
  raw.flags = kFlagRawDevice;
  raw.stored_size = 1793;
  struct Case {
    FileRecord file;
    long blocks;
  };
  // 1792 bytes fit one data block and 1793 need two. A raw device with 1793 bytes takes 3 blocks,
  // and a device without the raw flag takes 1.
  const Case cases[] = {
      {regular(0), 1},    {regular(1), 2},  {regular(1792), 2}, {regular(1793), 3},
      {small, 1},         {hard, 1},        {raw, 3},           {record("d", 0040755), 1},
      {record("sdc", 0060660), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(archive_blocks_of(c.file), c.blocks) << c.file.path;
}

TEST_F(ActivityLineTest, LineAtEachVerbosity) {
  FileRecord file = regular(5000);
  struct Case {
    int verbosity;
    const char* line;
  };
  // For regular(5000) after 5 blocks: 4 blocks give 8k, 5+4 = 9 blocks give 18k, and volume 0
  // shows as [1]. Verbosity 3 prints the same line as 2.
  const Case cases[] = {
      {1, "dir/file"},
      {2, "i   8k of  18k [1] dir/file"},
      {3, "i   8k of  18k [1] dir/file"},
      {4, "i   8k of  18k [1] -rw-r--r--   1 root     root        5000 Mar  1 10:20  dir/file"},
      {5, "i   8k of  18k [1] -rw-r--r--   1 root     root        5000 Mar  1 10:20    321 dir/file"},
  };
  for (const Case& c : cases) {
    run_config.options.verbosity = c.verbosity;
    EXPECT_EQ(line_for(file, 5), c.line) << c.verbosity;
  }
  // Verbosity 0 writes no line at all.
  run_config.options.verbosity = 0;
  EXPECT_TRUE(lines_for(file, 5).empty());
}

TEST_F(ActivityLineTest, CreationCountsTheEndBlockAndUsesItsLetter) {
  run_config.options.verbosity = 2;
  // The same file gives 20k under 'c' because of the end block, and 18k under 'x'.
  EXPECT_EQ(line_for(regular(5000), 5, 'c'), "c   8k of  20k [1] dir/file");
  EXPECT_EQ(line_for(regular(5000), 5, 'x'), "x   8k of  18k [1] dir/file");
}

TEST_F(ActivityLineTest, SmallFilesShowCapitalKAtVerbosityFive) {
  FileRecord small = regular(100);
  small.flags = kFlagDataInHeader;
  run_config.options.verbosity = 2;
  // A file held in its header is 1 block (2k), so 1+1 blocks give 4k.
  EXPECT_EQ(line_for(small, 1), "i   2k of   4k [1] dir/file");
  run_config.options.verbosity = 5;
  // Only the first 18 characters are compared, because verbosity 5 also appends the long columns
  // and the inode.
  EXPECT_EQ(line_for(small, 1).substr(0, 18), "i   2K of   4k [1]");
}

TEST_F(ActivityLineTest, CompressionPercentage) {
  struct Case {
    off_t size;
    unsigned long compressed;
    unsigned long flags;
    const char* start;
  };
  // For example, 10000 bytes stored as 2500 show 75%. Without the requested flag there is no
  // percentage, and 2500 bytes take 2 data blocks plus the header, shown as 6k.
  const Case cases[] = {
      {10000, 2500, kFlagCompressed | kFlagCompressionRequested, "i (75%)"},
      {10000, 9990, kFlagCompressed | kFlagCompressionRequested, "i ( 1%)"},
      // Asked for, but stored as it was: nothing saved.
      {10000, 0, kFlagCompressionRequested, "i ( 0%)"},
      {0, 0, kFlagCompressed | kFlagCompressionRequested, "i ( 0%)"},
      // Large files get their exact figure too.
      {100000000, 50000000, kFlagCompressed | kFlagCompressionRequested, "i (50%)"},
      // Not asked for in the run that wrote it: no percentage.
      {10000, 2500, kFlagCompressed, "i   6k"},
  };
  run_config.options.verbosity = 2;
  for (const Case& c : cases) {
    FileRecord file = regular(c.size);
    file.flags = c.flags;
    file.compressed_size = c.compressed;
    // When no compressed size is given, stored_size stays at the full size, as for a file stored
    // as it was.
    if (c.compressed) file.stored_size = c.compressed;
    EXPECT_EQ(line_for(file, 1).substr(0, std::string(c.start).size()), c.start) << c.size;
  }
}

TEST_F(ActivityLineTest, CompressedFilesAreNotedForTheSummary) {
  FileRecord file = regular(10000);
  file.flags = kFlagCompressed | kFlagCompressionRequested;
  file.compressed_size = file.stored_size = 4000;
  run_config.options.verbosity = 0;
  lines_for(file, 1);
  EXPECT_EQ(run_stats.total_uncompressed, 10000u);
  EXPECT_EQ(run_stats.total_compressed, 4000u);
  // 10000 bytes stored as 4000 is a 60 percent saving.
  EXPECT_EQ(run_stats.max_compression, 60);
  // An uncompressed file leaves the totals unchanged.
  lines_for(regular(500), 1);
  EXPECT_EQ(run_stats.total_uncompressed, 10000u);
}

TEST_F(ActivityLineTest, TrailingTexts) {
  FileRecord symlink = record("lnk", 0120777);
  symlink.link_name = "target";
  FileRecord hard = regular(10);
  hard.link_name = "first";
  FileRecord raw = record("sdb", 0060660);
  raw.flags = kFlagRawDevice;
  raw.stored_size = 2000;
  FileRecord sparse = regular(100000);
  sparse.status.fs_marks = 0x41;
  sparse.flags = kFlagCompressed | kFlagCompressionRequested;
  sparse.compressed_size = sparse.stored_size = 1000;
  FileRecord sparse_uncompressed = regular(100000);
  sparse_uncompressed.status.fs_marks = 0x41;
  FileRecord catalog = regular(20);
  catalog.flags = kFlagCatalog;
  struct Case {
    FileRecord file;
    const char* line;
  };
  // Examples: 2000 raw bytes take 2 data blocks + 1 = 6k. The uncompressed sparse file takes
  // ceil(100000/1792) = 56 data blocks + 1 = 57 blocks (114k), ending at 58 (116k). The catalog
  // file shows as "Archive File List".
  const Case cases[] = {
      {symlink, "i   2k of   4k [1] lnk symbolic link to target"},
      {hard, "i   2k of   4k [1] dir/file linked to first"},
      {raw, "i   6k of   8k [1] sdb raw-device archive"},
      {sparse, "i (99%)   4k of   6k [1] dir/file sparse file"},
      {sparse_uncompressed, "i 114k of 116k [1] dir/file"},
      {catalog, "i   4k of   6k [1] Archive File List"},
  };
  run_config.options.verbosity = 2;
  for (const Case& c : cases) EXPECT_EQ(line_for(c.file, 1), c.line) << c.file.path;
  run_config.options.verbosity = 1;
  EXPECT_EQ(line_for(catalog, 1), "Archive File List");
  EXPECT_EQ(line_for(symlink, 1), "lnk");
}

TEST_F(ActivityLineTest, TheLineAlsoGoesToTheExecutionLog) {
  char dir_template[] = "/tmp/voractivity.XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string log = dir + "/execlog";
  // The execution log goes to the path in VOREXECLOG once enable_execution_log has run with a
  // verbose option.
  setenv("VOREXECLOG", log.c_str(), 1);
  char arg0[] = "vor", arg1[] = "-iv";
  char* argv[] = {arg0, arg1, nullptr};
  enable_execution_log(2, argv);
  run_config.options.verbosity = 2;
  EXPECT_EQ(line_for(regular(5000), 5), "i   8k of  18k [1] dir/file");
  std::string logged = read_all(log);
  unsetenv("VOREXECLOG");
  char* no_args[] = {arg0, nullptr};
  // The log is read before VOREXECLOG is unset and enable_execution_log runs again without
  // options, and before the directory is removed.
  enable_execution_log(1, no_args);
  unlink(log.c_str());
  rmdir(dir.c_str());
  // The trailing newline checks that the line was logged as a whole line.
  EXPECT_NE(logged.find("i   8k of  18k [1] dir/file\n"), std::string::npos) << logged;
}

}  // namespace
}  // namespace vor
