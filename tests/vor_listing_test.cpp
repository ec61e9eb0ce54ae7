// End-to-end tests of listing and inspection: vor -t, -tv, -g, -gg, -i and
// the "writecnt" invocation on archives of a known content, as a user or a
// script runs them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive_files.h"
#include "vor_test.h"

namespace {

using testsupport::ComposedFile;
using testsupport::RunRequest;
using testsupport::RunResult;

// File flags of the archive format.
constexpr unsigned long kCompressed = 0x008, kCompressionAsked = 0x010, kCatalog = 0x400;

// 2026-03-01 10:20 UTC and 2025-11-30 08:00 UTC; the runs start in 2026 or
// later, so the first shows its time of day and the second its year.
constexpr time_t kThisYear = 1772360400;
// Listings compare these two times against the columns "Mar  1 10:20" and "Nov 30  2025", so both
// must stay as given for the expected text to match.
constexpr time_t kLastYear = 1764489600;

// Fixture for runs that read composed archives; every run goes through request(), so VORTMPDIR
// always points at the test's own folder and any temporary copy a run makes lands there.
class VorListingTest : public testsupport::VorTest {
 protected:
  // An empty argv0 keeps the program's default name; a nonempty one, such as "writecnt", is the
  // name the run is started under, which the writecnt tests below rely on to pick the
  // header-information pass.
  RunRequest request(std::vector<std::string> args, const std::string& argv0 = "") {
    RunRequest r = vor_request(std::move(args), {{"VORTMPDIR", dir_.path()}});
    if (!argv0.empty()) r.argv0 = argv0;
    return r;
  }
  // Runs under the default name with the arguments as given and returns the captured exit code,
  // output streams and log lines.
  RunResult run(std::vector<std::string> args) { return testsupport::run_program(request(std::move(args))); }

  // A small tree: a directory, a file of this year owned by an unknown
  // user, a set-user-id file of last year, a symbolic link, a disk device
  // and a compressed file.
  static std::vector<ComposedFile> tree() {
    // The expected listings tie to these fields: the 54321 of top/data shows as its owner column
    // since no user has that number, the 8 and 1 of top/sda1 show as "8,  1", and top/text holds
    // 700 bytes of data but lists as 9000 unless the listing run compresses.
    return {
        {"top", 0040755, "", "", 0, 0, kThisYear},
        {"top/data", 0100644, std::string(5000, 'd'), "", 54321, 0, kThisYear},
        {"top/tool", 0104744, "#!/bin/sh\n", "", 0, 0, kLastYear},
        {"top/link", 0120777, "", "data", 0, 0, kThisYear},
        {"top/sda1", 0060660, "", "", 0, 0, kThisYear, 0, 0, 8, 1},
        {"top/text", 0100644, std::string(700, 'z'), "", 0, 0, kThisYear,
         kCompressed | kCompressionAsked, 9000},
    };
  }
};

// At verbosity zero the table of contents is one name per line in archive order, and the run
// writes nothing to standard error.
TEST_F(VorListingTest, NamesAtVerbosityZero) {
  testsupport::write_archive(archive(), tree());
  RunResult r = run({"-t", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "top\ntop/data\ntop/tool\ntop/link\ntop/sda1\ntop/text\n");
}

TEST_F(VorListingTest, ColumnsAtVerbosityOneAndTwo) {
  testsupport::write_archive(archive(), tree());
  struct Case {
    std::string flags;
    std::string out;
  };
  // -tvv adds the target of a symbolic link; -tvZ shows top/text with its 700 stored bytes and a
  // .Z suffix, where the other two cases show 9000 and no suffix.
  const Case cases[] = {
      {"-tv",
       "drwxr-xr-x   1 root     root           0 Mar  1 10:20 top\n"
       "-rw-r--r--   1 54321    root        5000 Mar  1 10:20 top/data\n"
       "-rwsr--r--   1 root     root          10 Nov 30  2025 top/tool\n"
       "lrwxrwxrwx   1 root     root           0 Mar  1 10:20 top/link\n"
       "brw-rw----   1 root     root       8,  1 Mar  1 10:20 top/sda1\n"
       "-rw-r--r--   1 root     root        9000 Mar  1 10:20 top/text\n"},
      {"-tvv",
       "drwxr-xr-x   1 root     root           0 Mar  1 10:20 top\n"
       "-rw-r--r--   1 54321    root        5000 Mar  1 10:20 top/data\n"
       "-rwsr--r--   1 root     root          10 Nov 30  2025 top/tool\n"
       "lrwxrwxrwx   1 root     root           0 Mar  1 10:20 top/link symbolic link to data\n"
       "brw-rw----   1 root     root       8,  1 Mar  1 10:20 top/sda1\n"
       "-rw-r--r--   1 root     root        9000 Mar  1 10:20 top/text\n"},
      {"-tvZ",
       "drwxr-xr-x   1 root     root           0 Mar  1 10:20 top\n"
       "-rw-r--r--   1 54321    root        5000 Mar  1 10:20 top/data\n"
       "-rwsr--r--   1 root     root          10 Nov 30  2025 top/tool\n"
       "lrwxrwxrwx   1 root     root           0 Mar  1 10:20 top/link\n"
       "brw-rw----   1 root     root       8,  1 Mar  1 10:20 top/sda1\n"
       "-rw-r--r--   1 root     root         700 Mar  1 10:20 top/text.Z\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run({c.flags, "-f", archive()});
    EXPECT_EQ(r.exit_code, 0) << c.flags << r.err;
    // The output is passed through without_run_information before comparing, so the expected text
    // holds only the listing lines.
    EXPECT_EQ(without_run_information(r.out), c.out) << c.flags;
  }
}

// The .Z suffix follows the listing run's options, not only the flags stored in the archive: the
// same member gets it under -tZ and -tS 1m and not under plain -t.
TEST_F(VorListingTest, CompressedMembersGetZOnlyWhenTheListingRunCompresses) {
  testsupport::write_archive(archive(), tree());
  struct Case {
    std::vector<std::string> args;
    bool suffix;
  };
  const Case cases[] = {
      {{"-t", "-f", archive()}, false},
      {{"-tZ", "-f", archive()}, true},
      {{"-tS", "1m", "-f", archive()}, true},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << r.err;
    // This check follows the case; the next one holds for all three, so the member is listed
    // whether or not it carries the suffix.
    EXPECT_EQ(r.out.find("top/text.Z\n") != std::string::npos, c.suffix) << c.args[0];
    EXPECT_NE(r.out.find("top/text"), std::string::npos);
  }
}

// A selection lists only the names that match, in archive order; a name that matches nothing is
// warned and raises the exit code to 1 while the listing still completes.
TEST_F(VorListingTest, NamedFilesOnlyAndMissingNamesWarned) {
  testsupport::write_archive(archive(), tree());
  RunResult r = run({"-t", "-f", archive(), "top/link", "top/nothing"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "top/link\n");
  EXPECT_EQ(r.err, "vor: [W068] \"top/nothing\": warning - not found or not selected\n");
}

TEST_F(VorListingTest, ConfirmationListsOnlyTheFilesAnsweredYes) {
  testsupport::write_archive(archive(), tree());
  // Replies are taken in order: y lists top, n skips top/data, Y lists top/tool, the empty line
  // skips top/link, and g lists top/sda1 and then top/text with no query.
  testsupport::write_file(dir_.file("replies"), "y\nn\nY\n\ng\n");
  testsupport::write_file(dir_.file("queries"), "");
  RunResult r = run({"-I", "q," + dir_.file("queries"), "-I", "r," + dir_.file("replies"), "-tw", "-f",
                     archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "g" goes ahead with this file and every later one without asking.
  EXPECT_EQ(r.out, "top\ntop/tool\ntop/sda1\ntop/text\n");
  // Five prompts and none for top/text; each prompt ends with a space and no newline, so they run
  // together in the file.
  EXPECT_EQ(testsupport::read_file(dir_.file("queries")).value_or(""),
            "t top: please confirm [y/n/g] t top/data: please confirm [y/n/g] "
            "t top/tool: please confirm [y/n/g] t top/link: please confirm [y/n/g] "
            "t top/sda1: please confirm [y/n/g] ");
}

// The table maps the prefix top to /restored/top while the selection names the archive's own
// top/data, so the name is matched before translation and shown after it.
TEST_F(VorListingTest, ListingShowsTranslatedNames) {
  testsupport::write_archive(archive(), tree());
  testsupport::write_file(dir_.file("translate"), "top /restored/top\n");
  RunResult r = run({"-t", "-T", dir_.file("translate"), "-f", archive(), "top/data"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("/restored/top/data\n"), std::string::npos) << r.out;
}

// At -iv the inspection prints the same names as the plain -t listing and reports nothing; the
// checks below switch to -ivv.
TEST_F(VorListingTest, InspectionOfAGoodArchive) {
  testsupport::write_archive(archive(), tree());
  RunResult r = run({"-iv", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "top\ntop/data\ntop/tool\ntop/link\ntop/sda1\ntop/text\n");
  r = run({"-ivv", "-f", archive()});
  EXPECT_EQ(r.out,
            "buffer size = 20k bytes\n"
            "media size = <unknown>\n"
            "i   2k of   4k [1] top\n"
            "i   8k of  12k [1] top/data\n"
            "i   2k of  14k [1] top/tool\n"
            "i   2k of  16k [1] top/link symbolic link to data\n"
            "i   2k of  18k [1] top/sda1\n"
            "i (93%)   2k of  20k [1] top/text\n");
  // The run information, the activity lines and the volume report also go
  // to the execution log.
  ASSERT_EQ(r.log_lines.size(), 10u);
  EXPECT_NE(r.log_lines[1].find("|[L167] device = " + archive() + ", buffer = 20K bytes, media size = <unknown>, "
                                "archive id = "),
            std::string::npos)
      << r.log_lines[1];
  // The six activity lines take indexes 2 to 7, one per file in archive order, which puts the
  // volume report at index 8.
  EXPECT_NE(r.log_lines[2].find("|i   2k of   4k [1] top"), std::string::npos) << r.log_lines[2];
  // The elapsed time is matched only up to its first seconds digit, so any run shorter than ten
  // seconds passes.
  EXPECT_NE(r.log_lines[8].find("|[L182] read 20 blocks (40 KBytes) on volume [1], 0:00:0"), std::string::npos)
      << r.log_lines[8];
}

// Both modes lack owner execute, yet the expected columns show a lowercase s there; 0106754 also
// has set-group-id with group execute, shown as s in the group column.
TEST_F(VorListingTest, SetUserIdWithoutOwnerExecuteShowsS) {
  testsupport::write_archive(archive(), {{"setid", 0104644, "x", "", 0, 0, kThisYear},
                                         {"both", 0106754, "y", "", 0, 0, kThisYear}});
  RunResult r = run({"-tv", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "-rwsr--r--   1 root     root           1 Mar  1 10:20 setid\n"
            "-rwsr-sr--   1 root     root           1 Mar  1 10:20 both\n");
}

// The activity line of the inspection at each verbosity, on the listing
// stream and in the execution log alike.
TEST_F(VorListingTest, ActivityLineAtEveryVerbosity) {
  testsupport::write_archive(archive(), {{"top/tool", 0104644, std::string(3000, 't'), "", 54321, 0, kLastYear},
                                         {"top/link", 0120777, "", "tool", 0, 0, kThisYear}});
  // Each step of verbosity adds to the activity line: -ivv the position and a link's target,
  // -ivvvv the long-listing columns before the name, -ivvvvv one more numeric column.
  struct Case {
    std::string flags;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"-iv", {"top/tool", "top/link"}},
      {"-ivv", {"i   6k of   8k [1] top/tool", "i   2k of  10k [1] top/link symbolic link to tool"}},
      {"-ivvvv",
       {"i   6k of   8k [1] -rwsr--r--   1 54321    root        3000 Nov 30  2025  top/tool",
        "i   2k of  10k [1] lrwxrwxrwx   1 root     root           0 Mar  1 10:20  top/link symbolic link to tool"}},
      {"-ivvvvv",
       {"i   6k of   8k [1] -rwsr--r--   1 54321    root        3000 Nov 30  2025      0 top/tool",
        "i   2k of  10k [1] lrwxrwxrwx   1 root     root           0 Mar  1 10:20      0 top/link symbolic link to tool"}},
  };
  for (const Case& c : cases) {
    RunResult r = run({c.flags, "-f", archive()});
    EXPECT_EQ(r.exit_code, 0) << c.flags << r.err;
    std::vector<std::string> shown;
    // Only lines naming top/ are kept, which drops the other lines the higher verbosities print.
    for (const std::string& line : testsupport::split_lines(r.out)) {
      if (line.find("top/") != std::string::npos) shown.push_back(line);
    }
    EXPECT_EQ(shown, c.lines) << c.flags << "\n" << r.out;
    std::vector<std::string> logged;
    // Log lines go through log_text before comparison, so the same expected lines serve for both
    // destinations.
    for (const std::string& line : r.log_lines) {
      if (line.find("top/") != std::string::npos) logged.push_back(log_text(line));
    }
    EXPECT_EQ(logged, c.lines) << c.flags;
  }
}

// Listing lines and messages written to one file keep the order in which
// the run produced them.
TEST_F(VorListingTest, ListingAndMessagesInterleaveInOrderOnOneStream) {
  testsupport::write_archive(archive(), tree());
  testsupport::damage_block(archive(), 4);  // second data block of top/data
  RunRequest req = request({});
  req.program = "/bin/sh";
  req.args = {"-c", "exec \"$0\" -iv -f \"$1\" top/tool top/data top/none 2>&1",
              testsupport::build_dir() + "/bin/vor", archive()};
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 1);
  // Files come in archive order, not the order named: top/data with its checksum warning right
  // after it, then top/tool, and the unmatched name is warned last.
  EXPECT_EQ(r.out,
            "top/data\n"
            "vor: [W033] \"top/data\": warning - 1 block checksum errors\n"
            "top/tool\n"
            "vor: [W068] \"top/none\": warning - not found or not selected\n");
}

TEST_F(VorListingTest, InspectionNamesTheFileOfADamagedBlock) {
  testsupport::write_archive(archive(), tree());
  testsupport::damage_block(archive(), 4);  // second data block of top/data
  // The damaged block is reported against the file whose data holds it, with exit code 1.
  RunResult r = run({"-i", "-f", archive()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W033] \"top/data\": warning - 1 block checksum errors\n");
  // The table of contents does not read data blocks.
  r = run({"-t", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// -g prints 18 tab-separated fields in a fixed order; each line is checked to start with its field
// name, then three values are checked in full.
TEST_F(VorListingTest, HeaderInformation) {
  testsupport::write_archive(archive(), tree());
  RunResult r = run({"-g", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = testsupport::split_lines(r.out);
  ASSERT_EQ(lines.size(), 18u) << r.out;
  const std::vector<std::string> names = {
      "label:\t\t",   "created:\t",       "artime:\t\t",   "archive_id:\t", "volume:\t\t",
      "writes:\t\t",  "release:\t",       "variant:\t",    "bufsize:\t",    "msize:\t\t",
      "msize_blks:\t", "serial_number:\t", "device:\t\t",   "user:\t\t",     "group:\t\t",
      "system:\t\t",  "vor:\t\t",         "command_line:\t"};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, names[i].size()), names[i]) << i;
  EXPECT_EQ(lines[4], "volume:\t\t1");
  EXPECT_EQ(lines[6], "release:\t15.1");
  EXPECT_EQ(lines[12], "device:\t\t/tmp/archive.vor");
}

// The 24 lines: the header block of 20 (two marker lines around the 18 fields), the buffer and
// media size lines, the activity line for a, and the volume report.
TEST_F(VorListingTest, HeaderInformationAtVerbosityThreeOfInspection) {
  testsupport::write_archive(archive(), {{"a", 0100644, "abc"}});
  RunResult r = run({"-ivvv", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = testsupport::split_lines(r.out);
  ASSERT_EQ(lines.size(), 24u) << r.out;
  EXPECT_EQ(lines[0], "**** archive header info ****");
  EXPECT_EQ(lines[19], "**** end info ****");
  EXPECT_EQ(lines[20], "buffer size = 20k bytes");
  EXPECT_EQ(lines[22].substr(lines[22].size() - 2), " a");
  // Above verbosity 2 the volume report is shown too.
  EXPECT_EQ(lines[23].rfind("vor: [I181] read 10 blocks (20 KBytes) on volume [1], 0:00:0", 0), 0u) << lines[23];
}

// An entry flagged as catalog has its data printed verbatim by -gg, and -tv lists it as Archive
// File List rather than under its stored name.
TEST_F(VorListingTest, ArchiveCatalogWithGivenTwice) {
  std::string catalog = "top\ntop/data\n";
  testsupport::write_archive(archive(), {{"/var/spool/vor/tmp.b1", 0100644, catalog, "", 0, 0, kThisYear, kCatalog},
                                         {"top", 0040755}});
  RunResult r = run({"-gg", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, catalog);
  r = run({"-tv", "-f", archive()});
  EXPECT_NE(r.out.find(" Archive File List\n"), std::string::npos) << r.out;

  // The archive is then rewritten without a catalog entry: -gg prints nothing, warns and exits 1.
  testsupport::write_archive(archive(), tree());
  r = run({"-gg", "-f", archive()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vor: [W237] warning - no archive catalog to display\n");
}

TEST_F(VorListingTest, CatalogThatCannotBeShownIsWarned) {
  testsupport::write_archive(archive(), {{"/var/spool/vor/tmp.b1", 0100644, "top\n", "", 0, 0, kThisYear, kCatalog},
                                         {"top", 0040755}});
  // The temporary copy of the catalog goes to VORTMPDIR, which is missing:
  // the copy is refused as an extraction refuses a file, and then the
  // display fails.
  RunRequest req = request({"-gg", "-f", archive()});
  // Pointing VORTMPDIR at a folder that does not exist replaces the value request() set.
  req.env["VORTMPDIR"] = dir_.file("missing");
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> lines = testsupport::split_lines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // Only the start of the copy's name is fixed, so the messages are matched by prefix and, for the
  // refusal reason, by suffix.
  const std::string copy = dir_.file("missing") + "/tmp.b";
  EXPECT_EQ(lines[0].rfind("vor: [W057] \"" + copy, 0), 0u) << lines[0];
  const std::string reason = "\": can't access for write: errno = 2, No such file or directory";
  EXPECT_EQ(lines[0].substr(lines[0].size() - reason.size()), reason) << lines[0];
  EXPECT_EQ(lines[1].rfind("vor: [W236] warning - can't display archive catalog: " + copy, 0), 0u) << lines[1];
}

// Under the name writecnt the exit code is the archive's write count, 1 here; the header fields
// are printed but not the marker lines -ivvv puts around them.
TEST_F(VorListingTest, WritecntExitsWithTheWriteCount) {
  testsupport::write_archive(archive(), tree());
  RunResult r = testsupport::run_program(request({"-f", archive()}, "writecnt"));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("writes:\t\t1\n"), std::string::npos);
  EXPECT_EQ(r.out.find("****"), std::string::npos);
}

// "writecnt" with -g or -gg reads the archive once: from standard input a
// second reading would find only what the first one left.
TEST_F(VorListingTest, WritecntWithHeaderInformationReadsOnce) {
  struct Case {
    std::string flags;
    std::size_t out_lines;
    std::string err;
  };
  const Case cases[] = {
      {"-g", 18, ""},
      {"-gg", 0, "writecnt: [W237] warning - no archive catalog to display\n"},
  };
  for (const Case& c : cases) {
    // "-f -" reads the archive from standard input; the message prefix follows the invocation
    // name, so the -gg warning begins with writecnt.
    RunRequest req = request({c.flags, "-f", "-"}, "writecnt");
    req.stdin_text = testsupport::compose_archive(tree());
    RunResult r = testsupport::run_program(req);
    EXPECT_EQ(r.exit_code, 1) << c.flags;  // written once
    EXPECT_EQ(testsupport::split_lines(r.out).size(), c.out_lines) << c.flags << r.out;
    EXPECT_EQ(r.err, c.err) << c.flags;
  }
}

// "writecnt" is the header-information pass: a volume that does not begin
// with the archive header shows whatever block came first, as -g does,
// without asking the operator.
TEST_F(VorListingTest, WritecntOnAVolumeWithoutArchiveHeader) {
  std::string bytes = testsupport::compose_archive(tree());
  // Dropping the first 2048 bytes removes the archive header block; the run still prints 18 fields
  // from the block it finds first, with an empty device and a write count of 1.
  testsupport::write_file(archive(), bytes.substr(2048));
  RunResult r = testsupport::run_program(request({"-f", archive()}, "writecnt"));
  EXPECT_EQ(r.exit_code, 1) << r.err;  // written once
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = testsupport::split_lines(r.out);
  ASSERT_EQ(lines.size(), 18u) << r.out;
  EXPECT_EQ(lines[5], "writes:\t\t1");
  EXPECT_EQ(lines[12], "device:\t\t");
}

// Every reading pass gives the run information: the buffer size and media
// size at verbosity 2, and the device line in the execution log.
TEST_F(VorListingTest, RunInformationOfExtractionAndHeaderInformation) {
  testsupport::write_archive(archive(), tree());
  struct Case {
    std::string flags;
    std::string name;
    std::string buffer_line;
  };
  const Case cases[] = {
      {"-xvv", "top/data", "buffer size = 20k bytes"},
      {"-gvv", "", "buffer size = 2k bytes"},  // a plain file is read block by block
  };
  // For each pass the media size line must directly follow the buffer line, and the log must hold
  // exactly one device line, so a run that repeats its run information fails the case.
  for (const Case& c : cases) {
    std::vector<std::string> args{c.flags, "-f", archive()};
    if (!c.name.empty()) args.push_back(c.name);
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << c.flags << r.err;
    std::vector<std::string> lines = testsupport::split_lines(r.out);
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != c.buffer_line) ++at;
    // Stops the case when the buffer line was not found or has no line after it.
    ASSERT_LT(at + 1, lines.size()) << c.flags << "\n" << r.out;
    EXPECT_EQ(lines[at + 1], "media size = <unknown>") << c.flags;
    std::size_t logged = 0;
    for (const std::string& line : r.log_lines) {
      if (log_text(line).rfind("[L167] device = " + archive() + ", buffer = ", 0) == 0) ++logged;
    }
    EXPECT_EQ(logged, 1u) << c.flags;
  }
}

// With -f - the composed archive comes from standard input and lists the same as when read from a
// file.
TEST_F(VorListingTest, ArchiveFromStandardInput) {
  RunRequest req = request({"-t", "-f", "-"});
  req.stdin_text = testsupport::compose_archive(tree());
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "top\ntop/data\ntop/tool\ntop/link\ntop/sda1\ntop/text\n");
}

// Archives that vor itself creates, listed and inspected.
class VorListingCreatedTest : public VorListingTest {
 protected:
  void SetUp() override {
    tree_ = dir_.file("work/tree");
    for (const std::string& d : {dir_.file("work"), tree_, tree_ + "/sub"}) mkdir(d.c_str(), 0755);
    testsupport::write_file(tree_ + "/small", "hello\n");
    testsupport::write_file(tree_ + "/sub/big", std::string(100000, 'b'));
    testsupport::write_file(tree_ + "/tool", "#!/bin/sh\n");
    chmod((tree_ + "/tool").c_str(), 04744);
    symlink("small", (tree_ + "/link").c_str());
  }
  // The names the creation archived, in its order (its activity lines at -v).
  std::vector<std::string> create(std::vector<std::string> extra = {}) {
    // The archive always holds the relative name tree; extra options go before it, and the -v
    // activity lines are what is returned.
    std::vector<std::string> args{"-cv", "-f", archive()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("tree");
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return testsupport::split_lines(without_run_information(r.out));
  }
  std::string tree_;
};

TEST_F(VorListingCreatedTest, TableOfContentsListsWhatCreationArchived) {
  std::vector<std::string> archived = create();
  // Six names: tree, sub and the four entries in and below them.
  ASSERT_EQ(archived.size(), 6u);
  RunResult r = run({"-t", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testsupport::split_lines(r.out), archived);

  r = run({"-tvv", "-f", archive()});
  std::vector<std::string> lines = testsupport::split_lines(without_run_information(r.out));
  ASSERT_EQ(lines.size(), archived.size());
  for (const std::string& line : lines) {
    if (line.find(" tree/tool") != std::string::npos) {
      EXPECT_EQ(line.substr(0, 10), "-rwsr--r--") << line;
    }
    if (line.find(" tree/sub/big") != std::string::npos) {
      // The seven characters from index 33 end the right-aligned size column, so a 100000-byte
      // file reads there with one leading space.
      EXPECT_EQ(line.substr(33, 7), " 100000") << line;
    }
    const std::string link_end = " tree/link symbolic link to small";
    if (line.find(" tree/link") != std::string::npos) {
      EXPECT_EQ(line.substr(line.size() - link_end.size()), link_end) << line;
    }
  }
}

TEST_F(VorListingCreatedTest, InspectionAfterCreationAndOnItsOwn) {
  // -civ creates and then inspects in one run, so each of the six names appears twice and the two
  // halves must match line for line.
  RunResult r = run({"-civ", "-f", archive(), "tree"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = testsupport::split_lines(without_run_information(r.out));
  ASSERT_EQ(lines.size(), 12u) << r.out;  // each file by creation, then by inspection
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            std::vector<std::string>(lines.begin() + 6, lines.end()));

  r = run({"-i", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The big file's data begins after the archive header, the directory
  // headers and its own header; a changed byte in its data is found.
  std::string bytes = testsupport::read_file(archive()).value_or("");
  std::size_t big_header = bytes.find("tree/sub/big");
  ASSERT_NE(big_header, std::string::npos);
  // big_header / 2048 is the block holding the header's name, and two blocks on lies in its data:
  // a name at byte 9000 is in block 4, so block 6 is damaged.
  testsupport::damage_block(archive(), static_cast<long>(big_header / 2048) + 2);
  r = run({"-i", "-f", archive()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W033] \"tree/sub/big\": warning - 1 block checksum errors\n");
}

TEST_F(VorListingCreatedTest, NoInspectionAfterCreationOnANorewindDevice) {
  // The VORTAB file given in the environment marks the archive's path as a norewind device, so the
  // inspection after creation is refused with exit code 2.
  RunRequest req = request({"-civ", "-f", archive(), "tree"});
  req.env["VORTAB"] = dir_.file("norewind-tab");
  testsupport::write_file(req.env["VORTAB"], archive() + " norewind\n");
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E223] unable to inspect \"norewind\" device\n");
  // The creation was done, and nothing was inspected.
  EXPECT_EQ(testsupport::split_lines(without_run_information(r.out)).size(), 6u) << r.out;
}

// A creation over two volumes (two files: the operator names the second at
// the change of volume); reading both shows the header information once.
TEST_F(VorListingCreatedTest, HeaderInformationOnceForSeveralVolumes) {
  const std::string second = dir_.file("second.vor");
  auto with_replies = [&](std::vector<std::string> args, const std::string& replies) {
    testsupport::write_file(dir_.file("replies"), replies);
    testsupport::write_file(dir_.file("queries"), "");
    std::vector<std::string> all{"-I", "q," + dir_.file("queries"), "-I", "r," + dir_.file("replies")};
    all.insert(all.end(), args.begin(), args.end());
    return run(all);
  };
  // -s 100k caps a volume so the 100000-byte file spills onto a second; the replies, in order, are
  // n, the second file's path and c.
  RunResult created = with_replies({"-c", "-s", "100k", "-f", archive(), "tree"}, "n\n" + second + "\nc\n");
  // A name typed at the change of volume that has no table entry is named
  // as such.
  ASSERT_EQ(created.exit_code, 1) << created.err;
  EXPECT_EQ(created.err, "vor: [W133] warning - no entry for device \"" + second + "\" in \"vortab\"\n");
  ASSERT_TRUE(testsupport::read_file(second).has_value());

  RunResult r = with_replies({"-ivvv", "-f", archive()}, "n\n" + second + "\nc\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::string out = r.out;
  std::size_t first = out.find("**** archive header info ****");
  ASSERT_NE(first, std::string::npos) << out;
  // A second search starting past the first marker must find nothing, so the header information
  // appears once although two volumes are read.
  EXPECT_EQ(out.find("**** archive header info ****", first + 1), std::string::npos) << out;
  // The big file's data ends on the second volume, read without a fault.
  EXPECT_NE(out.find("] tree/sub/big\n"), std::string::npos) << out;
  EXPECT_EQ(r.err, created.err);
  // The query file shows the run asked for volume 2, so the second volume was reached through the
  // operator replies.
  EXPECT_NE(testsupport::read_file(dir_.file("queries")).value_or("").find("load volume 2"), std::string::npos);
}

TEST_F(VorListingCreatedTest, HeaderInformationOfACreatedArchive) {
  create();
  RunResult r = run({"-g", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = testsupport::split_lines(r.out);
  ASSERT_EQ(lines.size(), 18u) << r.out;
  EXPECT_NE(lines[1], "created:\tVor Test Time");
  EXPECT_EQ(lines[4], "volume:\t\t1");
  EXPECT_EQ(lines[12], "device:\t\t" + archive());
  EXPECT_EQ(lines[13], "user:\t\troot");
  EXPECT_NE(lines[17].find("-cv -f " + archive() + " tree"), std::string::npos) << lines[17];
  // The archive id is the same everywhere it is shown.
  std::string id = lines[3].substr(lines[3].find('\t') + 1);
  EXPECT_EQ(lines[11], "serial_number:\t" + id);

  // writecnt reports one write for a freshly created archive.
  r = testsupport::run_program(request({"-f", archive()}, "writecnt"));
  EXPECT_EQ(r.exit_code, 1);  // written once
}

TEST_F(VorListingCreatedTest, CatalogOfACreatedArchive) {
  // With -G the creation's first activity line is the catalog, Archive File List, and the rest are
  // the archived names; -gg then prints those names, and -t lists the catalog entry first as well.
  std::vector<std::string> archived = create({"-G"});
  ASSERT_FALSE(archived.empty());
  EXPECT_EQ(archived[0], "Archive File List");
  RunResult r = run({"-gg", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testsupport::split_lines(r.out), std::vector<std::string>(archived.begin() + 1, archived.end()));
  r = run({"-t", "-f", archive()});
  EXPECT_EQ(testsupport::split_lines(r.out), archived);
}

}  // namespace
