/*
 * Checks rounding, the soundness test and device limits at each edge: zero, one block, just under
 * and over 64 MiB, and sizes too large to round.
 */
#include "vor/format/buffer_sizes.h"

#include <gtest/gtest.h>

#include <climits>

namespace vor {
namespace {

struct SizeCase {
  unsigned long bytes;
  unsigned long rounded;
  bool sound;  // as it stands, before rounding
};

// Soundness is judged on the size before rounding: 3000 rounds to 4096 yet is not sound, and
// 67108865 rounds to 67110912, which is itself above the largest buffer.
TEST(BufferSizesTest, WholeBlocksFromOneBlockTo64MiB) {
  const SizeCase cases[] = {
      {0, 0, false},
      {1, 2048, false},
      {2047, 2048, false},
      {2048, 2048, true},
      {3000, 4096, false},
      {20480, 20480, true},
      {67108863, 67108864, false},
      {67108864, 67108864, true},
      {67108865, 67110912, false},
      {67110912, 67110912, false},
      {0xfffff800UL, 0xfffff800UL, false},
      {ULONG_MAX, ULONG_MAX, false},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(round_up_to_whole_blocks(c.bytes), c.rounded) << c.bytes;
    EXPECT_EQ(is_sound_buffer_size(c.bytes), c.sound) << c.bytes;
  }
}

// A maxbufsize of 0 stays 0, meaning no limit; 30000 bytes need 15 blocks, so the limit is 30720.
TEST(BufferSizesTest, DeviceLimitIsWholeBlocksAndZeroIsNone) {
  EXPECT_EQ(buffer_limit_of(0), 0u);
  EXPECT_EQ(buffer_limit_of(1), 2048u);
  EXPECT_EQ(buffer_limit_of(1000), 2048u);
  EXPECT_EQ(buffer_limit_of(2048), 2048u);
  EXPECT_EQ(buffer_limit_of(30000), 30720u);
  EXPECT_EQ(buffer_limit_of(67108864), 67108864u);
}

}  // namespace
}  // namespace vor
