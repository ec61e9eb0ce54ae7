/*
 * These tests list archives built in memory from FileRecords and compare the captured output
 * lines. They cover each verbosity's columns, raw devices and the catalog, the ".Z" suffix,
 * selection by name, and the fact that data blocks are skipped. The fixture clears the selected
 * names before and after each test, so a selection never reaches the next test.
 */
#include "vor/archive/table_of_contents.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "vor/format/block_format.h"
#include "vor/select/file_selection.h"
#include "vor/archive/listing_test_support.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

class TableOfContentsTest : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    reset_selected_names();
  }
  void TearDown() override {
    reset_selected_names();
    ListingTest::TearDown();
  }

  // The listing of an archive of `records`, with the diagnostics in `diagnostics`.
  std::vector<std::string> listing_of(const std::vector<FileRecord>& records,
                                      const std::vector<std::string>& data = {},
                                      std::vector<std::string>* diagnostics = nullptr) {
    // The notes are written into the headers after archive_of has built the bytes, because
    // creation leaves them empty.
    std::string bytes = with_notes(archive_of(records, data), records);
    run_state().archive_time = 0;
    DiagnosticCapture capture;
    MemorySource source(bytes, {700, 2048, 3});
    list_table_of_contents(source);
    if (diagnostics) *diagnostics = capture.lines();
    return capture.listing();
  }

  // Creation writes the note empty; another writer's notes are put into the
  // headers here.
  static std::string with_notes(std::string bytes, const std::vector<FileRecord>& records) {
    // Records with an empty note are skipped, so their headers keep what creation wrote.
    for (const FileRecord& r : records) {
      if (r.note.empty()) continue;
      // Every block is checked, and any file header whose name field equals the record's path gets
      // the note. The block is then stamped again after the change.
      for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
        char* block = bytes.data() + at;
        if (!has_magic(block, kFileHeaderMagic) || read_text(block, kNameField) != r.path) continue;
        write_text(block, kNoteField, r.note);
        stamp_block(block, 0);
      }
    }
    return bytes;
  }

  // The sample covers each listing form with six records. It holds a directory, and a file with
  // uid 54321 and inode 4711, the only inode that is not zero, so it is the only one besides 0
  // shown at verbosity 5. It also holds a symbolic link, a hard link with nlink 2, a block device
  // whose rdev 8,1 appears as "8,  1" in the size column, and a file whose note is flagged to be
  // shown.
  static std::vector<FileRecord> sample() {
    FileRecord dir = record("top", 0040755);
    FileRecord file = record("top/file", 0100644, 5000);
    file.status.uid = 54321;
    file.status.inode = 4711;
    FileRecord link = record("top/link", 0120777);
    link.link_name = "file";
    FileRecord hard = record("top/hard", 0100644, 5000);
    hard.link_name = "top/file";
    hard.status.nlink = 2;
    FileRecord device = record("top/sda1", 0060660);
    device.status.rdev = makedev(8, 1);
    device.status.mtime = kLastYear;
    FileRecord noted = record("top/noted", 0100644, 3);
    noted.flags = kFlagShowNote;
    noted.note = "kept for audit";
    return {dir, file, link, hard, device, noted};
  }
  // There is one data string per sample record, in the same order. Only the regular file and the
  // noted file carry data.
  static std::vector<std::string> sample_data() { return {"", filler(5000), "", "", "", "abc"}; }
};

TEST_F(TableOfContentsTest, LinesAtEachVerbosity) {
  struct Case {
    int verbosity;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, {"top", "top/file", "top/link", "top/hard", "top/sda1", "top/noted"}},
      {1,
       {"drwxr-xr-x   1 root     root           0 Mar  1 10:20 top",
        "-rw-r--r--   1 54321    root        5000 Mar  1 10:20 top/file",
        "lrwxrwxrwx   1 root     root           0 Mar  1 10:20 top/link",
        "-rw-r--r--   2 root     root        5000 Mar  1 10:20 top/hard",
        "brw-rw----   1 root     root       8,  1 Nov 30  2025 top/sda1",
        "-rw-r--r--   1 root     root           3 Mar  1 10:20 top/noted"}},
      {2,
       {"drwxr-xr-x   1 root     root           0 Mar  1 10:20 top",
        "-rw-r--r--   1 54321    root        5000 Mar  1 10:20 top/file",
        "lrwxrwxrwx   1 root     root           0 Mar  1 10:20 top/link symbolic link to file",
        "-rw-r--r--   2 root     root        5000 Mar  1 10:20 top/hard linked to top/file",
        "brw-rw----   1 root     root       8,  1 Nov 30  2025 top/sda1",
        "-rw-r--r--   1 root     root           3 Mar  1 10:20 top/noted (kept for audit)"}},
      {5,
       {"    0 drwxr-xr-x   1 root     root           0 Mar  1 10:20 top",
        " 4711 -rw-r--r--   1 54321    root        5000 Mar  1 10:20 top/file",
        "    0 lrwxrwxrwx   1 root     root           0 Mar  1 10:20 top/link symbolic link to file",
        "    0 -rw-r--r--   2 root     root        5000 Mar  1 10:20 top/hard linked to top/file",
        "    0 brw-rw----   1 root     root       8,  1 Nov 30  2025 top/sda1",
        "    0 -rw-r--r--   1 root     root           3 Mar  1 10:20 top/noted (kept for audit)"}},
  };
  for (const Case& c : cases) {
    run_config.options.verbosity = c.verbosity;
    // The reading state is reset between runs, so each verbosity lists the archive afresh.
    reset_reading_state();
    std::vector<std::string> diagnostics;
    // From verbosity 2 on, the expected listing is wrapped by with_run_information, around the
    // file lines.
    std::vector<std::string> expected = c.verbosity >= 2 ? with_run_information(c.lines) : c.lines;
    EXPECT_EQ(listing_of(sample(), sample_data(), &diagnostics), expected) << c.verbosity;
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
  }
}

// The catalog record is listed as "Archive File List" instead of its path. At verbosity 1 the raw
// device's size column shows 4000, its data length, rather than a device number pair.
TEST_F(TableOfContentsTest, RawDevicesAndTheCatalog) {
  FileRecord raw = record("dev/sdb", 0060660);
  raw.flags = kFlagRawDevice;
  FileRecord catalog = record("/var/spool/vor/tmp.b99", 0100644, 20);
  catalog.flags = kFlagCatalog;
  EXPECT_EQ(listing_of({catalog, raw}, {filler(20), filler(4000)}),
            (std::vector<std::string>{"Archive File List", "dev/sdb raw device archival"}));
  run_config.options.verbosity = 1;
  reset_reading_state();
  EXPECT_EQ(listing_of({raw}, {filler(4000)}),
            (std::vector<std::string>{
                "brw-rw----   1 root     root        4000 Mar  1 10:20 dev/sdb raw device archival"}));
}

// The record is flagged compressed with 2500 bytes of data. Its name gains ".Z" only when the
// listing run's own compression is set, whether LZW or sparse. With compression 0 the plain name
// is listed.
TEST_F(TableOfContentsTest, CompressedMembersListWithZOnlyWhenTheListingRunCompresses) {
  FileRecord file = record("src/main.c", 0100644, 9000);
  file.flags = kFlagCompressed | kFlagCompressionRequested;
  file.compressed_size = 2500;
  for (unsigned compression : {0u, kCompressionLzw, kCompressionSparse}) {
    run_state().compression = compression;
    reset_reading_state();
    std::string expected = compression ? "src/main.c.Z" : "src/main.c";
    EXPECT_EQ(listing_of({file}, {filler(2500)}), std::vector<std::string>{expected});
  }
}

// Of the two names selected, only the one present is listed. The absent one yields exactly one
// warning, which quotes its name.
TEST_F(TableOfContentsTest, OnlyNamedFilesAreListedAndMissingNamesAreReported) {
  add_name_to_selection("top/file");
  add_name_to_selection("top/missing");
  std::vector<std::string> diagnostics;
  EXPECT_EQ(listing_of(sample(), sample_data(), &diagnostics), std::vector<std::string>{"top/file"});
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("\"top/missing\": warning - not found or not selected"),
            std::string::npos);
}

// The archive is listed without with_notes, from a MemorySource built with default arguments. XOR
// with 0x55 always changes the byte, yet the test expects all six lines, no diagnostics and no
// checksum errors.
TEST_F(TableOfContentsTest, DataBlocksAreNotChecked) {
  std::string bytes = archive_of(sample(), sample_data());
  bytes[3 * 2048 + 1000] ^= 0x55;  // a data block of top/file
  run_state().archive_time = 0;
  DiagnosticCapture capture;
  MemorySource source(bytes);
  list_table_of_contents(source);
  EXPECT_EQ(capture.listing().size(), 6u);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(run_stats.checksum_errors, 0);
}

}  // namespace
}  // namespace vor
