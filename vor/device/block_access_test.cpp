// Buffered block access against a simulated tape drive: whole stamped
// buffers, blocks handed out in order, volumes by count and transfers that
// stop short once.
#include "vor/device/block_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vor/device/device_access_fixture.h"

namespace vor {
namespace {

using namespace testing;

TEST_F(ArchiveDeviceTest, TransferLimitIsTimeoutPlusOneSecondPerThousandBytes) {
  struct Case {
    long timeout;
    unsigned long bytes;
    unsigned long seconds;
  };
  for (const Case& c : {Case{10, 20480, 30}, Case{0, 20480, 0}, Case{1, 2048, 3}, Case{5, 999, 5}}) {
    EXPECT_EQ(transfer_time_limit(c.timeout, c.bytes), c.seconds) << c.timeout << " " << c.bytes;
  }
}

TEST_F(ArchiveDeviceTest, BlocksGoOutInWholeStampedBuffers) {
  open_archive();
  write_blocks(0, 25);
  end_volume();
  ASSERT_EQ(blocks_on(0), 30);  // three buffers of ten blocks
  EXPECT_EQ(tape_.writes, 3);
  EXPECT_EQ(run_stats.blocks_written, 30);
  for (long n = 0; n < 25; ++n) {
    const char* block = tape_.current().data() + n * 2048;
    EXPECT_EQ(block_address(block), n);
    EXPECT_EQ(std::string(block + 180, 4), "   0");
    int sum = 0;
    char copy[2048];
    std::memcpy(copy, block, 2048);
    std::memcpy(copy + 128, "       0", 8);
    for (char c : copy) sum += static_cast<signed char>(c);
    char expected[9];
    std::snprintf(expected, sizeof expected, "%8x", static_cast<unsigned>(sum));
    EXPECT_EQ(std::string(block + 128, 8), expected) << n;
  }
}

TEST_F(ArchiveDeviceTest, ReadingHandsOutBlocksInOrder) {
  record_medium(0, 0, 40);
  start_reading();
  open_archive();
  for (long n = 0; n < 40; ++n) EXPECT_EQ(block_address(next_block()), n);
  EXPECT_EQ(run_stats.blocks_read, 40);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(ArchiveDeviceTest, KnownMediaSizeMovesToTheNextVolumeByCount) {
  set_media_size(30);
  open_archive();
  write_blocks(0, 70);
  end_volume();
  EXPECT_EQ(blocks_on(0), 30);
  EXPECT_EQ(blocks_on(1), 30);
  EXPECT_EQ(blocks_on(2), 10);
  EXPECT_EQ(first_block_on(2), 60);
  EXPECT_EQ(std::string(tape_.media[2].data() + 180, 4), "   2");
  EXPECT_TRUE(sleeps.empty());
}

// A write that stops short once: an archive file is written again from the
// buffer's place, a pipe or FIFO (its reader was slow when a signal came)
// gets the rest; either way each block is there once, where it belongs.
TEST_F(ArchiveDeviceTest, WriteCutShortOnceLeavesEveryBlockOnceInPlace) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "file");
    tape_ = SimulatedTape{};
    reset_archive_device();
    run_stats = RunStats{};
    tape_.file_type = fifo ? S_IFIFO : S_IFREG;
    tape_.seekable = !fifo;
    TapeFault once{15, fifo ? EINTR : ENOSPC, 0, false, true};
    once.times = 1;
    tape_.faults.push_back(once);
    open_archive();
    write_blocks(0, 30);
    end_volume();
    ASSERT_EQ(blocks_on(0), 30);
    for (long n = 0; n < 30; ++n) EXPECT_EQ(block_address(tape_.media[0].data() + n * 2048), n) << n;
    EXPECT_EQ(run_stats.write_soft_errors, fifo ? 0 : 1);
  }
}

}  // namespace
}  // namespace vor
