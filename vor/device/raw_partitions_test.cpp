/*
 * Tests table-line parsing with a case table, then, through the device-table fixture, choosing
 * partitions from a temporary table file and the diagnostics each rejection prints.
 */
#include "vor/device/raw_partitions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vor/device/device_test_support.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

using Strings = std::vector<std::string>;

struct LineCase {
  const char* line;
  bool accepted;
  std::uint64_t size, block_size, start;
};

TEST(RawPartitionLineTest, FourWordsWithTheLinesBlockSizeAsUnit) {
  // Each row holds a line, whether it is accepted, and the expected size, block size and start in
  // bytes; in the first row 100 blocks of 512 give 51200 and a start of 2 blocks gives 1024.
  const LineCase cases[] = {
      {"/dev/sda2 100b 512 2b", true, 51200, 512, 1024},
      {"  \t/dev/sda2 1m 4k 0", true, 1048576, 4096, 0},
      {"/dev/sda2 10 1b 0x10", true, 10, 2048, 16},
      {"/dev/sda2 10 512 3 extra words", true, 10, 512, 3},
      {"# /dev/sda2 10 512 0", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"/dev/sda2 10 512", false, 0, 0, 0},
      {"/dev/sda2 10 0 0", false, 0, 0, 0},  // no block size: nothing could be read
  };
  for (const LineCase& c : cases) {
    RawPartition p;
    ASSERT_EQ(parse_raw_partition_line(c.line, &p), c.accepted) << c.line;
    if (!c.accepted) continue;
    EXPECT_EQ(p.path, "/dev/sda2");
    EXPECT_EQ(p.size, c.size) << c.line;
    EXPECT_EQ(p.block_size, c.block_size) << c.line;
    EXPECT_EQ(p.start, c.start) << c.line;
  }
}

class RawPartitionTest : public testing::DeviceTableFixture {};

TEST_F(RawPartitionTest, ChoosingDevicesFromTheTable) {
  std::string plain = write_table("plain", "data");
  // The table describes both /dev/null and a plain file, so the plain file is rejected for not
  // being a device rather than for being missing from the table.
  global_params.VORRAW = write_table("vorraw", "# raw partitions\n/dev/null 1m 512 0\n" + plain + " 1 1 0\n");
  EXPECT_TRUE(choose_raw_partition("/dev/null"));
  EXPECT_TRUE(choose_raw_partition("/dev/null"));  // once in the list
  EXPECT_FALSE(choose_raw_partition("/dev/zero"));
  EXPECT_FALSE(choose_raw_partition(plain));
  ASSERT_EQ(chosen_raw_partitions().size(), 1u);
  EXPECT_EQ(chosen_raw_partitions()[0].size, 1048576u);
  EXPECT_EQ(diagnostics(), (Strings{
                               "vor: [E229] error - no raw-device description in vorraw table: \"/dev/zero\"",
                               "vor: [W230] warning - invalid raw-device specified (& ignored): \"" + plain + "\""}));
  release_raw_partition_table();
  EXPECT_TRUE(chosen_raw_partitions().empty());
}

// A table path that does not exist makes the choice fail with E228 naming that path.
TEST_F(RawPartitionTest, UnreadableTableIsReported) {
  global_params.VORRAW = dir_ + "/missing";
  EXPECT_FALSE(choose_raw_partition("/dev/null"));
  EXPECT_EQ(diagnostics(), Strings{"vor: [E228] error - unable to read raw-partition file: \"" + dir_ + "/missing\""});
}

}  // namespace
}  // namespace vor
