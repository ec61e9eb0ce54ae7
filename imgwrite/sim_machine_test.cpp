// Tests of the simulated machine's description and bookkeeping.

#include "sim_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

// Every statement kind appears once; a '#' comment line, a trailing comment and extra blanks are
// ignored, and settings left out of a drive line take their defaults.
TEST(SimDescriptionTest, ReadsEveryStatement) {
  std::string error;
  const auto description = parse_description(
      "# a Windows 95 machine\n"
      "platform 1\n"
      "journal /tmp/j\n"
      "text 21 The device is not ready.\n"
      "drive B: file=/tmp/b.img cylinders=40 heads=1 sectors=9 sector-size=1024 media=9\n"
      "drive A: file=/tmp/a.img   # defaults otherwise\n"
      "fail write 21 after=3\n"
      "fail lock 5\n",
      error);
  ASSERT_TRUE(description) << error;
  EXPECT_EQ(description->platform_id, 1u);
  EXPECT_EQ(description->journal, "/tmp/j");
  EXPECT_EQ(description->texts.at(21), "The device is not ready.");
  ASSERT_EQ(description->drives.size(), 2u);
  const Drive& b = description->drives[0];
  EXPECT_EQ(b.name, "B:");
  EXPECT_EQ(b.file, "/tmp/b.img");
  // Capacity is cylinders times heads times sectors times sector size: 40 * 1 * 9 * 1024 = 368640
  // bytes.
  EXPECT_EQ(b.capacity(), 40u * 1 * 9 * 1024);
  EXPECT_EQ(b.media, 9u);
  // Drive A gave only file=, so this capacity and media 2 both come from the defaults.
  EXPECT_EQ(description->drives[1].capacity(), 1474560u);
  EXPECT_EQ(description->drives[1].media, 2u);
  EXPECT_EQ(description->failures.at(Call::kWrite).code, 21u);
  EXPECT_EQ(description->failures.at(Call::kWrite).after, 3u);
  // "fail lock 5" has no after= count, so the failure starts with the first call.
  EXPECT_EQ(description->failures.at(Call::kLock).after, 0u);
}

// An empty text is not an error: platform_id defaults to 2, and drives and failures stay empty.
TEST(SimDescriptionTest, EmptyDescriptionIsAnNTMachineWithoutDrives) {
  std::string error;
  const auto description = parse_description("", error);
  ASSERT_TRUE(description);
  EXPECT_EQ(description->platform_id, 2u);
  EXPECT_TRUE(description->drives.empty());
  EXPECT_TRUE(description->failures.empty());
}

struct BadLine {
  std::string name;
  std::string text;
  std::string error;
};

class SimDescriptionErrorTest : public testing::TestWithParam<BadLine> {};

TEST_P(SimDescriptionErrorTest, NamesTheLineAndTheProblem) {
  std::string error;
  EXPECT_FALSE(parse_description("platform 2\n" + GetParam().text + "\n", error));
  EXPECT_EQ(error, GetParam().error);
}

// The lambda names each instantiation after BadLine::name, so a failure shows which case broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDescriptionErrorTest,
    testing::Values(BadLine{"UnknownStatement", "floppy A:", "line 2: unknown statement 'floppy'"},
                    BadLine{"DriveWithoutFile", "drive A:", "line 2: drive A: needs file="},
                    BadLine{"DriveBadNumber", "drive A: file=/x heads=two", "line 2: bad number in 'heads=two'"},
                    BadLine{"DriveUnknownSetting", "drive A: file=/x colour=red", "line 2: unknown drive setting 'colour'"},
                    BadLine{"DriveSettingWithoutKey", "drive A: /x", "line 2: expected key=value, got '/x'"},
                    BadLine{"UnknownCall", "fail unlock 5", "line 2: unknown call 'unlock'"},
                    BadLine{"FailWithoutCode", "fail write", "line 2: fail needs an error code"},
                    BadLine{"FailBadCount", "fail write 5 later=2", "line 2: expected after=N, got 'later=2'"},
                    BadLine{"FailTrailingWords", "fail write 5 after=2 more", "line 2: unexpected 'more'"},
                    BadLine{"PlatformNotANumber", "platform nt", "line 2: platform needs a number"},
                    BadLine{"TextWithoutCode", "text x Oops", "line 2: text needs an error code"},
                    BadLine{"JournalWithoutPath", "journal", "line 2: journal needs a path"}),
    [](const auto& info) { return info.param.name; });

// Read fails after 2 calls: the first two read calls pass, and the write call between them counts
// toward nothing for read. last_error stays 0 until the third read call fails with 23, and later
// read calls keep failing.
TEST(SimMachineTest, InjectedFailureStartsAfterTheGivenNumberOfCalls) {
  Description description;
  description.failures[Call::kRead] = Failure{23, 2};
  Machine machine(description);
  EXPECT_FALSE(machine.injected_failure(Call::kRead));
  EXPECT_FALSE(machine.injected_failure(Call::kWrite));
  EXPECT_FALSE(machine.injected_failure(Call::kRead));
  EXPECT_EQ(machine.last_error(), 0u);
  EXPECT_TRUE(machine.injected_failure(Call::kRead));
  EXPECT_EQ(machine.last_error(), 23u);
  EXPECT_TRUE(machine.injected_failure(Call::kRead));
}

// Lookup ignores the case of the letter but not the colon, so "A" alone is not found.
TEST(SimMachineTest, DrivesAreFoundWhateverTheCaseOfTheLetter) {
  Description description;
  description.drives.push_back(Drive{.name = "A:", .file = "/x"});
  const Machine machine(description);
  ASSERT_NE(machine.find_drive("a:"), nullptr);
  EXPECT_EQ(machine.find_drive("A:")->file, "/x");
  EXPECT_EQ(machine.find_drive("B:"), nullptr);
  EXPECT_EQ(machine.find_drive("A"), nullptr);
}

}  // namespace
}  // namespace sim
