// Volume changes against a simulated tape drive: an autoloader whose media
// change when one is ejected, the check of a medium before it is written
// over, the first block of a volume where the device expects no volume, and
// the scan buffer the check reads into.
#include "vor/device/volume_switch.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "vor/device/device_access_fixture.h"
#include "vor/device/volume_report.h"
#include "vor/format/block_format.h"

namespace vor {
namespace {

using namespace testing;

long hex_field(const std::string& medium, BlockField field) {
  return medium.size() < kBlockSize ? -1 : std::stol(medium.substr(field.offset, field.size), nullptr, 16);
}

class VolumeSwitchTest : public ArchiveDeviceTest {
 protected:
  void SetUp() override {
    ArchiveDeviceTest::SetUp();
    run_config.options.start_time = std::time(nullptr);
    run_state().archive_time = run_config.options.start_time;
  }

  // Every block on medium `medium` becomes one of volume `volume` (from 0)
  // of an archive made at `made`, on a medium written `writes` times.
  void restamp(int medium, int volume, time_t made, long writes) {
    std::string& data = tape_.media[medium];
    for (std::size_t at = 0; at + kBlockSize <= data.size(); at += kBlockSize) {
      char* block = data.data() + at;
      write_hex(block, kArtimeField, static_cast<long>(made));
      write_hex(block, kWritesField, writes);
      stamp_block(block, volume);
    }
  }
  time_t days_ago(long days) const { return run_config.options.start_time - days * 86400; }
};

// An autoloader with the protection check: the check opens the drive for
// reading, then the volume is opened for writing; both find the medium the
// last eject loaded, so every volume lands on its own medium in turn and the
// expired archive on the first one is written over with its count carried on.
TEST_F(VolumeSwitchTest, AutoloaderKeepsTheMediumTheOverwriteCheckRead) {
  record_medium(0, 0, 10, 0);
  restamp(0, 0, days_ago(100), 7);
  tape_.media.resize(4);
  tape_.load_on_eject = true;
  use_entry();
  device_entry.flags |= kDeviceEject;
  global_params.OVERWRITEPROTECT = true;
  set_media_size(30);
  open_archive();
  write_blocks(0, 70);
  end_volume();
  for (int medium = 0; medium < 3; ++medium) {
    SCOPED_TRACE(medium);
    EXPECT_EQ(hex_field(tape_.media[medium], kVolumeField), medium);
    EXPECT_EQ(first_block_on(medium), medium * 30L);
  }
  EXPECT_EQ(blocks_on(2), 10);
  EXPECT_EQ(hex_field(tape_.media[0], kWritesField), 8);
  EXPECT_EQ(hex_field(tape_.media[1], kWritesField), 1);
  EXPECT_TRUE(tape_.media[3].empty());
  // Each volume was read once by the check and opened once for writing.
  EXPECT_EQ(tape_.opens, 6);
  EXPECT_EQ(tape_.ejects, 3);
  // The check waited for the drive to rewind after each of its reads.
  EXPECT_EQ(sleeps_of(2), 3);
}

// The same autoloader loaded with a copy of volume 1 of this very archive as
// the second medium, when volume 2 is due: the check names it as not changed
// and the operator's Quit ends the run before it is written.
TEST_F(VolumeSwitchTest, AutoloaderOfferingVolumeOneAgainIsAskedAbout) {
  tape_.media.resize(2);
  tape_.load_on_eject = true;
  use_entry();
  device_entry.flags |= kDeviceEject;
  global_params.OVERWRITEPROTECT = true;
  set_media_size(30);
  open_archive();
  write_blocks(0, 30);
  flush_buffer();
  tape_.media[1] = tape_.media[0];
  restamp(1, 0, run_state().archive_time, 1);
  // ENTER for the new medium, then Quit at the protection question.
  testsupport::write_file(run_config.options.replies_path, "\nq\n");
  EXPECT_EXIT(write_blocks(30, 40), ::testing::ExitedWithCode(2),
              "user entered Q => QUIT in routine \\[overwrite_check\\]");
  std::string queries = testsupport::read_file(run_config.options.queries_path).value_or("");
  EXPECT_NE(queries.find("OVERWRITE PROTECT: volume not changed\a"), std::string::npos)
      << queries;
}

// A pipe, FIFO or socket keeps nothing to protect, and a read-only open of a
// FIFO would wait for a writer: the check leaves it alone.
TEST_F(VolumeSwitchTest, TheOverwriteCheckDoesNotProbeAPipeFifoOrSocket) {
  for (mode_t type : {S_IFIFO, S_IFSOCK}) {
    SCOPED_TRACE(type);
    TearDown();
    SetUp();
    tape_ = SimulatedTape{};
    tape_.file_type = type;
    use_entry();
    global_params.OVERWRITEPROTECT = true;
    open_archive();
    EXPECT_EQ(tape_.opens, 1);
    EXPECT_EQ(tape_.reads, 0);
    EXPECT_EQ(sleeps_of(2), 0);
  }
}

// A sound first volume read where the device had no volume to expect cannot
// be placed in the archive: the run ends instead of reading on.
TEST_F(VolumeSwitchTest, FirstVolumeWhereNoVolumeWasExpectedEndsTheRun) {
  record_medium(0, 0, 20, 0);
  restamp(0, 0, run_state().archive_time, 1);
  tape_.next_medium_on_open = false;
  start_reading();
  open_archive();
  archive_device.volume = -1;
  EXPECT_EXIT(check_first_block(), ::testing::ExitedWithCode(2),
              "\\[E240\\] error - unable to read, tape may be incompatible");
}

// Scan reads of a 200 KB buffer with an entry's autoscan buffer size: the
// largest even share of the buffer that fits, in whole blocks.
TEST_F(VolumeSwitchTest, ScanBufferTakesTheLargestShareOfTheBufferThatFits) {
  struct Case {
    unsigned long scan_bytes;
    long blocks;
    const char* warning;  // nullptr: none
  } cases[] = {
      {65536, 25, "[W208] warning - autoscan buffer size adjusted to 50Kb"},
      {102400, 50, "[W208] warning - autoscan buffer size adjusted to 100Kb"},
      {204800, 100, nullptr},
      {0, 100, nullptr},
  };
  use_entry();
  run_state().buffer_size = 204800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan_bytes);
    device_entry.asbufsize = c.scan_bytes;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(prepare_scan_buffer());
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(archive_device.scan_blocks, c.blocks);
    EXPECT_GE(archive_device.scan_buffer_bytes, static_cast<std::size_t>(c.blocks) * kBlockSize);
    if (c.warning == nullptr) EXPECT_EQ(said.find("W208"), std::string::npos) << said;
    else EXPECT_NE(said.find(c.warning), std::string::npos) << said;
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOR_SANITIZED 1
#endif

// A scan buffer that cannot be had is reported with its size, and the scan
// it was for is not done.
TEST_F(VolumeSwitchTest, ScanBufferWithoutMemoryIsReported) {
#ifdef VOR_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator does not return null";
#else
  run_state().buffer_size = 64 * 1024 * 1024;
  EXPECT_EXIT(
      {
        struct rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Room for what the process holds, not for 64 MiB more.
        FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) std::_Exit(3);
        std::fclose(status);
        limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + 16UL * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        std::_Exit(prepare_scan_buffer() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "\\[E146\\] unable to get memory \\(67108864 bytes\\) needed for autoscan buffer");
#endif
}

}  // namespace
}  // namespace vor
