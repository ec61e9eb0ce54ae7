// End-to-end tests of the feature this release does not have yet: the
// read-back pass after a creation.  It says so when a run asks for it, and the
// run does not quietly do something else in its place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_files.h"
#include "vor_test.h"

namespace {

using testsupport::RunResult;
using Strings = std::vector<std::string>;

const std::string kNotReadBack = "[L256] volume [1] was not read back: autoscan is not available in this release";

bool exists(const std::string& path) {
  struct stat status{};
  return lstat(path.c_str(), &status) == 0;
}

class VorUnavailableFeaturesTest : public testsupport::VorTest {
 protected:
  void SetUp() override { testsupport::write_file(data_file(), "some data\n"); }
  std::string data_file() const { return dir_.file("data.txt"); }
  RunResult run(Strings args, const Env& env = {}) { return testsupport::run_program(vor_request(args, env)); }
  RunResult list(const std::string& archive_path) { return run({"-t", "-f", archive_path}); }
  static Strings texts(const RunResult& r) {
    Strings t;
    for (const std::string& line : r.log_lines) t.push_back(log_text(line));
    return t;
  }
  static bool logged(const RunResult& r, const std::string& text) {
    Strings t = texts(r);
    return std::find(t.begin(), t.end(), text) != t.end();
  }
};

TEST_F(VorUnavailableFeaturesTest, ACreationThatWouldReadItsVolumeBackLogsThatItDidNot) {
  struct Case {
    std::string table;  // entry for the archive, "" for none
    Strings options;
    bool notice;
  } cases[] = {
      {"", {"-c"}, true},
      {"", {"-cv"}, true},
      {"", {"-cA"}, false},
      {"", {"-cF"}, false},
      {"", {"-ci"}, false},
      {"", {"-cd"}, false},
      {" noautoscan", {"-c"}, false},
      {"none", {"-c"}, false},
  };
  for (const Case& c : cases) {
    unlink(archive().c_str());
    std::string table = dir_.file("scan-vortab");
    testsupport::write_file(table, c.table == "none" ? "# no devices\n" : archive() + c.table + "\n");
    Strings args = c.options;
    for (const std::string& arg : {std::string("-f"), archive(), data_file()}) args.push_back(arg);
    RunResult r = run(args, {{"VORTAB", table}});
    std::string label = c.options[0] + c.table;
    EXPECT_EQ(r.exit_code, 0) << label << "\n" << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.out.find("read back"), std::string::npos) << label;
    EXPECT_EQ(logged(r, kNotReadBack), c.notice) << label;
  }
  // To standard output: never read back.
  testsupport::write_file(dir_.file("scan-vortab"), "-\n");
  RunResult piped = run({"-c", "-f", "-", data_file()}, {{"VORTAB", dir_.file("scan-vortab")}});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_FALSE(logged(piped, kNotReadBack));
}

}  // namespace
