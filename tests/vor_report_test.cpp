// End-to-end tests of the -h configuration report.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::split_lines;
using testsupport::TempDir;

// A text left-justified in 25 columns, as "%-25s" shows it.
std::string padded(const std::string& text) {
  // Text of 25 characters or more comes back unchanged, as %-25s never cuts it; "/x/pat" gets 19
  // spaces, so its bracketed name follows 25 columns of value.
  return text.size() >= 25 ? text : text + std::string(25 - text.size(), ' ');
}

class VorReportTest : public testsupport::VorTest {
 protected:
  RunResult run(std::vector<std::string> args, const Env& env = {}) { return run_vor(std::move(args), env); }
};

TEST_F(VorReportTest, ConfigurationReportLines) {
  const std::string archive = dir_.file("a.vor");
  // With -b 32k a buffer holds 16 blocks, so the 1000 blocks of -s make 62 whole buffers, or 992
  // blocks of 2 KB, which is the 1984 Kilobytes expected below.
  RunResult r = run({"-h", "-f", archive, "-b", "32k", "-s", "1000b", "-N", "12", "-I", "q," + dir_.file("q")},
                    {{"VORMAXWARNINGS", "7"}, {"VORXPAT", "/x/pat"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = split_lines(r.out);
  // One empty line, three header lines and the fourteen lines of rest make 18.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\trelease:              15.1 vor");
  EXPECT_EQ(lines[2], "\tvariant:              1.1");
  // Only the label and its padding are compared, since this run does not fix the config value.
  EXPECT_EQ(lines[3].substr(0, 23), "\tconfig:               ");
  // A name in brackets follows values an environment variable can set. Max errors shows its name
  // and 500, although the run sets only VORMAXWARNINGS and VORXPAT.
  const std::vector<std::string> rest{
      "\tremote shell:         /usr/bin/rsh",
      "\tremote device server: /etc/rmt",
      "\tarchive:              " + archive,
      // 1000 blocks rounded down to whole 16-block buffers
      "\tmedia size:           1984 Kilobytes (1.98 Megabytes) usable",
      "\tbuffer size:          32k bytes",
      "\tqueries to:           " + dir_.file("q"),
      "\treplies from:         /dev/tty",
      "\tdevice table:         " + padded(dir_.file("vortab")) + "[ VORTAB ]",
      "\tincl/excl pattern:    /x/pat                   [ VORXPAT ]",
      "\tcompression:          12 bits",
      "\tcompression buffer:   1025k bytes",
      "\tmax warnings:         7                        [ VORMAXWARNINGS ]",
      "\tmax errors:           500                      [ VORMAXERRORS ]",
      "",
  };
  for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(lines[4 + i], rest[i]) << i;
}

TEST_F(VorReportTest, MediaSizeTexts) {
  // Sizes are in 2 KB blocks at -b 2k. 1000b gives 2000 Kilobytes (2.00 Megabytes), 600000b gives
  // 1200000 Kilobytes shown as 1.20 Gigabytes, 100b gets no bracketed figure, and a size without
  // the b suffix is <unknown>.
  struct Case {
    const char* size;
    const char* text;
  } cases[] = {
      {"1000b", "2000 Kilobytes (2.00 Megabytes) usable"},
      {"600000b", "1200000 Kilobytes (1.20 Gigabytes) usable"},
      {"100b", "200 Kilobytes usable"},
      {"100", "<unknown>"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"-h", "-b", "2k", "-s", c.size, "-f", dir_.file("a")});
    ASSERT_EQ(r.exit_code, 0) << c.size;
    // The trailing newline makes the text match the whole value, not a prefix of it.
    EXPECT_NE(r.out.find(std::string("\tmedia size:           ") + c.text + "\n"), std::string::npos)
        << c.size << "\n" << r.out;
  }
}

}  // namespace

namespace {

TEST_F(VorReportTest, UsageNamesVorWhateverTheInvocationName) {
  testsupport::RunRequest r = vor_request({});
  r.argv0 = "/usr/local/bin/backup-tool";
  testsupport::RunResult result = testsupport::run_program(r);
  EXPECT_EQ(result.exit_code, 2);
  // rfind at position 0 tests that standard output starts with the usage text, which names vor
  // whatever argv0 holds.
  EXPECT_EQ(result.out.rfind("usage:  vor -cdeghitx [-", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

// The manual page documents every mode and option letter the program takes.
TEST(ManualPageTest, DocumentsEveryLetter) {
  std::optional<std::string> page = testsupport::read_file(std::string(VOR_SOURCE_DIR) + "/doc/vor.1");
  ASSERT_TRUE(page.has_value());
  // The first eight letters are the modes named in the usage line; the rest are option letters.
  const std::string letters = "cdeghitx#AabBCDEfFGIjlLmnNoOpPQRSrsTuUvVwXYZ";
  for (char letter : letters) {
    // The manual page is roff source, where an option's hyphen is written as \-, so each letter is
    // searched for with that prefix.
    std::string as_option = std::string("\\-") + letter;
    EXPECT_NE(page->find(as_option), std::string::npos) << "option -" << letter << " not documented";
  }
  for (const char* section : {".SH SYNOPSIS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXIT STATUS", ".SH EXAMPLES"})
    EXPECT_NE(page->find(section), std::string::npos) << section;
}

}  // namespace
