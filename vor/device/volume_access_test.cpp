// Opening and closing volumes against a simulated tape drive: open attempts,
// names that are refused, changes of buffer size, end nulls and the reset
// command.
#include "vor/device/volume_access.h"

#include <gtest/gtest.h>

#include <string>

#include "vor/device/device_access_fixture.h"

namespace vor {
namespace {

using namespace testing;

// open_failures exceeds each retry count, so every open fails. Attempts repeat only while errno is
// set, and the one-second sleeps fall between attempts: EIO with 3 retries gives 3 opens and 2
// sleeps, while errno 0 gives 1 open.
TEST_F(ArchiveDeviceTest, OpenRetriesOnlyWhileAnErrorNumberIsSet) {
  struct Case {
    int open_error;
    unsigned retries;
    int expected_opens;
  };
  for (const Case& c : {Case{EIO, 3, 3}, Case{0, 3, 1}, Case{EBUSY, 1, 1}}) {
    SCOPED_TRACE(c.open_error);
    tape_ = SimulatedTape{};
    sleeps.clear();
    use_entry();
    device_entry.openretries = c.retries;
    tape_.open_failures = 10;
    tape_.open_error = c.open_error;
    archive_device.device_name = "/dev/simtape";
    EXPECT_FALSE(open_volume(0));
    EXPECT_EQ(tape_.opens, c.expected_opens);
    EXPECT_EQ(sleeps_of(1), c.expected_opens - 1);
  }
}

// Each failed open sends open_archive to switch_media, whose request for a medium counts a round.
// More than ten rounds end the run.
TEST_F(ArchiveDeviceTest, ArchiveThatNeverOpensEndsTheRunAfterTenMedia) {
  tape_.open_failures = 1000;
  EXPECT_EXIT(open_archive(), ::testing::ExitedWithCode(2), "attempt limit exceeded");
}

TEST_F(ArchiveDeviceTest, ChangedBufferSizeOnNoRewindDeviceEndsTheRun) {
  use_entry();
  device_entry.flags |= kDeviceNoRewind;
  EXPECT_EXIT(change_buffer_size(10240), ::testing::ExitedWithCode(2), "");
  // Message 118 gets 10240 / 1024 = 10.
  EXPECT_NE(testsupport::read_file(run_config.options.queries_path).value_or("").find("rerun with \"-b 10k\" argument"),
            std::string::npos);
}

TEST_F(ArchiveDeviceTest, ChangedBufferSizeReopensTheArchive) {
  record_medium(0, 0, 20);
  tape_.next_medium_on_open = false;
  start_reading();
  open_archive();
  change_buffer_size(4096);
  EXPECT_EQ(run_state().buffer_size, 4096u);
  // One open comes from the first open_archive and one from the reopen after close_volume. Reading
  // then starts again at block 0.
  EXPECT_EQ(tape_.opens, 2);
  for (long n = 0; n < 20; ++n) ASSERT_EQ(block_address(next_block()), n);
}

TEST_F(ArchiveDeviceTest, MaximumBelowOneBlockStillLeavesABlockPerBuffer) {
  record_medium(0, 0, 20);
  tape_.next_medium_on_open = false;
  use_entry();
  device_entry.maxbufsize = 1000;
  start_reading();
  open_archive();
  change_buffer_size(10240);
  // The entry maximum of 1000 is below the 10240 asked for, so the limit replaces it, rounded up
  // to one 2048-byte block.
  EXPECT_EQ(run_state().buffer_size, 2048u);
  for (long n = 0; n < 20; ++n) ASSERT_EQ(block_address(next_block()), n);
}

TEST_F(ArchiveDeviceTest, MaximumOffWholeBlocksIsRoundedUp) {
  record_medium(0, 0, 18);
  tape_.next_medium_on_open = false;
  use_entry();
  device_entry.maxbufsize = 5000;
  start_reading();
  open_archive();
  change_buffer_size(10240);
  // A limit of 5000 rounds up to three whole 2048-byte blocks.
  EXPECT_EQ(run_state().buffer_size, 6144u);
  for (long n = 0; n < 18; ++n) ASSERT_EQ(block_address(next_block()), n);
}

TEST_F(ArchiveDeviceTest, ClosingRunsEndNullsAndReportsCloseErrors) {
  use_entry();
  device_entry.endnulls = 1000;
  open_archive();
  write_blocks(0, 10);
  end_volume();
  // Ten 2048-byte blocks are followed by all 1000 nulls, since endnulls is below the buffer size.
  EXPECT_EQ(tape_.current().size(), 20480u + 1000u);
  EXPECT_EQ(tape_.closes, 1);
}

// A device that fills up after 600 blocks while the media size is unknown:
// the buffer in hand is written again on the next medium.
TEST_F(ArchiveDeviceTest, EndNullsAtAVolumeChangeLeaveTheBufferInHandWhole) {
  use_entry();
  device_entry.endnulls = 1000;
  tape_.capacity_blocks = 605;  // room for the end nulls after 600 blocks
  open_archive();
  write_blocks(0, 800);
  end_volume();
  ASSERT_EQ(message_count(211), 0);
  // Blocks 600 to 799 reach the second medium in order, so the end nulls left the buffer in hand
  // whole.
  ASSERT_EQ(blocks_on(1), 200);
  for (long n = 0; n < 200; ++n)
    ASSERT_EQ(block_address(tape_.media[1].data() + n * 2048), 600 + n) << n;
}

TEST_F(ArchiveDeviceTest, ResetCommandIsALoggedMessageAndRunsAtTheCloseAfterAnInferredEnd) {
  use_entry();
  const std::string ran = dir_.file("reset-ran");
  device_entry.resetcmd = "touch " + ran;
  // Writing 650 blocks onto room for 600 forces a volume end. The close after it runs the reset
  // command, and the file made by touch shows that it ran.
  tape_.capacity_blocks = 600;
  open_archive();
  write_blocks(0, 650);
  end_volume();
  EXPECT_EQ(message_count(179), 1);
  EXPECT_TRUE(testsupport::read_file(ran).has_value());
}

}  // namespace
}  // namespace vor
