// End-to-end tests of the pathname translation table: loading a -T file with
// its checks, the -P A entry, and the table report of -hh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;

class VorTranslationTest : public testsupport::VorTest {
 protected:
  // A given uid is used for both the user and the group of the run; nullopt leaves both unset.
  RunResult run(std::vector<std::string> args, std::optional<unsigned> uid = std::nullopt) {
    RunRequest r = vor_request(std::move(args));
    r.run_as_uid = uid;
    r.run_as_gid = uid;
    return testsupport::run_program(r);
  }
  // Every call writes the same path, so each table replaces the one before it.
  std::string table(const std::string& contents) {
    std::string path = dir_.file("table");
    testsupport::write_file(path, contents);
    return path;
  }
  static std::vector<std::string> log_texts(const RunResult& r) {
    std::vector<std::string> texts;
    for (const std::string& line : r.log_lines) texts.push_back(log_text(line));
    return texts;
  }
};

TEST_F(VorTranslationTest, EveryBadLineIsReportedBeforeTheRunEnds) {
  // Loading goes on past each bad line, so all five are reported in file order, and the run ends
  // with exit 2 and no standard output. The third field f lets /y ../y through where /x ../x is
  // refused.
  std::string path = table(
      "# restore the old server's trees\n"
      "/usr /mnt/usr\n"
      "/home/ /export/home\n"
      "/x ../x\n"
      "/usr/local /opt\n"
      "/usr /elsewhere\n"
      "/y ../y f\n"
      "/tmp/* /scratch\n"
      "/lonely\n");
  RunResult r = run({"-t", "-T", path, "-f", archive()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [E219] translation table error '/home/ /export/home' : dangerous translation\n"
            "vor: [E219] translation table error '/x ../x' : dangerous translation\n"
            "vor: [E219] translation table error '/usr /elsewhere' : duplicate first field\n"
            "vor: [E219] translation table error '/tmp/* /scratch' : cannot use \"*\" or \"?\" chars\n"
            "vor: [E219] translation table error '/lonely' : missing 2nd field\n");
  EXPECT_EQ(r.out, "");
  std::vector<std::string> logged = log_texts(r);
  // There are seven log lines: the five errors from index 1 on, and the finish line last with its
  // counts.
  ASSERT_EQ(logged.size(), 7u);
  EXPECT_EQ(logged[1], "[E219] translation table error '/home/ /export/home' : dangerous translation");
  EXPECT_EQ(logged[6], "[L165] FINISH - 0 warnings, 5 errors, exit code = 2");
}

TEST_F(VorTranslationTest, UnreadableTablesEndTheRun) {
  std::string secret = table("/usr /mnt/usr\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  struct UnreadableCase {
    std::string path;
    std::optional<unsigned> uid;
  };
  // The cases are a missing file, a directory, and a mode 0600 file read as uid 65534. The last
  // case needs the tests to be able to run the program under another uid.
  const UnreadableCase cases[] = {
      {dir_.file("missing"), std::nullopt},
      {dir_.path(), std::nullopt},
      {secret, 65534u},
  };
  for (const UnreadableCase& c : cases) {
    RunResult r = run({"-t", "-T", c.path, "-f", archive()}, c.uid);
    EXPECT_EQ(r.exit_code, 2) << c.path;
    // Only the E218 line is searched for, since the rest of stderr is not pinned.
    EXPECT_NE(r.err.find("[E218] error - unable to read translate table file: \"" + c.path + "\"\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << c.path;
  }
}

TEST_F(VorTranslationTest, AnEmptyTArgumentIsRefused) {
  RunResult r = run({"-t", "-T", "", "-f", archive()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E169] error - bad argument for -T option\n");
}

TEST_F(VorTranslationTest, TheTableIsShownInItsOrder) {
  // Quotes around a field are taken off, and f again lets /home/ through. The report lists the
  // entries in the reverse of the file's order.
  std::string path = table(
      "# comments and empty lines are skipped\n"
      "\n"
      "/usr /mnt/usr\n"
      "'/usr/local' \"/opt\"\n"
      "/home/ /export/home f\n"
      "/usrx /y\n");
  RunResult r = run({"-hh", "-T", path, "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "**** pathname translation table ****\n"
            "\"/usrx\" ==> \"/y\"\n"
            "\"/usr/local\" ==> \"/opt\"\n"
            "\"/usr\" ==> \"/mnt/usr\"\n"
            "\"/home/\" ==> \"/export/home\"\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(VorTranslationTest, MakingNamesRelativeAddsItsEntry) {
  struct RelativeCase {
    std::string contents;
    std::string shown;
  };
  // With -P A the report shows an extra "/" ==> "./" entry after the others, or that entry alone
  // when the table is empty.
  const RelativeCase cases[] = {
      {"/usr /mnt/usr\n",
       "**** pathname translation table ****\n\"/usr\" ==> \"/mnt/usr\"\n\"/\" ==> \"./\"\n"},
      {"", "**** pathname translation table ****\n\"/\" ==> \"./\"\n"},
      // The table's own entry for "/" stays.
      {"/ /restore/\n", "**** pathname translation table ****\n\"/\" ==> \"/restore/\"\n"},
  };
  for (const RelativeCase& c : cases) {
    RunResult r = run({"-hh", "-P", "A", "-T", table(c.contents), "-f", archive()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.shown) << c.contents;
  }
}

TEST_F(VorTranslationTest, WithoutTTheHelpLevelShowsTheDeviceTable) {
  // Without -T, -hh goes on to the device table report, and no translation table is shown.
  RunResult r = run({"-hh", "-P", "A", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("pathname translation table"), std::string::npos);
  EXPECT_NE(r.out.find("global vortab parameters"), std::string::npos) << r.out;
}

}  // namespace
