// The read-back of written volumes against a simulated tape drive: media
// damaged after writing, read faults, an empty medium, a medium of another
// archive, the conditions that skip the scan, and two volumes whose block
// numbers run on.  Waits are recorded by the tape instead of slept.
#include "vor/device/autoscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vor/device/device_access_fixture.h"
#include "vor/device/volume_switch.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_exit.h"

namespace vor {
namespace {

using namespace testing;

// Written into every block's archive time field and set as this run's archive time, so the
// read-back finds its own blocks; the other-archive test subtracts one day from it.
constexpr time_t kArchiveTime = 0x5f5e1000;
// Bytes per archive block; block n of a medium starts at byte n * kBlock.
constexpr long kBlock = 2048;

using Damage = std::function<void(std::string& medium)>;

// Puts a byte of block `n`'s data out of place: its checksum no longer holds.
Damage spoil_block(long n) {
  // XOR with 0x55 always changes the byte: for block 7 it is byte 7 * 2048 + 1000 = 15336.
  return [n](std::string& medium) { medium[n * kBlock + 1000] ^= 0x55; };
}

// Spoils each listed block as spoil_block does; a block listed twice is flipped back and stays
// sound.
Damage spoil_blocks(std::vector<long> blocks) {
  return [blocks](std::string& medium) {
    for (long n : blocks) medium[n * kBlock + 1000] ^= 0x55;
  };
}

// Blocks `a` and `b` change places; each keeps a sound checksum.
Damage swap_blocks(long a, long b) {
  // The first block is copied out before its place is overwritten; each swapped block then carries
  // another block's number, which the scan reports under the checksum error message.
  return [a, b](std::string& medium) {
    std::string first = medium.substr(a * kBlock, kBlock);
    medium.replace(a * kBlock, kBlock, medium.substr(b * kBlock, kBlock));
    medium.replace(b * kBlock, kBlock, first);
  };
}

// Every test here creates volumes through the shared device fixture and lets end_volume start the
// read-back; diagnostics come from an output capture.
class AutoscanTest : public ArchiveDeviceTest {
 protected:
  // Starts each test from a fresh simulated tape with autoscan allowed and the run's archive time
  // fixed, so the stamped blocks match what the scan expects; a test changes a condition only
  // after this.
  void SetUp() override {
    ArchiveDeviceTest::SetUp();
    tape_ = SimulatedTape{};
    run_config.options.no_autoscan = false;
    run_state().archive_time = kArchiveTime;
    use_entry();
    // Keeps the written medium when the device is reopened read-only, so the read-back sees what
    // the creation wrote.
    tape_.keep_medium_on_read_only_open = true;
    system_calls.sleep = record_wait;
    capture_ = std::make_unique<OutputCapture>(dir_.path());
  }
  // The capture is released before the base fixture is torn down; interrupted is process-wide and,
  // left set, would make the next test skip its scan.
  void TearDown() override {
    capture_.reset();
    interrupted = 0;
    ArchiveDeviceTest::TearDown();
  }

  // Writes blocks [from, to) of this run's archive; block `end` (when not
  // -1) is its end-of-archive block.
  void write_archive_blocks(long from, long to, long end = -1) {
    for (long n = from; n < to; ++n) {
      char* block = block_at(n);
      // Three blocks per file: n / 3 + 1 puts blocks 0 to 2 in file 1 and 3 to 5 in file 2.
      compose_block(block, n, n / 3 + 1);
      // Comes after compose_block, which zeroes the whole block first.
      write_hex(block, kArtimeField, static_cast<long>(kArchiveTime));
      // The end-of-archive magic replaces the data magic; blocks after `end` are still written but
      // the scan leaves them unchecked.
      if (n == end) std::copy_n(kEndOfArchiveMagic, kMagicField.size, block + kMagicField.offset);
    }
  }
  // A creation of `blocks` blocks on one volume, ended as creation ends it.
  void create_volume(long blocks, long end = -1) {
    open_archive();
    write_archive_blocks(0, blocks, end);
    // Ends the volume as creation does, which runs the read-back before returning.
    end_volume();
  }
  std::vector<std::string> diagnostics() const { return capture_->diagnostics(); }
  // True when any captured diagnostic equals `line` exactly.
  bool shown(const std::string& line) const {
    std::vector<std::string> d = diagnostics();
    return std::find(d.begin(), d.end(), line) != d.end();
  }

  std::unique_ptr<OutputCapture> capture_;
};

// Each case creates one volume under its own buffer size, damage and fault, then checks the
// diagnostics, error counters and recorded waits, and that the device ends closed with the
// creation still in progress.
TEST_F(AutoscanTest, EachWrittenVolumeIsReadBackAndChecked) {
  struct Case {
    const char* name;
    unsigned buffer_size;
    long blocks;
    long end;  // end-of-archive block, -1: none
    Damage damage;
    std::vector<std::string> lines;  // diagnostics, in order
    int checksum_errors;
    int read_errors;
    std::vector<unsigned> waits;
    TapeFault fault;
    // A character device unless a case asks for a plain file, whose reads wait for nothing.
    mode_t file_type = S_IFCHR;
  };
  const std::string checksum_error = "vor: [E145] autoscan checksum error at block ";
  const std::string device = " (/dev/simtape)";
  const std::string media_bad = "vor: [W149] autoscan detected errors - media or hardware may be bad";
  const std::string no_read_fault;
  // At 20480 bytes a buffer holds ten blocks, so 30 blocks take three reads; 65536 holds 32 and
  // 10240 five. Six damaged blocks give the smaller-buffer advice with the 64 KB buffer but the
  // bad-media warning with 10 KB. An empty character-device medium is waited on for 2 seconds,
  // then 15 before each of three more reads.
  const Case cases[] = {
      {"clean volume", 20480, 30, -1, nullptr, {}, 0, 0, {2}, {}},
      {"archive end inside the last buffer", 20480, 25, 24, nullptr, {}, 0, 0, {2}, {}},
      {"one block damaged", 20480, 30, -1, spoil_block(7), {checksum_error + "7" + device, media_bad}, 1, 0, {2}, {}},
      {"two blocks swapped",
       20480,
       30,
       -1,
       swap_blocks(3, 4),
       {checksum_error + "3" + device, checksum_error + "4" + device, media_bad},
       2,
       0,
       {2},
       {}},
      {"six damaged blocks, 64 KB buffer",
       65536,
       64,
       -1,
       spoil_blocks({1, 2, 3, 40, 41, 42}),
       {checksum_error + "1" + device, checksum_error + "2" + device, checksum_error + "3" + device,
        checksum_error + "40" + device, checksum_error + "41" + device, checksum_error + "42" + device,
        "vor: [W198] try using a smaller buffer size (like 20K)"},
       6,
       0,
       {2},
       {}},
      {"six damaged blocks, 10 KB buffer",
       10240,
       30,
       -1,
       spoil_blocks({1, 2, 3, 20, 21, 22}),
       {checksum_error + "1" + device, checksum_error + "2" + device, checksum_error + "3" + device,
        checksum_error + "20" + device, checksum_error + "21" + device, checksum_error + "22" + device, media_bad},
       6,
       0,
       {2},
       {}},
      {"empty medium",
       20480,
       30,
       -1,
       [](std::string& medium) { medium.clear(); },
       {"vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [W210] warning - could not rewind device"},
       0,
       4,
       {2, 15, 15, 15},
       {}},
      {"medium ends at block 12",
       20480,
       60,
       -1,
       nullptr,
       {"vor: [E148] autoscan read error at block 12 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 12 (/dev/simtape): errno = 28, No space left on device",
        "vor: [E148] autoscan read error at block 12 (/dev/simtape): errno = 28, No space left on device",
        "vor: [E148] autoscan read error at block 12 (/dev/simtape): errno = 28, No space left on device",
        "vor: [W062] warning - premature end of volume 1"},
       0,
       4,
       {2},
       TapeFault{12, ENOSPC, 0, true, false}},
      {"empty plain file: a file does not rewind, so a short read is not waited for",
       20480,
       30,
       -1,
       [](std::string& medium) { medium.clear(); },
       {"vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 0 (/dev/simtape)",
        "vor: [W210] warning - could not rewind device"},
       0,
       4,
       {},
       {},
       S_IFREG},
      {"read fault from block 12 on",
       20480,
       60,
       -1,
       nullptr,
       // The first read stops short at the fault; the next ones fail on it.
       {"vor: [E148] autoscan read error at block 12 (/dev/simtape)",
        "vor: [E148] autoscan read error at block 12 (/dev/simtape): errno = 5, Input/output error",
        "vor: [E148] autoscan read error at block 12 (/dev/simtape): errno = 5, Input/output error",
        "vor: [E148] autoscan read error at block 12 (/dev/simtape): errno = 5, Input/output error",
        "vor: [W198] try using a smaller buffer size (like 16K)"},
       0,
       4,
       {2},
       TapeFault{12, EIO, 0, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table runs inside one test, so each case rebuilds the fixture; the first TearDown undoes
    // the SetUp gtest already made.
    TearDown();
    SetUp();
    run_state().buffer_size = c.buffer_size;
    // Applied to the medium once writing is done, before the read-back.
    tape_.after_writing = c.damage;
    tape_.file_type = c.file_type;
    // A TapeFault with error 0 means no fault and is not queued.
    if (c.fault.error != 0) tape_.faults.push_back(c.fault);
    create_volume(c.blocks, c.end);
    EXPECT_EQ(diagnostics(), c.lines);
    EXPECT_EQ(run_stats.checksum_errors, c.checksum_errors);
    EXPECT_EQ(run_stats.read_hard_errors, c.read_errors);
    // Every checksum and hard read error also counts in the run's error total.
    EXPECT_EQ(run_stats.error_count, c.checksum_errors + c.read_errors);
    EXPECT_EQ(tape_.waits, c.waits);
    bool clean = c.lines.empty();
    // Message 151 appears only in the cases that expect no diagnostics; message 178 appears once
    // in every case, clean or not.
    EXPECT_EQ(message_count(151), clean ? 1 : 0);
    EXPECT_EQ(message_count(178), 1);
    // Written once, read back once, closed after each; the run goes on.
    EXPECT_EQ(tape_.opens, 2);
    EXPECT_EQ(tape_.closes, 2);
    EXPECT_FALSE(tape_.is_open);
    // The device is back at the first medium and the creation's mode is restored, so the run can
    // go on.
    EXPECT_EQ(tape_.medium, 0);
    EXPECT_EQ(run_state().current_mode, 'c');
  }
}

// Three reads of ten blocks for 30 blocks written; reads are counted in blocks, so blocks read
// equals blocks written.
TEST_F(AutoscanTest, TheScanReadsAtMostOneBufferAtATimeAndCountsWhatItRead) {
  create_volume(30);
  EXPECT_EQ(tape_.reads, 3);
  EXPECT_EQ(run_stats.blocks_read, 30);
  EXPECT_EQ(run_stats.blocks_written, 30);
}

TEST_F(AutoscanTest, ReadBackOpenIsReadOnlyAndItsCloseWritesNoEndNulls) {
  // 4096 bytes of end nulls are two 2048-byte blocks: 30 + 2 = 32 blocks on the medium, and three
  // buffers plus one write of nulls make four writes.
  device_entry.endnulls = 4096;
  create_volume(30);
  // The end nulls follow the written volume once; the read-back adds none.
  EXPECT_EQ(blocks_on(0), 32);
  EXPECT_EQ(tape_.writes, 4);
  EXPECT_EQ(message_count(211), 0);
  EXPECT_EQ(message_count(151), 1);
}

TEST_F(AutoscanTest, AVolumeThatStartsWithAnotherArchiveEndsTheRun) {
  // Block 0 is replaced by a block of an archive made 86400 seconds earlier, stamped so its
  // checksum holds: only the archive time tells it apart.
  tape_.after_writing = [](std::string& medium) {
    char block[kBlock];
    compose_block(block, 0, 1);
    write_hex(block, kArtimeField, static_cast<long>(kArchiveTime) - 86400);
    stamp_block(block, 0);
    medium.replace(0, kBlock, block, kBlock);
  };
  // The run ends with exit code 2, W112 first and E212 after it.
  EXPECT_EXIT(create_volume(30), ::testing::ExitedWithCode(2),
              "\\[W112\\] warning - volume not part of archive created .*\n.*\\[E212\\] VOR terminated, media may be "
              "write protected or wrong density");
}

// With double buffering the scan runs in the device process, whose handler
// only notes an interrupt: the scan stops there instead of reading on.
TEST_F(AutoscanTest, AnInterruptDuringTheScanStopsIt) {
  // The interrupt is raised in the first 15-second wait; the read after it still happens, then the
  // scan stops: two reads, no diagnostics, no hard errors and no message 151.
  system_calls.sleep = [](unsigned seconds) {
    record_wait(seconds);
    if (seconds == 15) interrupted = 1;
    return 0u;
  };
  tape_.after_writing = [](std::string& medium) { medium.clear(); };
  create_volume(30);
  EXPECT_EQ(tape_.waits, (std::vector<unsigned>{2, 15}));
  EXPECT_EQ(tape_.reads, 2);
  EXPECT_EQ(diagnostics(), std::vector<std::string>{});
  EXPECT_EQ(run_stats.read_hard_errors, 0);
  EXPECT_EQ(message_count(151), 0);
  EXPECT_FALSE(tape_.is_open);
  EXPECT_EQ(run_state().current_mode, 'c');
}

TEST_F(AutoscanTest, ANegativeBlockCountEndsTheRun) {
  // Fails before the device is touched; no volume was created first.
  EXPECT_EXIT(autoscan_volume(1, -1, 0), ::testing::ExitedWithCode(2),
              "\\[W183\\] skipped autoscan of volume \\[1\\]: \\*\\*\\* NEGATIVE BLOCK COUNT - FATAL ERROR \\*\\*\\*");
}

TEST_F(AutoscanTest, EverySkipConditionLeavesTheDeviceUnopened) {
  struct Case {
    const char* name;
    std::function<void()> condition;
    std::vector<std::string> lines;
  };
  // Option, interrupt, missing-entry and noautoscan skips are silent; noreopen and norewind name
  // their flag in W147, noreopen alone when both are set, and pipes, sockets and unreadable
  // devices give W183.
  const Case cases[] = {
      {"-A", [] { run_config.options.no_autoscan = true; }, {}},
      {"-i", [] { run_config.options.inspect = true; }, {}},
      {"-d", [] { run_config.options.diff_level = 1; }, {}},
      {"-F", [] { run_config.options.no_checksums = true; }, {}},
      {"interrupted", [] { interrupted = 1; }, {}},
      {"no entry", [] { device_entry.from_table = false; }, {}},
      {"noautoscan", [] { device_entry.flags |= kDeviceNoAutoscan; }, {}},
      {"noreopen",
       [] { device_entry.flags |= kDeviceNoReopen; },
       {"vor: [W147] cannot do autoscan - device '/dev/simtape' has \"noreopen\" flag set in vortab"}},
      {"norewind",
       [] { device_entry.flags |= kDeviceNoRewind; },
       {"vor: [W147] cannot do autoscan - device '/dev/simtape' has \"norewind\" flag set in vortab"}},
      {"noreopen and norewind",
       [] { device_entry.flags |= kDeviceNoReopen | kDeviceNoRewind; },
       {"vor: [W147] cannot do autoscan - device '/dev/simtape' has \"noreopen\" flag set in vortab"}},
      {"FIFO",
       [this] { tape_.file_type = S_IFIFO; },
       {"vor: [W183] skipped autoscan of volume [1]: a pipe, FIFO or socket cannot be read back"}},
      {"socket",
       [this] { tape_.file_type = S_IFSOCK; },
       {"vor: [W183] skipped autoscan of volume [1]: a pipe, FIFO or socket cannot be read back"}},
      {"not readable",
       [this] { tape_.read_access_error = EACCES; },
       // The creation's open says it first.
       {"vor: [W058] \"/dev/simtape\": can't access for read: errno = 13, Permission denied",
        "vor: [W058] \"/dev/simtape\": can't access for read: errno = 13, Permission denied",
        "vor: [W183] skipped autoscan of volume [1]: do not have read permission on device"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Set after SetUp, so it overrides the defaults that allow the scan.
    c.condition();
    create_volume(30);
    // One open, the creation's own; no read, no wait and no message 178.
    EXPECT_EQ(tape_.opens, 1);
    EXPECT_EQ(tape_.reads, 0);
    EXPECT_TRUE(tape_.waits.empty());
    EXPECT_EQ(message_count(178), 0);
    EXPECT_EQ(diagnostics(), c.lines);
  }
}

TEST_F(AutoscanTest, TheSecondVolumeIsCheckedForTheBlockNumbersThatFollowTheFirst) {
  // 30 blocks per medium: 50 blocks put archive blocks 0 to 29 on medium 0 and 30 to 49 on medium
  // 1.
  set_media_size(30);
  // Block 35 of the archive is the sixth block of the second medium.
  tape_.after_writing = [this](std::string& medium) {
    // spoil_block counts from the medium's start, so the scan has to add the volume's first block,
    // 30, to report 35.
    if (tape_.medium == 1) spoil_block(5)(medium);
  };
  open_archive();
  write_archive_blocks(0, 50);
  end_volume();
  EXPECT_EQ(first_block_on(1), 30);
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                               "vor: [E145] autoscan checksum error at block 35 (/dev/simtape)",
                               "vor: [W149] autoscan detected errors - media or hardware may be bad"}));
  EXPECT_EQ(message_count(151), 1);  // the first volume
  EXPECT_EQ(message_count(178), 2);
  // 30 + 20: each volume's blocks are read back once.
  EXPECT_EQ(run_stats.blocks_read, 50);
  // Each medium written once and read back once.
  EXPECT_EQ(tape_.opens, 4);
  EXPECT_EQ(tape_.medium, 1);
}

// Verbosity 1 lists the rewind, the start and the result; 30 blocks of 2 KB are 60 kbytes, and
// only the start of the elapsed time is compared, as the rest depends on how long the scan took.
TEST_F(AutoscanTest, AClearedScanReportsItsBlocksAndRate) {
  run_config.options.verbosity = 1;
  create_volume(30);
  std::vector<std::string> listed = capture_->listing();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], "vor: [I143] rewinding volume [1] to begin autoscan");
  EXPECT_EQ(listed[1], "vor: [I144] begin autoscan of volume [1]");
  EXPECT_EQ(listed[2].rfind("vor: [I150] autoscan of 30 blocks (60 kbytes) on volume [1], 0:00:0", 0), 0u)
      << listed[2];
}

}  // namespace
}  // namespace vor
