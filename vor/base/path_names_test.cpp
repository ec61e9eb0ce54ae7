/*
 * Checks path_depth against a table of edge cases, and checks the 1023-character limit of
 * copy_path together with the message that a cut reports.
 */
#include "vor/base/path_names.h"

#include <gtest/gtest.h>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

TEST(PathNamesTest, Depth) {
  // A trailing slash counts, so "./a/b/" has depth 2, while "/" on its own has depth 0.
  const std::pair<const char*, int> cases[] = {
      {"", -1}, {"a", 0}, {"/", 0}, {"./", 0}, {"/a", 0}, {"./a", 0}, {"a/b", 1},
      {"/a/b/c", 2}, {"./a/b/", 2}, {"../a", 1}, {".//a", 1},
  };
  for (const auto& [path, depth] : cases) EXPECT_EQ(path_depth(path), depth) << path;
}

TEST(PathNamesTest, CopyKeeps1023Characters) {
  ReportCapture capture;
  std::string copy;
  // Exactly 1023 characters fit without a message, while 1500 are cut to 1023 and report E014.
  EXPECT_TRUE(copy_path(&copy, std::string(1023, 'a')));
  EXPECT_EQ(copy.size(), 1023u);
  std::string long_name(1500, 'b');
  EXPECT_FALSE(copy_path(&copy, long_name));
  EXPECT_EQ(copy, std::string(1023, 'b'));
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{"vor: [E014] pathname \"" + long_name + "\" too big (1023 max)"});
}

}  // namespace
}  // namespace vor
