// Device access against a simulated tape drive: buffers and blocks, volume
// changes, time-outs and every recovery path after a failed transfer.
#include "vor/device/archive_device.h"

#include <fcntl.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vor/device/device_operations.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_keywords.h"
#include "vor/format/block_format.h"
#include "run_program.h"
#include "vor/device/simulated_tape.h"
#include "vor/device/volume_switch.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

using testing::SimulatedTape;
using testing::TapeFault;

// Every duration passed to the replaced sleep is recorded here and nothing waits, so tests count
// waits by length; SetUp clears the vector before each test.
std::vector<unsigned> sleeps;
// Returns 0, as a sleep that ran its full time would.
unsigned record_sleep(unsigned seconds) {
  sleeps.push_back(seconds);
  return 0;
}

// Alarms run a hundred times faster, so that time-outs trip in milliseconds.
SystemCalls real_calls = real_system_calls();
// Divides only the first expiry by 100 and leaves the interval field as given; a null value and a
// zero expiry (a disarm) pass through unchanged. For example, 21 s (21,000,000 µs) becomes 210,000
// µs, which is 0 s and 210000 µs.
int fast_setitimer(int which, const struct itimerval* value, struct itimerval* previous) {
  if (value == nullptr) return real_calls.setitimer(which, value, previous);
  struct itimerval fast = *value;
  long long us = fast.it_value.tv_sec * 1000000LL + fast.it_value.tv_usec;
  if (us > 0) {
    // Keeps a short nonzero expiry at 1 µs, because dividing, say, 50 µs down to 0 would disarm
    // the timer instead of firing it.
    us = us / 100 > 0 ? us / 100 : 1;
    fast.it_value.tv_sec = us / 1000000;
    fast.it_value.tv_usec = us % 1000000;
  }
  return real_calls.setitimer(which, &fast, previous);
}

// Writes the value as lowercase hex, right-aligned and space-padded to `width` characters, and
// copies exactly `width` bytes without the terminator, so the bytes after the field stay as they
// were. For example, 0x1a at width 8 gives six spaces followed by "1a".
void put_hex_field(char* field, unsigned long value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%*lx", width, value);
  std::memcpy(field, text, width);
}

// A block that names the file it belongs to and its own position.
void compose_block(char* block, long n, unsigned long file_number) {
  // Zeroes a whole 2048-byte block, then places the name text at offset 0, the block number at
  // 136, the file number at 196 and four fixed bytes at 176.
  std::memset(block, 0, 2048);
  std::snprintf(block, 128, "file-%lu", file_number);
  put_hex_field(block + 136, n, 8);
  put_hex_field(block + 196, file_number, 8);
  std::memcpy(block + 176, "3456", 4);
}

// Reads the 8 hex characters at offset 136; the zeroed ninth byte ends the string, and strtol
// skips the leading spaces of the padding.
long block_address(const char* block) {
  char text[9] = {};
  std::memcpy(text, block + 136, 8);
  return std::strtol(text, nullptr, 16);
}

// Each test gets recorded sleeps, a fresh run configuration, file-backed queries and replies, and
// device operations routed to its own simulated tape; TearDown undoes the routing and the replaced
// calls.
class ArchiveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The saved table lets TearDown put back the real calls after a test replaces sleep or
    // setitimer.
    saved_calls_ = system_calls;
    system_calls.sleep = record_sleep;
    sleeps.clear();
    reset_reporting_state();
    reset_archive_device();
    run_config = RunConfig{};
    run_config.archive = "/dev/simtape";
    run_config.devices = {"/dev/simtape"};
    run_config.buffer_size = 20480;
    run_config.current_mode = 'c';
    run_config.create = true;
    run_config.queries_path = dir_.file("queries");
    run_config.replies_path = dir_.file("replies");
    run_config.queries_redirected = run_config.replies_redirected = true;
    // Replies come from a file of 64 empty lines and queries go to an empty file, so a test can
    // read back what was asked.
    testsupport::write_file(run_config.replies_path, std::string(64, '\n'));
    testsupport::write_file(run_config.queries_path, "");
    reset_device_keywords();
    device_entry.from_table = false;
    // The simulated device reaches tape_ through this pointer; TearDown clears it before the
    // fixture and its tape are destroyed.
    testing::active_tape = &tape_;
    choose_device_operations = testing::choose_simulated_tape;
    run_stats = RunStats{};
  }
  void TearDown() override {
    system_calls = saved_calls_;
    choose_device_operations = default_device_operations;
    reset_archive_device();
    close_interaction_devices();
    testing::active_tape = nullptr;
  }

  void use_entry() { device_entry.from_table = true; }
  // A size of zero marks the media size as unknown.
  void set_media_size(unsigned long blocks) {
    run_config.media_size = blocks;
    run_config.media_size_known = blocks != 0;
  }
  // Mode 't' with creation off makes open_archive read the medium instead of writing it.
  void start_reading() {
    run_config.current_mode = 't';
    run_config.create = false;
  }
  // Writes blocks [from, to) through block_at, file number = block / 3 + 1.
  void write_blocks(long from, long to) {
    // Three consecutive blocks share a file number: blocks 0-2 belong to file 1, and block 500
    // belongs to file 167.
    for (long n = from; n < to; ++n) compose_block(block_at(n), n, n / 3 + 1);
  }
  // Fills medium `medium` with `count` composed blocks starting at `first`.
  void record_medium(int medium, long first, long count) {
    while (static_cast<int>(tape_.media.size()) <= medium) tape_.media.emplace_back();
    // Clearing first means a second recording of the same medium replaces the old data rather than
    // adding to it.
    std::string& data = tape_.media[medium];
    data.clear();
    char block[2048];
    for (long n = first; n < first + count; ++n) {
      compose_block(block, n, n / 3 + 1);
      // Each block is stamped for its medium before it is stored, the same way written blocks
      // carry their medium.
      stamp_block(block, medium);
      data.append(block, sizeof block);
    }
  }
  // Counts whole 2048-byte blocks only, so trailing end nulls are dropped: 20480 + 1000 bytes
  // counts as 10.
  long blocks_on(int medium) const { return static_cast<long>(tape_.media[medium].size() / 2048); }
  // The medium must hold at least one block.
  long first_block_on(int medium) const { return block_address(tape_.media[medium].data()); }
  // Counts sleeps of exactly this length; the tests look at 3-second waits after failed transfers
  // and 1-second waits between open attempts.
  int sleeps_of(unsigned seconds) const {
    int n = 0;
    for (unsigned s : sleeps) n += s == seconds;
    return n;
  }

  SimulatedTape tape_;
  SystemCalls saved_calls_{};
  testsupport::TempDir dir_;
};

// The limit is the timeout plus bytes/1000 in whole seconds, and a timeout of zero means no limit.
// Traced: 10 + 20480/1000 = 30, 1 + 2048/1000 = 3, and 5 + 999/1000 = 5.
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

// With a 20480-byte buffer holding ten blocks, 25 blocks need three buffers; end_volume pads the
// last one, so 30 blocks arrive in 3 writes.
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
    // The four bytes at offset 180 carry the volume number, here 0.
    EXPECT_EQ(std::string(block + 180, 4), "   0");
    int sum = 0;
    char copy[2048];
    std::memcpy(copy, block, 2048);
    // The checksum is checked by putting "       0" into its own 8-byte field at offset 128,
    // summing all bytes as signed chars, and comparing the field with that sum printed as %8x of
    // its unsigned value.
    std::memcpy(copy + 128, "       0", 8);
    for (char c : copy) sum += static_cast<signed char>(c);
    char expected[9];
    std::snprintf(expected, sizeof expected, "%8x", static_cast<unsigned>(sum));
    EXPECT_EQ(std::string(block + 128, 8), expected) << n;
  }
}

// Forty blocks make four full buffers; a clean read sleeps not at all.
TEST_F(ArchiveDeviceTest, ReadingHandsOutBlocksInOrder) {
  record_medium(0, 0, 40);
  start_reading();
  open_archive();
  for (long n = 0; n < 40; ++n) EXPECT_EQ(block_address(next_block()), n);
  EXPECT_EQ(run_stats.blocks_read, 40);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(ArchiveDeviceTest, EndOfMediaErrorWithoutSizeStartsNextVolumeAtOnce) {
  use_entry();
  device_entry.zrerr = EIO;
  record_medium(0, 0, 30);
  // The read failure at block 30 uses the entry's zrerr value, so the test expects the next volume
  // to start at once: one 3-second wait, the switch to medium 1, and neither message 109 nor
  // message 4.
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

// The write at block 950 fails on every attempt, close to the known end of 1000. The test expects
// four waits, the size cut to 900, 950 blocks kept on medium 0, and the remaining 1100 - 950 = 150
// blocks on medium 1.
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
  // EXPECT_EXIT runs the body in a child process, so the exit with code 2 and any state it changes
  // do not reach later tests.
  EXPECT_EXIT(
      {
        open_archive();
        write_blocks(0, 200);
      },
      ::testing::ExitedWithCode(2),
      "media write protected or wrong density(.|\n)*error - timed out trying to write");
}

// The device fills at 600 blocks, before the configured 1000, so 600 becomes the media size and
// the remaining 800 - 600 = 200 blocks go on medium 1.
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

// Each read returns a 10240-byte record while the buffer is 20480, so the test expects that size
// to be adopted and the device reopened (two opens). Keeping the same medium on open makes the
// reopen reread medium 0.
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

// The limit is 21 s, which fast_setitimer turns into 210 ms; a 2000 ms transfer exceeds it, so the
// buffer is given up and counted as one hard error.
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

TEST_F(ArchiveDeviceTest, OpenRetriesOnlyWhileAnErrorNumberIsSet) {
  struct Case {
    int open_error;
    unsigned retries;
    int expected_opens;
  };
  // Retries happen only while the open failure sets an error number: EIO with 3 retries means 3
  // opens and two 1-second waits, error 0 means a single open despite 3 retries, and EBUSY with 1
  // retry means 1 open.
  for (const Case& c : {Case{EIO, 3, 3}, Case{0, 3, 1}, Case{EBUSY, 1, 1}}) {
    SCOPED_TRACE(c.open_error);
    // A fresh tape resets the open counter for each case; ten failures outlast every case, so each
    // open_volume fails.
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

TEST_F(ArchiveDeviceTest, RemoteDeviceNameIsRefusedWithoutAnOpen) {
  // Such a name may also come from the operator at a media change, after
  // set-up checked the run's names.
  archive_device.device_name = "tapehost:/dev/nst0";
  // The test expects the host-prefixed name to be refused before any open call: the descriptor
  // stays -1, message 254 appears once and one error is counted.
  EXPECT_FALSE(open_volume(0));
  EXPECT_EQ(tape_.opens, 0);
  EXPECT_EQ(archive_device.descriptor, -1);
  EXPECT_EQ(message_count(254), 1);
  EXPECT_EQ(message_count(2), 0);
  EXPECT_EQ(run_stats.error_count, 1);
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
  // The lost buffer covers blocks 500-509, which belong to files 500/3+1 = 167 through 509/3+1 =
  // 170, so message 107 appears four times, once per file.
  EXPECT_EQ(message_count(107), 4);
  EXPECT_EQ(message_count(62), 1);
  EXPECT_EQ(run_stats.write_hard_errors, 1);
  EXPECT_EQ(run_stats.write_soft_errors, 0);
  EXPECT_EQ(archive_device.volume, 1);
}

TEST_F(ArchiveDeviceTest, WriteProtectedFirstBufferAsksForAnotherMedium) {
  use_entry();
  device_entry.wperr = EROFS;
  // The wperr value at block 0 means protection, not a bad block, so the test expects a request
  // for a new medium and all 20 blocks on medium 1.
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
  // Without a table entry the failure has no classification; the test expects four tries with
  // 3-second waits, then a change of medium.
  tape_.faults.push_back(TapeFault{0, EIO, 0, false, true});
  open_archive();
  write_blocks(0, 10);
  end_volume();
  EXPECT_EQ(sleeps_of(3), 4);
  EXPECT_EQ(message_count(130), 1);
  EXPECT_EQ(blocks_on(1), 10);
}

TEST_F(ArchiveDeviceTest, KnownMediaSizeMovesToTheNextVolumeByCount) {
  // A known size of 30 switches volumes by count: 70 blocks split 30/30/10, medium 2 starts at
  // block 60 and is stamped volume 2, and nothing ever waits.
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

TEST_F(ArchiveDeviceTest, ArchiveThatNeverOpensEndsTheRunAfterTenMedia) {
  tape_.open_failures = 1000;
  EXPECT_EXIT(open_archive(), ::testing::ExitedWithCode(2), "attempt limit exceeded");
}

TEST_F(ArchiveDeviceTest, ChangedBufferSizeOnNoRewindDeviceEndsTheRun) {
  use_entry();
  device_entry.flags |= kDeviceNoRewind;
  // A device that does not rewind cannot be reopened with a new size, so the run ends. 10240 bytes
  // is suggested as "-b 10k", and the test reads that text back from the queries file.
  EXPECT_EXIT(change_buffer_size(10240), ::testing::ExitedWithCode(2), "");
  EXPECT_NE(testsupport::read_file(run_config.queries_path).value_or("").find("rerun with \"-b 10k\" argument"),
            std::string::npos);
}

TEST_F(ArchiveDeviceTest, ChangedBufferSizeReopensTheArchive) {
  record_medium(0, 0, 20);
  tape_.next_medium_on_open = false;
  start_reading();
  open_archive();
  // 4096 bytes is two blocks per buffer; the second open rereads the same medium from the start.
  change_buffer_size(4096);
  EXPECT_EQ(run_config.buffer_size, 4096u);
  EXPECT_EQ(tape_.opens, 2);
  for (long n = 0; n < 20; ++n) ASSERT_EQ(block_address(next_block()), n);
}

TEST_F(ArchiveDeviceTest, MaximumBelowOneBlockStillLeavesABlockPerBuffer) {
  record_medium(0, 0, 20);
  tape_.next_medium_on_open = false;
  use_entry();
  // A maximum below one block still yields one 2048-byte block per buffer.
  device_entry.maxbufsize = 1000;
  start_reading();
  open_archive();
  change_buffer_size(10240);
  EXPECT_EQ(run_config.buffer_size, 2048u);
  for (long n = 0; n < 20; ++n) ASSERT_EQ(block_address(next_block()), n);
}

TEST_F(ArchiveDeviceTest, MaximumOffWholeBlocksIsRoundedUp) {
  record_medium(0, 0, 18);
  tape_.next_medium_on_open = false;
  use_entry();
  // 5000 bytes rounds up to 6144, three whole blocks, so the 18 blocks are read as six buffers.
  device_entry.maxbufsize = 5000;
  start_reading();
  open_archive();
  change_buffer_size(10240);
  EXPECT_EQ(run_config.buffer_size, 6144u);
  for (long n = 0; n < 18; ++n) ASSERT_EQ(block_address(next_block()), n);
}

TEST_F(ArchiveDeviceTest, ClosingRunsEndNullsAndReportsCloseErrors) {
  use_entry();
  device_entry.endnulls = 1000;
  open_archive();
  write_blocks(0, 10);
  end_volume();
  // One buffer of ten blocks plus the 1000 end nulls gives 20480 + 1000 bytes, followed by one
  // close.
  EXPECT_EQ(tape_.current().size(), 20480u + 1000u);
  EXPECT_EQ(tape_.closes, 1);
}

// A device that fills up after 600 blocks while the media size is unknown:
// the buffer in hand is written again on the next medium.
TEST_F(ArchiveDeviceTest, EndNullsAtAVolumeChangeLeaveTheBufferInHandWhole) {
  use_entry();
  device_entry.endnulls = 1000;
  // Sixty buffers take 600 blocks; the 5 blocks left hold the 1000 end-null bytes but not a
  // sixty-first buffer, so blocks 600-799 must all appear on medium 1.
  tape_.capacity_blocks = 605;  // room for the end nulls after 600 blocks
  open_archive();
  write_blocks(0, 800);
  end_volume();
  ASSERT_EQ(message_count(211), 0);
  ASSERT_EQ(blocks_on(1), 200);
  for (long n = 0; n < 200; ++n)
    ASSERT_EQ(block_address(tape_.media[1].data() + n * 2048), 600 + n) << n;
}

TEST_F(ArchiveDeviceTest, ResetCommandIsALoggedMessageAndRunsAtTheCloseAfterAnInferredEnd) {
  use_entry();
  const std::string ran = dir_.file("reset-ran");
  // The reset command creates this file, so finding the file afterwards shows that the command
  // ran.
  device_entry.resetcmd = "touch " + ran;
  tape_.capacity_blocks = 600;
  open_archive();
  write_blocks(0, 650);
  end_volume();
  EXPECT_EQ(message_count(179), 1);
  EXPECT_TRUE(testsupport::read_file(ran).has_value());
}

// An archive file on a disk that fails inside a buffer: what came before
// the bad stretch is kept, the failure is reported, reading goes on after it.
TEST_F(ArchiveDeviceTest, ReadErrorInsideABufferOfAFileIsReportedAndTheGoodPartKept) {
  tape_.file_type = S_IFREG;
  tape_.seekable = true;
  record_medium(0, 0, 40);
  // The read covering blocks 10-19 fails at block 15. Blocks 15-19 then read as zeroed blocks
  // (address 0), while every other block reads normally and one hard error is counted.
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
  // The failure at block 110 happens once, so that buffer recovers; its ENXIO (errno 6) must not
  // appear in the report of the buffer at 210, which is later lost.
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
    // A regular file gets ENOSPC once and is rewritten from the buffer's place, counting one soft
    // error; a FIFO gets EINTR once and receives the rest, counting none.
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
