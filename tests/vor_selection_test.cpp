// End-to-end tests of the selection options of vor: -n dates, -o owners and
// the include/exclude pattern file, as a script would use them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive_files.h"
#include "vor/format/test_archive.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::TempDir;

class VorSelectionTest : public testsupport::VorTest {
 protected:
  // The runs read an empty archive.
  void SetUp() override { testsupport::write_archive(archive()); }
  RunResult run(std::vector<std::string> args, const Env& env = {}) { return run_vor(std::move(args), env); }
};

// argument is the -n value, and line is the whole expected standard output once the run
// information is taken off.
struct DateLineCase {
  std::string argument;
  std::string line;
};

TEST_F(VorSelectionTest, DateSelectionIsShownAtVerbosityTwo) {
  // A leading ! turns "after" into "on or before". The letters after the comma name the times in
  // the order given, and no letters means modify. 01/02/03 reads month/day/year, 0102030499 reads
  // month, day, hour, minute and year, 02.03.2004 reads day.month.year, and 29-Feb-1999 rolls over
  // to 1 March.
  const DateLineCase cases[] = {
      {"01-Jan-99", "select files with (modify) time after Fri Jan  1 00:00:00 1999\n"},
      {"!01-Jan-99,am", "select files with (access|modify) time on or before Fri Jan  1 00:00:00 1999\n"},
      {"01/02/03,MAC", "select files with (modify|access|create) time after Thu Jan  2 00:00:00 2003\n"},
      {"0102030499,c", "select files with (create) time after Sat Jan  2 03:04:00 1999\n"},
      {"29-Feb-1999,00:00:00", "select files with (modify) time after Mon Mar  1 00:00:00 1999\n"},
      {"02.03.2004,05:06:07,x", "select files with (modify) time after Tue Mar  2 05:06:07 2004\n"},
  };
  for (const DateLineCase& c : cases) {
    // -vv makes the run print its selection; the archive is empty, so no file lines follow it.
    RunResult r = run({"-tvv", "-n", c.argument, "-f", archive()});
    EXPECT_EQ(r.exit_code, 0) << c.argument << r.err;
    EXPECT_EQ(without_run_information(r.out), c.line) << c.argument;
    EXPECT_EQ(r.err, "") << c.argument;
  }
}

TEST_F(VorSelectionTest, DateIsShownInTheLocalTimeZone) {
  // Under TZ JST-9 the printed date is unchanged, as the date is read and printed in the run's own
  // zone.
  RunResult r = run({"-tvv", "-n", "!01-Jan-99,am", "-f", archive()}, {{"TZ", "JST-9"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_run_information(r.out),
            "select files with (access|modify) time on or before Fri Jan  1 00:00:00 1999\n");
}

TEST_F(VorSelectionTest, FileNamedByNGivesItsModificationTime) {
  std::string reference = dir_.file("reference");
  testsupport::write_file(reference, "x");
  // A file name in place of a date takes that file's modification time. Only the prefix is
  // checked, as that time is whenever the test wrote the file.
  RunResult r = run({"-tvv", "-n", "!" + reference + ",a", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("select files with (access) time on or before ", 0), 0u) << r.out;
}

TEST_F(VorSelectionTest, BadDatesGiveMessage51) {
  // A day past the month's end, a word, month 13 in the digit form, and 01-Jan-2034 each end the
  // run with exit 2. E051 quotes the argument, and standard output holds nothing beyond the run
  // information.
  for (std::string date : {"31-Feb-1999", "yesterday", "1302030499", "01-Jan-2034"}) {
    RunResult r = run({"-tvv", "-n", date, "-f", archive()});
    EXPECT_EQ(r.exit_code, 2) << date;
    EXPECT_EQ(r.err, "vor: [E051] date conversion error: \"" + date + "\"\n") << date;
    EXPECT_EQ(without_run_information(r.out), "") << date;
  }
  // With the ! prefix and the letters, E051 quotes only the date part.
  RunResult r = run({"-tvv", "-n", "!31-Feb-1999,am", "-f", archive()});
  EXPECT_EQ(r.err, "vor: [E051] date conversion error: \"31-Feb-1999\"\n");
}

TEST_F(VorSelectionTest, OwnerByFileNameUserOrNumber) {
  std::string owned = dir_.file("owned");
  testsupport::write_file(owned, "x");
  struct Case {
    std::string argument;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The file the test writes is expected to belong to root, so this case holds only when the tests
  // run as root. A number that matches no user is shown as its own name.
  const Case cases[] = {
      {"root", 0, "select files owned by root (uid 0)\n", ""},
      {owned, 0, "select files owned by root (uid 0)\n", ""},
      {"54321", 0, "select files owned by 54321 (uid 54321)\n", ""},
      {"nobody-here", 2, "", "vor: [E054] error - invalid uid/filename as -o argument: \"nobody-here\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"-tvv", "-o", c.argument, "-f", archive()});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.argument;
    EXPECT_EQ(without_run_information(r.out), c.out) << c.argument;
    EXPECT_EQ(r.err, c.err) << c.argument;
  }
}

TEST_F(VorSelectionTest, PatternFileLinesAreCheckedWhenLoaded) {
  std::string patterns = dir_.file("xpat");
  // Comment lines and empty lines are skipped, and a quoted field may hold a space. Each bad line
  // gets its own W141 in file order, loading goes on, and warnings alone give exit code 1.
  testsupport::write_file(patterns,
                          "# kept files\n"
                          "xs core\n"
                          "is 'keep core'\n"
                          "\n"
                          "xs\n"
                          "qs core\n"
                          "xr \\\\(a\n"
                          "xs a[b\n"
                          "zs *.gz\n");
  RunResult r = run({"-tX", "-f", archive()}, {{"VORXPAT", patterns}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vor: [W141] warning - vorxpat pattern: \"xs\", 2nd field missing\n"
            "vor: [W141] warning - vorxpat pattern: \"qs core\", 1st field incorrect\n"
            "vor: [W141] warning - vorxpat pattern: \"xr \\\\(a\", More \\('s than \\)'s in regular expression\n"
            "vor: [W141] warning - vorxpat pattern: \"xs a[b\", missing right bracket\n");
}

TEST_F(VorSelectionTest, MissingPatternFileIsAnErrorOnlyWithX) {
  std::string missing = dir_.file("no-xpat");
  // With -X, the missing file named by VORXPAT is an error with exit 2. An extraction without -X
  // runs cleanly with the same variable set.
  RunResult with_x = run({"-tX", "-f", archive()}, {{"VORXPAT", missing}});
  EXPECT_EQ(with_x.exit_code, 2);
  EXPECT_EQ(with_x.err, "vor: [E140] error - unable to read include/exclude pattern file: \"" + missing + "\"\n");
  ASSERT_TRUE(vor::write_test_archive(archive(), {}));
  RunResult compressing = run({"-xZ", "-f", archive()}, {{"VORXPAT", missing}});
  EXPECT_EQ(compressing.exit_code, 0);
  EXPECT_EQ(compressing.err, "");
}

TEST_F(VorSelectionTest, SelfCheckOfTheDateParserPassesInAnyTimeZone) {
  // A device table holding only a comment gives the run no device entries.
  testsupport::write_file(dir_.file("vortab"), "# no devices\n");
  // These are POSIX TZ strings: two zones without summer time, and two with it, one in each
  // hemisphere.
  for (std::string zone : {"UTC0", "JST-9", "EST5EDT", "NZST-12NZDT"}) {
    RunRequest r;
    r.program = testsupport::build_dir() + "/bin/vor";
    // The request is built by hand under the name sanevor, with only the environment listed,
    // instead of through vor_request.
    r.argv0 = "sanevor";
    r.args = {"-t", "-f", archive()};
    r.env = {{"PATH", "/usr/bin:/bin"}, {"VOREXECLOG", dir_.file("execlog")},
             {"VORTAB", dir_.file("vortab")}, {"TZ", zone}};
    RunResult result = testsupport::run_program(r);
    EXPECT_EQ(result.exit_code, 0) << zone;
    EXPECT_EQ(result.err, "") << zone;
  }
}

}  // namespace
