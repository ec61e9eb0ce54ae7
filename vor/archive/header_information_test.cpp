/*
 * Tests the header-information pass with fixed run values, so every printed line can be compared
 * as text. pass_over sets the info level and runs the pass over in-memory archive bytes. It
 * returns the listing lines and, when asked, the diagnostics. Expected output is assembled from
 * common_lines and first_volume_lines. The cases cover the first and later volumes, a first block
 * that is not a header, test mode, printing once per run, and the catalog shown at level 2 along
 * with its warnings.
 */
#include "vor/archive/header_information.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "vor/format/archive_scan.h"
#include "vor/format/block_format.h"
#include "vor/format/hex_field.h"
#include "vor/archive/listing_test_support.h"
#include "vor/base/global_params.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

class HeaderInformationTest : public ListingTest {
 protected:
  // Real ids 0 make user and group "root", write count 7 makes "writes: 7", and a known media size
  // of 1000 makes the expected msize_blks 1000 and msize 2048000.
  void SetUp() override {
    ListingTest::SetUp();
    run_config.options.real_uid = 0;
    run_config.options.real_gid = 0;
    run_config.state.media_write_count = 7;
    run_state().label = "weekly";
    run_state().media_size = 1000;
    run_state().media_size_known = true;
  }

  // What the header-information pass shows of `bytes`, with the diagnostics.
  std::vector<std::string> pass_over(const std::string& bytes, int info_level,
                                     std::vector<std::string>* diagnostics = nullptr) {
    run_config.options.info_level = info_level;
    run_state().archive_time = 0;
    DiagnosticCapture capture;
    MemorySource source(bytes);
    run_header_information_pass(source);
    // Diagnostics are copied out only when asked for; the listing is returned either way.
    if (diagnostics) *diagnostics = capture.lines();
    return capture.listing();
  }

  // Each uname field is cut to eight characters, so the expected system line matches whatever
  // machine runs the test.
  static std::string system_line() {
    struct utsname names{};
    uname(&names);
    auto cut = [](const char* text) { return std::string(text).substr(0, 8); };
    return "system:\t\t" + cut(names.sysname) + " " + cut(names.nodename) + " " +
           cut(names.release) + " " + cut(names.version) + " " + cut(names.machine);
  }

  static std::vector<std::string> common_lines(int volume) {
    // Only the volume varies, given one-based as it is printed.
    return {"label:\t\tweekly",
            "created:\tSat Jul  4 04:05:20 2020",
            "artime:\t\t1593835520l",
            "archive_id:\t5f0000002345",
            "volume:\t\t" + std::to_string(volume),
            "writes:\t\t7",
            "release:\t15.1",
            "variant:\t1",
            "bufsize:\t20480",
            "msize:\t\t2048000",
            "msize_blks:\t1000"};
  }
  static std::vector<std::string> first_volume_lines() {
    return {"serial_number:\t5f0000002345", "device:\t\t/tmp/archive.vor", "user:\t\troot",
            "group:\t\troot",              system_line(),
            "vor:\t\t" + std::string(read_writer_id()),
            "command_line:\tvor -c -f /tmp/archive.vor ."};
  }
  // Taken from a freshly built header rather than written out, so the expectation follows whatever
  // writer id the builder stamps.
  static std::string read_writer_id() {
    ArchiveBuilder builder;
    builder.add_archive_header();
    return read_text(builder.blocks()[0].data(), kWriterIdField);
  }
  static std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(HeaderInformationTest, EveryLineInOrderForTheFirstVolume) {
  // Expects eleven common lines plus seven first-volume lines; the write count 7 comes from SetUp.
  std::string bytes = archive_of({record("a", 0100644, 3)}, {"abc"});
  EXPECT_EQ(pass_over(bytes, 1), joined(common_lines(1), first_volume_lines()));
  EXPECT_EQ(header_write_count(), 7);
}

TEST_F(HeaderInformationTest, LaterVolumesShowOnlyTheCommonLines) {
  ArchiveBuilder builder;
  builder.add_archive_header();
  char* block = builder.blocks()[0].data();
  // The header is restamped so the printed volume is 3, and any volume but the first drops the
  // seven first-volume lines.
  stamp_block(block, 2);
  EXPECT_EQ(pass_over(builder.bytes(), 1), common_lines(3));
}

TEST_F(HeaderInformationTest, AFirstBlockOfAnotherKindShowsEmptyValues) {
  ArchiveBuilder builder;
  builder.add_file(TestFile{"a", 0100644, "abc", "", 0});
  builder.add_end();
  std::vector<std::string> expected = common_lines(1);
  // Five empty system slots joined by spaces leave four spaces. No diagnostics appear, since a
  // first block of another kind is still shown.
  expected.insert(expected.end(), {"serial_number:\t", "device:\t\t", "user:\t\t", "group:\t\t",
                                   "system:\t\t    ", "vor:\t\t", "command_line:\t"});
  std::vector<std::string> diagnostics;
  EXPECT_EQ(pass_over(builder.bytes(), 1, &diagnostics), expected);
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(HeaderInformationTest, TestModeArchivesShowTheTestTime) {
  run_config.options.quirk['T'] = true;
  std::string bytes = archive_of({});
  std::vector<std::string> lines = pass_over(bytes, 1);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "created:\tVor Test Time");
  EXPECT_EQ(lines[2], "artime:\t\t000000000l");
  EXPECT_EQ(lines[3], "archive_id:\t000000000000");
}

TEST_F(HeaderInformationTest, PrintedOncePerRunWithBannerWhenAsked) {
  ArchiveBuilder builder;
  builder.add_archive_header();
  const char* block = builder.blocks()[0].data();
  DiagnosticCapture capture;
  // Three calls print once: the banners come from the first call, and the last call's false
  // changes nothing.
  print_header_information(block, true);
  print_header_information(block, true);
  print_header_information(block, false);
  std::vector<std::string> expected = joined(common_lines(1), first_volume_lines());
  expected.insert(expected.begin(), "**** archive header info ****");
  expected.push_back("**** end info ****");
  EXPECT_EQ(capture.listing(), expected);
}

TEST_F(HeaderInformationTest, CatalogIsShownWithGivenTwice) {
  // Lines come out as they are, a long one in pieces of 149 bytes; the
  // catalog may sit in its header or in data blocks.
  std::string short_text = "etc\netc/passwd\n" + std::string(200, 'x') + "\nlast";
  std::string long_text = short_text + "\n";
  for (int i = 0; i < 400; ++i) long_text += "etc/file" + std::to_string(i) + "\n";
  // mkdtemp gives an empty directory for the copies, so the rmdir at the end succeeds only when
  // each copy was removed.
  char dir_template[] = "/tmp/vorcatalog.XXXXXX";
  global_params.VORTMPDIR = mkdtemp(dir_template);
  struct Case {
    std::string text;
    std::size_t lines;
  };
  // The short text gives 5 lines: "etc", "etc/passwd", 149 and 51 x's, and "last". The long one
  // adds 400 lines for 405 in all, covering both places a catalog may be stored.
  for (const Case& c : {Case{short_text, 5}, Case{long_text, 405}}) {
    // The catalog record goes first, the only place the pass looks; reset_reading_state clears
    // what the previous case read.
    FileRecord catalog = record("/var/spool/vor/tmp.b1", 0100644, c.text.size());
    catalog.flags = kFlagCatalog;
    reset_reading_state();
    std::vector<std::string> diagnostics;
    std::vector<std::string> lines =
        pass_over(archive_of({catalog, record("etc", 0040755)}, {c.text, ""}), 2, &diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines[0], "etc");
    EXPECT_EQ(lines[1], "etc/passwd");
    EXPECT_EQ(lines[2], std::string(149, 'x'));
    EXPECT_EQ(lines[3], std::string(51, 'x'));
    EXPECT_EQ(lines[4], "last");
    EXPECT_EQ(lines.back(), c.lines == 5 ? "last" : "etc/file399");
  }
  EXPECT_EQ(rmdir(global_params.VORTMPDIR.c_str()), 0) << "the copy is removed";
}

TEST_F(HeaderInformationTest, CatalogWarnings) {
  FileRecord catalog = record("/var/spool/vor/tmp.b1", 0100644, 4);
  catalog.flags = kFlagCatalog;
  std::vector<std::string> diagnostics;
  // An archive whose first file is not the catalog gives W237 alone and no listing.
  EXPECT_TRUE(pass_over(archive_of({record("etc", 0040755)}), 2, &diagnostics).empty());
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("[W237] warning - no archive catalog to display"), std::string::npos);

  reset_reading_state();
  // A temporary directory that does not exist fails the access check with W057, then gives W236.
  // diagnostics holds just those two lines because pass_over replaces its contents.
  global_params.VORTMPDIR = "/nonexistent/vortmp";
  EXPECT_TRUE(pass_over(archive_of({catalog}, {"abc\n"}), 2, &diagnostics).empty());
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_NE(diagnostics[0].find("[W057] \"/nonexistent/vortmp/tmp.b"), std::string::npos) << diagnostics[0];
  EXPECT_NE(diagnostics[0].find("\": can't access for write"), std::string::npos) << diagnostics[0];
  EXPECT_NE(diagnostics[1].find("[W236] warning - can't display archive catalog: /nonexistent/vortmp/tmp.b"),
            std::string::npos) << diagnostics[1];
}

TEST_F(HeaderInformationTest, GivenTwiceWithoutArchiveHeaderShowsTheFirstBlockAndTheCatalogCheck) {
  ArchiveBuilder builder;
  builder.add_file(TestFile{"a", 0100644, "abc", "", 0});
  builder.add_end();
  std::vector<std::string> diagnostics;
  std::vector<std::string> lines = pass_over(builder.bytes(), 2, &diagnostics);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "label:\t\tweekly");
  EXPECT_EQ(lines[11], "serial_number:\t");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("[W237]"), std::string::npos);
}

}  // namespace
}  // namespace vor
