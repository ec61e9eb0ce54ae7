/*
 * Checks the sizing rules of the double-buffer ring and the shared-memory probe: ring_sizes
 * against a table of limits, ring_threshold against ring counts, and largest_segment against the
 * running system.
 */
#include "vor/device/double_buffer.h"

#include <gtest/gtest.h>

namespace vor {
namespace {

// One row per case: the six inputs in ring_sizes' own argument order, then the expected segment
// size, segment count and needed value.
struct SizesCase {
  const char* what;
  unsigned long transfer, shmmax, shmall, shmseg, largest;
  long attachable;
  unsigned long segment_bytes;
  int segment_count;
  int needed;
};

TEST(DoubleBufferRingTest, SegmentSizeAndCountFollowTheLimits) {
  const SizesCase cases[] = {
      {"defaults with a 20 KB transfer", 20480, 65536, 327680, 5, 1u << 26, 256, 61440, 4, 0},
      {"shmseg=8 shmmax=40960 shmall from them", 20480, 40960, 327680, 8, 1u << 26, 256, 40960, 7, 0},
      {"few attachable segments", 20480, 65536, 327680, 5, 1u << 26, 3, 61440, 2, 0},
      {"largest segment below shmmax", 20480, 65536, 327680, 5, 45000, 256, 40960, 4, 0},
      {"transfer above shmmax", 102400, 65536, 1048576, 5, 1u << 26, 256, 102400, 4, 0},
      {"no transfer size: 20 KB", 0, 65536, 327680, 5, 1u << 26, 256, 61440, 4, 0},
      {"largest segment below one transfer", 20480, 65536, 327680, 5, 10000, 256, 0, 0, 0},
      {"shmall for one segment only", 20480, 65536, 61440, 5, 1u << 26, 256, 0, 0, 1},
      {"no segment attachable", 20480, 65536, 327680, 5, 1u << 26, 0, 0, 0, 0},
  };
  for (const SizesCase& c : cases) {
    RingSizes sizes = ring_sizes(c.transfer, c.shmmax, c.shmall, c.shmseg, c.largest, c.attachable);
    EXPECT_EQ(sizes.segment_count, c.segment_count) << c.what;
    // Segment size is compared only when a ring can be made; with a count of 0 its value is not
    // asserted.
    if (c.segment_count > 0) {
      EXPECT_EQ(sizes.segment_bytes, c.segment_bytes) << c.what;
    }
    EXPECT_EQ(sizes.needed, c.needed) << c.what;
  }
}

TEST(DoubleBufferRingTest, ConsumerWaitsForHalfTheRingAndAtLeastOneSegment) {
  EXPECT_EQ(ring_threshold(1), 1);
  EXPECT_EQ(ring_threshold(2), 1);
  EXPECT_EQ(ring_threshold(4), 2);
  // Seven segments give three, so half is rounded down, while a single segment still gives one
  // rather than zero.
  EXPECT_EQ(ring_threshold(7), 3);
  EXPECT_EQ(ring_threshold(32), 16);
}

TEST(DoubleBufferRingTest, LargestSegmentIsProbedAndCapped) {
  unsigned long largest = largest_segment();
  EXPECT_GT(largest, 0u) << "System V shared memory works on this machine";
  EXPECT_LE(largest, 64ul * 1024 * 1024);
  // A second call must return the same value, since the probe runs once per run.
  EXPECT_EQ(largest_segment(), largest);
}

}  // namespace
}  // namespace vor
