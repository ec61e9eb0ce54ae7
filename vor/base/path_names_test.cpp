#include "vor/base/path_names.h"

#include <gtest/gtest.h>

#include "vor/base/buffers.h"
#include "vor/base/report_capture.h"

// Huge requests must fail with a null pointer, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace vor {
namespace {

using testing_support::ReportCapture;

TEST(PathNamesTest, Depth) {
  const std::pair<const char*, int> cases[] = {
      {"", -1}, {"a", 0}, {"/", 0}, {"./", 0}, {"/a", 0}, {"./a", 0}, {"a/b", 1},
      {"/a/b/c", 2}, {"./a/b/", 2}, {"../a", 1}, {".//a", 1},
  };
  for (const auto& [path, depth] : cases) EXPECT_EQ(path_depth(path), depth) << path;
}

TEST(PathNamesTest, CopyKeeps1023Characters) {
  ReportCapture capture;
  std::string copy;
  EXPECT_TRUE(copy_path(&copy, std::string(1023, 'a')));
  EXPECT_EQ(copy.size(), 1023u);
  std::string long_name(1500, 'b');
  EXPECT_FALSE(copy_path(&copy, long_name));
  EXPECT_EQ(copy, std::string(1023, 'b'));
  EXPECT_EQ(capture.diagnostics(),
            std::vector<std::string>{"vor: [E014] pathname \"" + long_name + "\" too big (1023 max)"});
}

TEST(BuffersTest, AllZero) {
  char buffer[4096] = {};
  EXPECT_TRUE(is_all_zero(buffer, sizeof buffer));
  EXPECT_TRUE(is_all_zero(buffer, 0));
  for (std::size_t at : {std::size_t{0}, std::size_t{1791}, sizeof buffer - 1}) {
    buffer[at] = 1;
    EXPECT_FALSE(is_all_zero(buffer, sizeof buffer)) << at;
    buffer[at] = 0;
  }
}

TEST(BuffersTest, AllocationsAreUsable) {
  ReportCapture capture;
  auto memory = must_allocate(2048);
  ASSERT_NE(memory, nullptr);
  memory[2047] = 'x';
  EXPECT_NE(try_allocate(16), nullptr);
}

TEST(BuffersDeathTest, ImpossibleAllocationEndsTheRun) {
  ReportCapture capture;
  EXPECT_EXIT(must_allocate(~std::size_t{0} / 2), ::testing::ExitedWithCode(2),
              "\\[E035\\] can't allocate [0-9]+ more bytes");
  EXPECT_EQ(try_allocate(~std::size_t{0} / 2), nullptr);
}

}  // namespace
}  // namespace vor
