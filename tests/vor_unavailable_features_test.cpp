// End-to-end tests of the feature this release does not have yet: double
// buffering (-D).  It says so when a run asks for it, and the run does not
// quietly do something else in its place.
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

const std::string kNoDoubleBuffering =
    "vor: [W124] warning - no double buffering support included in this version\n";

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

TEST_F(VorUnavailableFeaturesTest, DoubleBufferingIsRefusedWithAWarningAndTheRunGoesOnWithout) {
  RunResult created = run({"-cD", "-f", archive(), data_file()});
  EXPECT_EQ(created.exit_code, 1);
  EXPECT_EQ(created.err, kNoDoubleBuffering);
  EXPECT_TRUE(logged(created, "[W124] warning - no double buffering support included in this version"));
  RunResult listed = list(archive());
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("data.txt"), std::string::npos) << listed.out;

  struct Case {
    Strings args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"-tD", "-f", archive()}, 1, kNoDoubleBuffering},
      {{"-iD", "-f", archive()}, 1, kNoDoubleBuffering},
      // Not the shared-memory warning: shared memory is not the reason.
      {{"-tvvvvD", "-f", archive()}, 1, kNoDoubleBuffering},
      // The header information never double-buffers.
      {{"-gD", "-f", archive()}, 0, ""},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace
