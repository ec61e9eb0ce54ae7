// Recovery after failed or short transfers against a simulated tape drive:
// every class of failure, inferred ends of volume, lost buffers, time-outs.
#include "vor/device/transfer_recovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "vor/device/device_access_fixture.h"

namespace vor {
namespace {

using namespace testing;

TEST_F(ArchiveDeviceTest, EndOfMediaErrorWithoutSizeStartsNextVolumeAtOnce) {
  use_entry();
  device_entry.zrerr = EIO;
  record_medium(0, 0, 30);
  tape_.faults.push_back(TapeFault{30, EIO, 0, true, false});
  record_medium(1, 30, 20);
  start_reading();
  open_archive();
  for (long n = 0; n < 50; ++n) ASSERT_EQ(block_address(next_block()), n);
  EXPECT_EQ(archive_device.volume, 1);
  EXPECT_EQ(sleeps_of(3), 1);  // one failed read, no retries
  EXPECT_EQ(message_count(109), 0);
  EXPECT_EQ(message_count(4), 0);
}

TEST_F(ArchiveDeviceTest, UnclassifiedWriteErrorNearKnownEndShrinksTheMediaSize) {
  use_entry();
  set_media_size(1000);
  tape_.faults.push_back(TapeFault{950, EIO, 0, false, true});
  open_archive();
  write_blocks(0, 1100);
  end_volume();
  EXPECT_EQ(sleeps_of(3), 4);  // four attempts at block 950
  EXPECT_EQ(message_count(109), 1);
  EXPECT_EQ(message_count(177), 1);
  EXPECT_EQ(run_config.media_size, 900u);
  EXPECT_EQ(blocks_on(0), 950);
  EXPECT_EQ(first_block_on(1), 950);
  EXPECT_EQ(blocks_on(1), 150);
}

TEST_F(ArchiveDeviceTest, UnclassifiedWriteErrorEarlyOnAVolumeEndsTheRun) {
  use_entry();
  set_media_size(1000);
  tape_.faults.push_back(TapeFault{50, EIO, 0, false, true});
  EXPECT_EXIT(
      {
        open_archive();
        write_blocks(0, 200);
      },
      ::testing::ExitedWithCode(2),
      "media write protected or wrong density(.|\n)*error - timed out trying to write");
}

TEST_F(ArchiveDeviceTest, FullDeviceOfKnownSizeAdoptsTheBlocksWritten) {
  use_entry();
  set_media_size(1000);
  tape_.capacity_blocks = 600;
  open_archive();
  write_blocks(0, 800);
  end_volume();
  EXPECT_EQ(message_count(132), 1);
  EXPECT_EQ(run_config.media_size, 600u);
  EXPECT_EQ(blocks_on(0), 600);
  EXPECT_EQ(first_block_on(1), 600);
  EXPECT_EQ(blocks_on(1), 200);
  EXPECT_EQ(sleeps_of(3), 1);
}

TEST_F(ArchiveDeviceTest, RawTapeAdoptsTheSizeOfAShortFirstRead) {
  use_entry();
  device_entry.flags |= kDeviceRawTape;
  record_medium(0, 0, 30);
  tape_.next_medium_on_open = false;
  tape_.record_bytes = 10240;
  start_reading();
  open_archive();
  EXPECT_EQ(run_config.buffer_size, 10240u);
  EXPECT_EQ(tape_.opens, 2);
  for (long n = 0; n < 30; ++n) ASSERT_EQ(block_address(next_block()), n);
  EXPECT_EQ(archive_device.volume, 0);
}

TEST_F(ArchiveDeviceTest, SlowWriteTimesOutAndTheBufferIsLost) {
  system_calls.setitimer = fast_setitimer;
  use_entry();
  device_entry.iotimeout = 1;  // 1 + 20 s for a 20480-byte buffer, run 100 times faster
  tape_.transfer_delay_ms = 2000;
  open_archive();
  write_blocks(0, 10);
  flush_buffer();
  EXPECT_TRUE(archive_device.write_timeout_seen);
  EXPECT_TRUE(archive_device.last_buffer_given_up);
  EXPECT_EQ(message_count(154), 1);
  EXPECT_EQ(message_count(5), 1);
  EXPECT_EQ(run_stats.write_hard_errors, 1);
  EXPECT_EQ(run_stats.write_soft_errors, 0);
}

TEST_F(ArchiveDeviceTest, LostWriteBufferNamesEachFileOnce) {
  use_entry();
  set_media_size(1000);
  tape_.faults.push_back(TapeFault{500, EIO, 0, false, true});
  open_archive();
  write_blocks(0, 510);
  flush_buffer();
  // Blocks 500-509 belong to files 167-170 (three blocks each).
  EXPECT_EQ(message_count(5), 1);
  EXPECT_EQ(message_count(107), 4);
  EXPECT_EQ(message_count(62), 1);
  EXPECT_EQ(run_stats.write_hard_errors, 1);
  EXPECT_EQ(run_stats.write_soft_errors, 0);
  EXPECT_EQ(archive_device.volume, 1);
}

TEST_F(ArchiveDeviceTest, WriteProtectedFirstBufferAsksForAnotherMedium) {
  use_entry();
  device_entry.wperr = EROFS;
  tape_.faults.push_back(TapeFault{0, EROFS, 0, false, true});
  open_archive();
  write_blocks(0, 20);
  end_volume();
  EXPECT_EQ(message_count(67), 1);
  EXPECT_EQ(message_count(166), 1);  // starting volume [1] on the new medium
  EXPECT_EQ(blocks_on(0), 0);
  EXPECT_EQ(blocks_on(1), 20);
}

TEST_F(ArchiveDeviceTest, FirstBlockErrorWithoutEntryChangesMediumAfterFourAttempts) {
  tape_.faults.push_back(TapeFault{0, EIO, 0, false, true});
  open_archive();
  write_blocks(0, 10);
  end_volume();
  EXPECT_EQ(sleeps_of(3), 4);
  EXPECT_EQ(message_count(130), 1);
  EXPECT_EQ(blocks_on(1), 10);
}

// An archive file on a disk that fails inside a buffer: what came before
// the bad stretch is kept, the failure is reported, reading goes on after it.
TEST_F(ArchiveDeviceTest, ReadErrorInsideABufferOfAFileIsReportedAndTheGoodPartKept) {
  tape_.file_type = S_IFREG;
  tape_.seekable = true;
  record_medium(0, 0, 40);
  tape_.faults.push_back(TapeFault{15, EIO, 0, true, false, 17});
  set_media_size(1000);
  start_reading();
  ::testing::internal::CaptureStderr();
  open_archive();
  for (long n = 0; n < 40; ++n) {
    long expected = n >= 15 && n < 20 ? 0 : n;
    EXPECT_EQ(block_address(next_block()), expected) << n;
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(message_count(4), 1);
  EXPECT_NE(said.find("warning - archive read error at block 15: errno = 5"), std::string::npos) << said;
  EXPECT_EQ(run_stats.read_hard_errors, 1);
}

// The error text of a lost buffer is that of its own first failed try, not
// one left from an earlier buffer that recovered.
TEST_F(ArchiveDeviceTest, LostBufferShowsTheErrorOfItsOwnFirstTry) {
  set_media_size(1000);
  TapeFault earlier{110, ENXIO, 0, false, true};
  earlier.times = 1;
  tape_.faults.push_back(earlier);
  tape_.faults.push_back(TapeFault{215, EIO, 0, false, true});  // the write at 210 stops short
  open_archive();
  ::testing::internal::CaptureStderr();
  write_blocks(0, 220);
  flush_buffer();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("vor: [W005] warning - archive write error at block 210\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("errno = 6"), std::string::npos) << said;
}

}  // namespace
}  // namespace vor
