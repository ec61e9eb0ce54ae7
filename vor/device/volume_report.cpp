/*
 * Works out what is said and waited for when a volume ends: the report line with its kilobytes and
 * rate, the pause while a device rewinds, and the size of the scan buffer. Elapsed time runs from
 * archive_device.open_time. report_volume keeps its own mark of compression savings, so each call
 * moves that mark even when nothing is shown. rewind_seconds and scan_block_count only compute
 * from device_entry fields, and rewind_wait and prepare_scan_buffer act on the results.
 */
#include "vor/device/volume_report.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "vor/device/archive_device.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_operations.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

constexpr long kSecondsWithoutEntry = 2;
// The table's default minimum rewind time; a default stands for a short wait.
constexpr long kDefaultMinRewindSeconds = 25;
// Shown when under a second has passed, which also keeps the division off zero.
constexpr long kRateWithoutElapsedTime = 9999;

}  // namespace

bool device_rewinds() {
  struct stat status{};
  // A name that cannot be stat'ed is treated as a rewinding device.
  if (device_operations.stat(archive_device.device_name.c_str(), &status) != 0) return true;
  return !S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode);
}

std::string elapsed_text(long seconds) {
  char text[32];
  // For example, 3725 seconds gives "1:02:05".
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

long seconds_since_open() {
  time_t opened = archive_device.open_time;
  // An open_time of 0 means no open yet, and a clock that went back gives 0, not a negative time.
  long elapsed = opened == 0 ? 0 : static_cast<long>(std::time(nullptr) - opened);
  return elapsed < 0 ? 0 : elapsed;
}

// Two kilobytes per block: 600 blocks in 60 seconds give 1200 / 60 = 20.
long kilobyte_rate(long blocks, long seconds) { return seconds > 0 ? blocks * 2 / seconds : kRateWithoutElapsedTime; }

void report_volume(long blocks, int volume, bool show) {
  ArchiveDevice& d = archive_device;
  bool creating = run_state().current_mode == 'c';
  // The mark moves on every call, so each saved block is counted in one report only.
  long saved = run_stats.compression_blocks_saved - d.saved_blocks_reported;
  d.saved_blocks_reported = run_stats.compression_blocks_saved;
  long count = blocks + (creating ? saved : 0);
  if (!show) return;
  long elapsed = seconds_since_open();
  long rate = kilobyte_rate(count, elapsed);
  const char* verb = creating ? "wrote" : "read";
  const char* suffix = creating && saved > 0 ? "(effective)" : "";
  unsigned long shown = static_cast<unsigned long>(count);
  std::string time_text = elapsed_text(elapsed);
  report_message(182, verb, shown, count * 2, volume + 1, time_text, rate, suffix);
  if (run_options().verbosity > 2) report_message(181, verb, shown, count * 2, volume + 1, time_text, rate, suffix);
}

long rewind_seconds(long blocks) {
  if (!device_entry.from_table) return kSecondsWithoutEntry;
  long longest = device_entry.maxrewindtime;
  long shortest = device_entry.minrewindtime;
  if (longest > 0) {
    long wait = longest;
    long size = media_size();
    if (size > 0) {
      // For example, longest 300, media size 60000 and 15000 blocks give share 4 and a wait of 75
      // seconds, kept unless the minimum is higher.
      long share = blocks > 0 ? size / blocks : 0;
      // An empty volume, or one past the media size, takes the longest wait.
      wait = share > 0 ? longest / share : longest;
    }
    return wait < shortest ? shortest : wait;
  }
  // Without a maximum, a minimum left at its default of 25 still means 2 seconds, and any other
  // minimum is used as it stands.
  return shortest == kDefaultMinRewindSeconds ? kSecondsWithoutEntry : shortest;
}

void rewind_wait(long blocks) {
  if (!device_rewinds()) return;
  long seconds = rewind_seconds(blocks);
  // The wait is announced only when the entry gives a maximum rewind time.
  if (device_entry.from_table && device_entry.maxrewindtime > 0) {
    report_message(185, static_cast<int>(seconds));
    if (run_options().verbosity > 0) report_message(184, static_cast<int>(seconds));
  }
  if (seconds > 0) system_calls.sleep(static_cast<unsigned>(seconds));
}

long scan_block_count(unsigned long buffer_bytes, unsigned long scan_bytes) {
  const unsigned long block = kDeviceBlockBytes;
  // No limit, or one at least as large as the buffer: one scan read covers the whole buffer,
  // rounded up to whole blocks.
  if (scan_bytes == 0 || scan_bytes >= buffer_bytes) return static_cast<long>((buffer_bytes + block - 1) / block);
  unsigned long divisor = 2;
  while (buffer_bytes / divisor > scan_bytes) ++divisor;
  return static_cast<long>((buffer_bytes / divisor + block - 1) / block);
}

bool prepare_scan_buffer() {
  ArchiveDevice& d = archive_device;
  unsigned long buffer_bytes = run_state().buffer_size;
  unsigned long scan_bytes = device_entry.from_table ? device_entry.asbufsize : 0;
  long blocks = scan_block_count(buffer_bytes, scan_bytes);
  d.scan_blocks = blocks;
  std::size_t wanted = static_cast<std::size_t>(blocks) * kDeviceBlockBytes;
  // A larger buffer is kept and never shrunk.
  if (d.scan_buffer_bytes >= wanted) return true;  // reused: its size was reported when it was made
  d.scan_buffer.reset(new (std::nothrow) char[wanted]);
  // A size of 0 after a failed allocation makes the next call try again.
  d.scan_buffer_bytes = d.scan_buffer ? wanted : 0;
  if (!d.scan_buffer) {
    report_message(146, static_cast<int>(wanted));
    return false;
  }
  if (scan_bytes != 0 && scan_bytes < buffer_bytes) report_message(208, static_cast<int>(wanted / 1024));
  return true;
}

}  // namespace vor
