#include "vor/device/autoscan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <string>

#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_operations.h"
#include "vor/device/volume_access.h"
#include "vor/device/volume_report.h"
#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/base/local_time.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

// A read that comes back short before the scan has taken any block is
// given time for the drive to finish its rewind, this often and this long.
constexpr int kShortReadRetries = 3;
constexpr unsigned kShortReadWaitSeconds = 15;
// Read errors past this many end the scan; only this many are shown.
constexpr int kReadErrorsTolerated = 3;
constexpr int kReadErrorsShown = 4;
// Few errors point at the medium or the drive; many at a buffer larger
// than the drive reads reliably.
constexpr int kFewChecksumErrors = 5;
constexpr int kFewReadErrors = 3;
constexpr unsigned long kSmallBufferBytes = 10240;
constexpr long kLargestSuggestedKb = 20;
constexpr long kSuggestionBelowBufferKb = 4;

// The counters of one scan.
struct VolumeScan {
  int volume = 0;              // from 1
  long remaining = 0;          // blocks still to be read
  long expected = 0;           // archive block number the next block must carry
  long scanned = 0;
  int checksum_errors = 0;
  int read_errors = 0;
  int consecutive_short_reads = 0;
  bool short_read = false;     // a read came back short
  bool end_seen = false;       // the end-of-archive block was read
  bool foreign_start = false;  // the volume starts with a block of another archive
  int last_error = 0;
  long first_bad = -1;

  // An interrupt stops the scan: the device process of double buffering
  // only notes it, where the main process would have ended the run.
  bool stopped() const { return foreign_start || read_errors > kReadErrorsTolerated || interrupted; }
};

// The run's mode letter shows inspection while the scan runs.
class InspectionModeScope {
 public:
  InspectionModeScope() : saved_(run_state().current_mode) { run_state().current_mode = 'i'; }
  ~InspectionModeScope() { run_state().current_mode = saved_; }
  InspectionModeScope(const InspectionModeScope&) = delete;
  InspectionModeScope& operator=(const InspectionModeScope&) = delete;

 private:
  char saved_;
};

bool verbose() { return run_options().verbosity > 0; }

// A creation wrote the volume to a device of the table that allows a
// read-back, not to standard output, without a check pass of its own (-d,
// -i), without -F or -A, and was not interrupted.
bool read_back_wanted() {
  const RunOptions& c = run_options();
  if (run_state().current_mode != 'c' || archive_device.stdio_mode || interrupted) return false;
  if (!device_entry.from_table || device_entry.has(kDeviceNoAutoscan)) return false;
  return !c.inspect && c.diff_level == 0 && !c.no_checksums && !c.no_autoscan;
}

// A device that must not be closed, or cannot be rewound, is not read back;
// said once per volume.
bool entry_forbids_read_back() {
  const char* flag = device_entry.has(kDeviceNoReopen)   ? "noreopen"
                     : device_entry.has(kDeviceNoRewind) ? "norewind"
                                                         : nullptr;
  if (flag == nullptr) return false;
  report_message(147, archive_device.device_name, flag);
  return true;
}

// A pipe, FIFO or socket passed its data on: there is nothing to read
// back, and a read-only open of a FIFO would wait for a writer.
bool volume_can_be_read_back(int volume) {
  if (!archive_device.stream) return true;
  report_message(183, volume, "a pipe, FIFO or socket cannot be read back");
  return false;
}

bool device_readable(int volume) {
  const std::string& name = archive_device.device_name;
  if (device_operations.access(name.c_str(), R_OK) == 0) return true;
  report_message(58, name);
  report_message(183, volume, "do not have read permission on device");
  return false;
}

void note_bad_block(VolumeScan& s, long number) {
  if (s.first_bad < 0) s.first_bad = number;
}

// A read stayed short: `number` is the archive block number of the first
// block it did not bring.
void count_read_error(VolumeScan& s, int error, long number) {
  ++s.read_errors;
  ++run_stats.read_hard_errors;
  s.last_error = error;
  note_bad_block(s, number);
  archive_device.error_since_open = true;
  if (s.read_errors <= kReadErrorsShown) {
    errno = error;
    report_message(148, static_cast<unsigned long>(number), archive_device.device_name);
  }
}

// One read of the device under its I/O time-out: the bytes read, 0 when
// none (the error number kept in `error`).
std::size_t timed_read(char* data, std::size_t count, int* error) {
  ArchiveDevice& d = archive_device;
  for (;;) {
    errno = 0;
    AlarmLimit limit(transfer_time_limit(d.io_timeout, count) * 1000);
    ssize_t got = device_operations.read(d.descriptor, data, count);
    if (got < 0 && errno == EINTR && !limit.expired()) continue;
    if (got < 0 && limit.expired()) errno = ETIMEDOUT;
    *error = got < 0 ? errno : 0;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

// A read short of a whole chunk before any block was taken may be a drive
// still rewinding: waits and reads the rest, up to three times.  A plain
// file does not rewind: what it lacks stays missing.
std::size_t wait_for_rewind(VolumeScan& s, char* data, std::size_t got, std::size_t wanted, int* error) {
  if (!device_rewinds()) return got;
  while (got < wanted && s.scanned == 0 && s.consecutive_short_reads < kShortReadRetries && !interrupted) {
    ++s.consecutive_short_reads;
    report_message(185, static_cast<int>(kShortReadWaitSeconds));
    if (verbose()) report_message(184, static_cast<int>(kShortReadWaitSeconds));
    system_calls.sleep(kShortReadWaitSeconds);
    got += timed_read(data + got, wanted - got, error);
  }
  return got;
}

// Reads the next chunk into the scan buffer; the whole blocks it holds.
long read_chunk(VolumeScan& s) {
  ArchiveDevice& d = archive_device;
  long blocks = std::min(s.remaining, d.scan_blocks);
  std::size_t wanted = static_cast<std::size_t>(blocks) * kBlockSize;
  int error = 0;
  std::size_t got = timed_read(d.scan_buffer.get(), wanted, &error);
  if (got < wanted) {
    s.short_read = true;
    got = wait_for_rewind(s, d.scan_buffer.get(), got, wanted, &error);
  }
  if (got == wanted) {
    s.consecutive_short_reads = 0;
    return blocks;
  }
  if (interrupted) return 0;
  long read = static_cast<long>(got / kBlockSize);
  count_read_error(s, error, s.expected + read);
  return read;
}

// A block is good when its checksum holds, it is of a known kind, carries
// the block number expected there and this run's archive time.
void check_block(VolumeScan& s, const char* block) {
  long number = s.expected++;
  ++s.scanned;
  ++run_stats.blocks_read;
  if (s.end_seen) return;
  bool sound = chksum_ok(block) && magic_ok(block) && static_cast<long>(read_hex(block, kAddressField)) == number;
  bool ours = artime_matches(block, written_archive_time());
  if (sound && ours) {
    if (eoablk(block)) s.end_seen = true;
    return;
  }
  ++s.checksum_errors;
  ++run_stats.checksum_errors;
  note_bad_block(s, number);
  if (sound && s.scanned == 1) {
    s.foreign_start = true;
    return;
  }
  report_message(145, static_cast<unsigned long>(number), archive_device.device_name);
}

void scan_blocks(VolumeScan& s) {
  const char* data = archive_device.scan_buffer.get();
  while (s.remaining > 0 && !s.stopped()) {
    long blocks = read_chunk(s);
    for (long i = 0; i < blocks && !s.stopped(); ++i) {
      check_block(s, data + i * kDeviceBlockBytes);
      --s.remaining;
    }
  }
}

void report_clean_scan(const VolumeScan& s) {
  long seconds = seconds_since_open();
  unsigned long blocks = static_cast<unsigned long>(s.scanned);
  long rate = kilobyte_rate(s.scanned, seconds);
  std::string time_text = elapsed_text(seconds);
  report_message(151, blocks, s.scanned * 2, s.volume, time_text, rate);
  if (verbose()) report_message(150, blocks, s.scanned * 2, s.volume, time_text, rate);
}

// A volume that starts with a block of another archive was never written
// over: the medium refused the writes.
[[noreturn]] void end_run_on_foreign_volume() {
  DateText date{};
  format_date_text(run_state().archive_time, &date);
  report_message(112, date.text);
  report_message(212);
  finish_run();
}

void report_outcome(const VolumeScan& s) {
  unsigned long buffer_bytes = run_state().buffer_size;
  if (s.read_errors == 0 && s.checksum_errors == 0) {
    report_clean_scan(s);
  } else if (s.foreign_start) {
    end_run_on_foreign_volume();
  } else if (s.short_read && s.scanned == 0) {
    report_message(210);
  } else if (s.last_error == ENOSPC) {
    report_message(62, s.volume);
  } else if (buffer_bytes <= kSmallBufferBytes || s.scanned == 0 ||
             (s.checksum_errors <= kFewChecksumErrors && s.read_errors < kFewReadErrors)) {
    report_message(149);
  } else {
    long suggested = static_cast<long>(buffer_bytes / 1024) - kSuggestionBelowBufferKb;
    report_message(198, static_cast<int>(std::min(suggested, kLargestSuggestedKb)));
  }
}

}  // namespace

long autoscan_volume(int volume, long blocks, long first_block) {
  if (!read_back_wanted() || entry_forbids_read_back()) return -1;
  if (blocks < 0) {
    report_message(183, volume, "*** NEGATIVE BLOCK COUNT - FATAL ERROR ***");
    finish_failed_run();
  }
  if (!volume_can_be_read_back(volume) || !device_readable(volume) || !prepare_scan_buffer()) return -1;
  VolumeScan scan;
  scan.volume = volume;
  scan.remaining = blocks;
  scan.expected = first_block;
  report_message(178, volume);
  if (verbose()) report_message(143, volume);
  close_volume();
  InspectionModeScope inspection;
  rewind_wait(blocks);
  if (!open_volume_for_read_back(volume - 1)) {
    report_message(172, archive_device.device_name);
    return -1;
  }
  if (verbose()) report_message(144, volume);
  scan_blocks(scan);
  // An interrupted scan proves nothing either way; the interrupt was said.
  if (!interrupted) report_outcome(scan);
  close_volume();
  return scan.first_bad;
}

}  // namespace vor
