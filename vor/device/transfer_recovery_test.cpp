// Recovery after failed or short transfers against a simulated tape drive:
// every class of failure, inferred ends of volume, lost buffers, time-outs.
#include "vor/device/transfer_recovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ostream>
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
  EXPECT_EQ(run_state().media_size, 900u);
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
  EXPECT_EQ(run_state().media_size, 600u);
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
  EXPECT_EQ(run_state().buffer_size, 10240u);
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

// The branches of the recovery over the device entry's flags, the class of
// the failure and whether it strikes the first buffer of the volume.  A
// failure strikes the first buffer (block 0) or the third (block 20) of
// medium 0; the tape loads the next medium at every open, so a medium change
// or a reopen after formatting goes on with a good medium.
enum class Failure {
  kFirstError,               // the entry's first-error number (frerr / fwerr)
  kFirstErrorWriteProtect,   // both the first-error and the write-protect number
  kUnclassified,             // an error number the entry does not name
  kTimeOut,                  // the transfer outlasts the I/O time-out
};

struct RecoveryCase {
  const char* name;
  bool reading;
  std::uint32_t flags;         // kDeviceFormat, kDeviceAdvance
  Failure failure;
  bool first_buffer;
  unsigned long media_size;    // 0: unknown
  const char* format_command;  // fmtcmd, nullptr: none
  const char* reply;           // the operator's answer to the format prompt
  int devices;                 // device names given for the run
  // What the recovery says and does.
  int unformatted;             // "media appears to be unformatted" (63)
  int unformatted_or_protected;  // (108)
  int format_prompts;          // "should I try to format this device? (y/n/q)"
  int format_failures;         // "unable to format device" (138)
  int next_device;             // "switching to next device" (202)
  int assumed_ends;            // "assuming end of volume" (109)
  int read_time_outs;          // (153)
  int write_time_outs;         // (154)
  int lost_reads;              // "archive read error at block" (4)
  int lost_writes;             // "archive write error at block" (5)
  int attempts;                // recovery pauses (one per failed transfer)
  int volume;                  // volume in hand afterwards
  int holding_medium;          // medium holding the failed buffer's first block, -1 lost
  const char* run_ends;        // what the run says when it ends, nullptr: it goes on
};

std::ostream& operator<<(std::ostream& out, const RecoveryCase& c) { return out << c.name; }

constexpr std::uint32_t kNone = 0;
constexpr bool kRead = true, kWrite = false, kFirst = true, kLater = false;

const RecoveryCase kRecoveryCases[] = {
    // name                             mode    flags           failure                            first   size  fmtcmd   reply devs  63 108 120 138 202 109 153 154 4  5  att vol medium ends
    {"ReadFirstErrorOnFirstBuffer",     kRead,  kNone,          Failure::kFirstError,              kFirst, 0,    nullptr, "",   1,    1, 0,  0,  0,  0,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"ReadFirstErrorIgnoresFormat",     kRead,  kDeviceFormat,  Failure::kFirstError,              kFirst, 0,    "true",  "",   1,    1, 0,  0,  0,  0,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"ReadFirstErrorOnLaterBuffer",     kRead,  kNone,          Failure::kFirstError,              kLater, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  1,  0,  0,  0, 0, 4,  1,  1,     nullptr},
    {"WriteFirstErrorOnFirstBuffer",    kWrite, kNone,          Failure::kFirstError,              kFirst, 0,    nullptr, "",   1,    1, 0,  0,  0,  0,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"WriteFirstErrorFormats",          kWrite, kDeviceFormat,  Failure::kFirstError,              kFirst, 0,    "true",  "",   1,    0, 0,  0,  0,  0,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"WriteFirstErrorFormatFails",      kWrite, kDeviceFormat,  Failure::kFirstError,              kFirst, 0,    "false", "",   1,    0, 0,  0,  1,  0,  0,  0,  0,  0, 0, 1,  0,  2,     nullptr},
    {"ProtectedUnformattedOneDevice",   kWrite, kNone,          Failure::kFirstErrorWriteProtect,  kFirst, 0,    nullptr, "",   1,    0, 1,  0,  0,  0,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"ProtectedUnformattedTwoDevices",  kWrite, kNone,          Failure::kFirstErrorWriteProtect,  kFirst, 0,    nullptr, "",   2,    0, 1,  0,  0,  1,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"ProtectedUnformattedFormatYes",   kWrite, kDeviceFormat,  Failure::kFirstErrorWriteProtect,  kFirst, 0,    "true",  "y",  2,    0, 1,  1,  0,  0,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"ProtectedUnformattedFormatFails", kWrite, kDeviceFormat,  Failure::kFirstErrorWriteProtect,  kFirst, 0,    "false", "y",  2,    0, 1,  1,  1,  1,  0,  0,  0,  0, 0, 1,  0,  2,     nullptr},
    {"ProtectedUnformattedFormatNo",    kWrite, kDeviceFormat,  Failure::kFirstErrorWriteProtect,  kFirst, 0,    "true",  "n",  2,    0, 1,  1,  0,  1,  0,  0,  0,  0, 0, 1,  0,  1,     nullptr},
    {"ProtectedUnformattedFormatQuit",  kWrite, kDeviceFormat,  Failure::kFirstErrorWriteProtect,  kFirst, 0,    "true",  "q",  1,    0, 1,  1,  0,  0,  0,  0,  0,  0, 0, 1,  0,  -1,    "user entered Q => QUIT in routine \\[recover\\]"},
    {"ProtectedUnformattedLaterBuffer", kWrite, kNone,          Failure::kFirstErrorWriteProtect,  kLater, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  0,  0,  0,  0, 0, 4,  0,  -1,    "media write protected or wrong density(.|\n)*timed out trying to write"},
    {"AdvanceReadSizeUnknown",          kRead,  kDeviceAdvance, Failure::kUnclassified,            kLater, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  1,  0,  0,  0, 0, 1,  1,  1,     nullptr},
    {"AdvanceReadSizeKnown",            kRead,  kDeviceAdvance, Failure::kUnclassified,            kLater, 1000, nullptr, "",   1,    0, 0,  0,  0,  0,  0,  0,  0,  1, 0, 1,  0,  -1,    nullptr},
    {"AdvanceWriteSizeUnknown",         kWrite, kDeviceAdvance, Failure::kUnclassified,            kLater, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  1,  0,  0,  0, 0, 1,  1,  1,     nullptr},
    {"AdvanceWriteSizeKnown",           kWrite, kDeviceAdvance, Failure::kUnclassified,            kLater, 1000, nullptr, "",   1,    0, 0,  0,  0,  0,  0,  0,  0,  0, 1, 1,  0,  -1,    nullptr},
    {"NoAdvanceReadSizeUnknown",        kRead,  kNone,          Failure::kUnclassified,            kLater, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  1,  0,  0,  0, 0, 4,  1,  1,     nullptr},
    {"ReadTimesOutOnFirstBuffer",       kRead,  kNone,          Failure::kTimeOut,                 kFirst, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  0,  1,  0,  1, 0, 1,  0,  -1,    nullptr},
    {"WriteTimesOutOnFirstBuffer",      kWrite, kNone,          Failure::kTimeOut,                 kFirst, 0,    nullptr, "",   1,    0, 0,  0,  0,  0,  0,  0,  1,  0, 1, 1,  0,  -1,    nullptr},
};

class RecoveryBranchTest : public ArchiveDeviceTest, public ::testing::WithParamInterface<RecoveryCase> {
 protected:
  static constexpr long kLaterBufferBlock = 20;

  long fault_block() const { return GetParam().first_buffer ? 0 : kLaterBufferBlock; }

  void arrange() {
    const RecoveryCase& c = GetParam();
    use_entry();
    device_entry.flags |= c.flags;
    if (c.format_command != nullptr) device_entry.fmtcmd = c.format_command;
    if (c.devices > 1) run_config.options.devices.push_back("/dev/simtape2");
    set_media_size(c.media_size);
    testsupport::write_file(run_config.options.replies_path, std::string(c.reply) + std::string(64, '\n'));
    int error = EIO;
    switch (c.failure) {
      case Failure::kFirstError:
        (c.reading ? device_entry.frerr : device_entry.fwerr) = EIO;
        break;
      case Failure::kFirstErrorWriteProtect:
        error = EROFS;
        device_entry.fwerr = device_entry.wperr = EROFS;
        break;
      case Failure::kUnclassified:
        break;
      case Failure::kTimeOut:
        system_calls.setitimer = fast_setitimer;
        device_entry.iotimeout = 1;  // 1 + 20 s for a 20480-byte buffer, run 100 times faster
        tape_.transfer_delay_ms = 2000;
        return;
    }
    TapeFault fault{fault_block(), error, 0, c.reading, !c.reading};
    fault.to_block = fault_block() + 10;
    tape_.faults.push_back(fault);
  }

  // The medium from which the failed buffer's first block was read, -1 when
  // it reads as zeros.
  int read_the_failed_buffer() {
    record_medium(0, 0, 30);
    // A failed first buffer is read again from another copy of the same
    // volume; a later one goes on to the next volume.
    record_medium(1, fault_block(), 30, GetParam().first_buffer ? 0 : 1);
    start_reading();
    open_archive();
    const char* block = block_at(fault_block());
    bool read = has_magic(block, kDataBlockMagic) && block_address(block) == fault_block();
    return read ? tape_.medium : -1;
  }

  // The medium on which the failed buffer's first block was written, -1
  // when it is on none.
  int write_the_failed_buffer() {
    open_archive();
    write_blocks(0, fault_block() + 10);
    flush_buffer();
    for (int m = 0; m < static_cast<int>(tape_.media.size()); ++m) {
      for (long n = 0; n < blocks_on(m); ++n)
        if (block_address(tape_.media[m].data() + n * 2048) == fault_block()) return m;
    }
    return -1;
  }

  int format_prompts() const {
    const std::string asked = testsupport::read_file(run_config.options.queries_path).value_or("");
    const std::string prompt = "should I try to format this device? (y/n/q)";
    int n = 0;
    for (auto at = asked.find(prompt); at != std::string::npos; at = asked.find(prompt, at + 1)) ++n;
    return n;
  }

  int run_case() { return GetParam().reading ? read_the_failed_buffer() : write_the_failed_buffer(); }
};

TEST_P(RecoveryBranchTest, SaysAndDoesWhatTheBranchCallsFor) {
  const RecoveryCase& c = GetParam();
  arrange();
  if (c.run_ends != nullptr) {
    EXPECT_EXIT(run_case(), ::testing::ExitedWithCode(2), c.run_ends);
    return;
  }
  int holding_medium = run_case();
  EXPECT_EQ(message_count(63), c.unformatted);
  EXPECT_EQ(message_count(108), c.unformatted_or_protected);
  EXPECT_EQ(format_prompts(), c.format_prompts);
  EXPECT_EQ(message_count(138), c.format_failures);
  EXPECT_EQ(message_count(202), c.next_device);
  EXPECT_EQ(message_count(109), c.assumed_ends);
  EXPECT_EQ(message_count(153), c.read_time_outs);
  EXPECT_EQ(message_count(154), c.write_time_outs);
  EXPECT_EQ(message_count(4), c.lost_reads);
  EXPECT_EQ(message_count(5), c.lost_writes);
  EXPECT_EQ(sleeps_of(3), c.attempts);
  EXPECT_EQ(archive_device.volume, c.volume);
  EXPECT_EQ(holding_medium, c.holding_medium);
}

INSTANTIATE_TEST_SUITE_P(Branches, RecoveryBranchTest, ::testing::ValuesIn(kRecoveryCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vor
