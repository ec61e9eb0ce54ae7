#include "vor/device/archive_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "vor/device/device_operations.h"
#include "vor/device/device_entry.h"
#include "vor/device/volume_switch.h"
#include "vor/format/archive_header.h"
#include "vor/format/block_format.h"
#include "vor/format/buffer_sizes.h"
#include "vor/base/child_process.h"
#include "vor/base/file_creation.h"
#include "vor/base/operator_replies.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {

ArchiveDevice archive_device;

namespace {

constexpr long kBlockBytes = 2048;
constexpr int kMaxRecoveryDepth = 2;
constexpr int kAttemptsBeforeGivingUp = 4;
constexpr unsigned kRecoveryPauseSeconds = 3;
constexpr unsigned kResetCommandSeconds = 30;

// File number of the last file named as losing data in a lost write buffer.
unsigned long last_lost_file_number = 0;

bool entry_has(std::uint32_t flag) { return device_entry.from_table && device_entry.has(flag); }

long media_size() { return static_cast<long>(run_config.media_size); }

long buffer_start() { return archive_device.buffer_index * blocks_per_buffer(); }

// Where the buffer in hand belongs on the current volume.
long buffer_target() { return buffer_start() - archive_device.volume_start; }

long round_down_to_buffers(long blocks) { return blocks / blocks_per_buffer() * blocks_per_buffer(); }

// The classes of a failed transfer, from the error numbers of the entry (all
// false without one).
struct FailureClasses {
  bool first_error = false;
  bool write_protect = false;
  bool end_of_media = false;
  bool device_full = false;
};

FailureClasses classify_failure(ssize_t result, int error, bool reading) {
  FailureClasses k;
  if (!device_entry.from_table) return k;
  const DeviceEntry& e = device_entry;
  long first_error_number = reading ? e.frerr : e.fwerr;
  k.first_error = result <= 0 && first_error_number != 0 && error == first_error_number;
  k.write_protect = !reading && result <= 0 && e.wperr != 0 && error == static_cast<int>(e.wperr);
  if (result == -1) k.end_of_media = error == static_cast<int>(reading ? e.zrerr : e.zwerr);
  else k.end_of_media = error == static_cast<int>(reading ? e.prerr : e.pwerr);
  k.device_full = result < 0 && error == (e.ederr != 0 ? static_cast<int>(e.ederr) : ENOSPC);
  return k;
}

void take_entry_limits() {
  ArchiveDevice& d = archive_device;
  if (device_entry.from_table) {
    d.io_timeout = device_entry.iotimeout;
    d.open_timeout = device_entry.opentimeout;
    d.open_attempts = device_entry.openretries;
    d.io_wait = device_entry.iowait;
  } else {
    d.io_timeout = 0;
    d.open_timeout = 3600;
    d.open_attempts = 1;
    d.io_wait = 0;
  }
}

// One read or write of the device under the I/O time-out.
ssize_t timed_transfer(bool reading, char* data, size_t count) {
  ArchiveDevice& d = archive_device;
  d.last_transfer_timed_out = false;
  AlarmLimit limit(transfer_time_limit(d.io_timeout, count) * 1000);
  ssize_t result = reading ? device_operations.read(d.descriptor, data, count)
                           : device_operations.write(d.descriptor, data, count);
  if (result < 0 && limit.expired()) {
    d.last_transfer_timed_out = true;
    if (reading) d.read_timeout_seen = true;
    else d.write_timeout_seen = true;
  }
  return result;
}

// Opens under the open time-out, with the entry's attempts one second apart.
int open_with_attempts(const char* path, int flags, mode_t mode) {
  ArchiveDevice& d = archive_device;
  int fd = -1;
  for (long attempt = 1;; ++attempt) {
    errno = 0;
    {
      AlarmLimit limit(static_cast<unsigned long>(d.open_timeout) * 1000);
      fd = device_operations.open(path, flags, mode);
      if (fd < 0 && limit.expired()) {
        int saved = errno;
        report_message(152, path);
        errno = saved;
        fd = -1;
      }
    }
    if (fd >= 0 || errno == 0 || attempt >= d.open_attempts) return fd;
    int saved = errno;
    system_calls.sleep(1);
    errno = saved;
  }
}

bool device_access(const std::string& path, int how) {
  return device_operations.access(path.c_str(), how) == 0;
}

std::string holding_directory_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The open flags for the archive name, after the access rules of the mode;
// -1 when the name may not be opened.
int archive_open_flags(const std::string& name) {
  ArchiveDevice& d = archive_device;
  struct stat status{};
  bool exists = device_operations.stat(name.c_str(), &status) == 0;
  if (d.reading) {
    if (!exists) return -1;
    if (!device_access(name, R_OK)) {
      report_message(58, name);
      return -1;
    }
    return O_RDONLY;
  }
  if (!exists) {
    if (!device_access(holding_directory_of(name), W_OK)) {
      report_message(57, name);
      return -1;
    }
    d.created_new_file = true;
    return O_WRONLY | O_CREAT | O_TRUNC;
  }
  if (!device_access(name, W_OK)) {
    report_message(57, name);
    return -1;
  }
  if (device_access(name, R_OK)) check_before_overwrite();
  else report_message(58, name);
  int flags = entry_has(kDeviceOpenReadWrite) ? O_RDWR : O_WRONLY;
  if (S_ISREG(status.st_mode)) flags |= O_TRUNC;
  return flags;
}

bool name_is_seekable(const std::string& name) {
  const RunConfig& c = run_config;
  if (c.no_seek || c.double_buffer) return false;
  if (device_entry.from_table) return device_entry.seek > 0 && device_entry.seek <= kBlockBytes;
  struct stat status{};
  return device_operations.stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

mode_t type_of(const std::string& name) {
  struct stat status{};
  return device_operations.stat(name.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

void seek_to_block(long block) {
  ArchiveDevice& d = archive_device;
  off_t wanted = static_cast<off_t>(block) * kBlockBytes;
  if (device_operations.lseek(d.descriptor, wanted, SEEK_SET) != wanted) {
    report_message(6);
    finish_run();
  }
  d.blocks_done = block;
  d.position_uncertain = false;
}

// A device that cannot seek reads buffers forward until it reaches `target`
// or the volume changes.
void read_forward(long target) {
  ArchiveDevice& d = archive_device;
  int volume = d.volume;
  int saved_attempts = d.attempts;
  int saved_first_error = d.first_error;
  while (d.blocks_done < target && d.volume == volume) {
    long before = d.blocks_done;
    fill_buffer();
    if (d.blocks_done == before && d.volume == volume) break;
  }
  d.buffer_valid = false;
  d.attempts = saved_attempts;
  d.first_error = saved_first_error;
}

// A seekable device already at `target` (after whole transfers) is not moved.
void position_buffer(long target) {
  ArchiveDevice& d = archive_device;
  if (d.seekable) {
    if (d.position_uncertain || d.blocks_done != target) seek_to_block(target);
  } else if (d.reading) {
    read_forward(target);
  }
}

void take_out_written_blocks() { run_stats.blocks_written -= archive_device.blocks_done; }

void infer_end_of_volume() {
  ArchiveDevice& d = archive_device;
  d.error_since_open = true;
  report_and_verify_volume();
  volume_state.end_inferred = true;
  switch_media(d.volume + 1);
  d.volume_start = buffer_start();
  if (d.seekable) seek_to_block(0);
  d.blocks_done = 0;
  d.attempts = 0;
  d.recovery_depth = 0;
}

int reposition(long target) {
  ArchiveDevice& d = archive_device;
  if (d.recovery_depth > kMaxRecoveryDepth) {
    d.recovery_depth = 0;
    report_message(62, d.volume + 1);
    infer_end_of_volume();
    return 1;
  }
  ++d.recovery_depth;
  position_buffer(target);
  --d.recovery_depth;
  return 1;
}

// Reports messages that show the error text with the buffer's first error.
template <typename... Args>
void report_with_first_error(CheckedMessage<std::type_identity_t<Args>...> message,
                             const Args&... args) {
  errno = archive_device.first_error;
  report_message(message, args...);
}

void name_files_losing_data(long first_unwritten_offset) {
  ArchiveDevice& d = archive_device;
  for (long i = first_unwritten_offset; i < blocks_per_buffer(); ++i) {
    const char* block = d.buffer.get() + i * kBlockBytes;
    char number_text[9] = {};
    std::memcpy(number_text, block + 196, 8);
    unsigned long file_number = std::strtoul(number_text, nullptr, 16);
    if (file_number <= last_lost_file_number) continue;
    last_lost_file_number = file_number;
    std::string name(block, strnlen(block, 128));
    report_with_first_error(107, name);
  }
}

void report_lost_buffer(ssize_t result, bool reading) {
  ArchiveDevice& d = archive_device;
  long done_bytes = std::max<long>(result, 0);
  if (reading) {
    report_with_first_error(4, d.blocks_done + (done_bytes + kBlockBytes - 1) / kBlockBytes);
    std::memset(d.buffer.get() + done_bytes, 0, run_config.buffer_size - done_bytes);
    d.buffer_filled = run_config.buffer_size;
    run_stats.read_soft_errors -= d.buffer_soft_errors;
    ++run_stats.read_hard_errors;
  } else {
    long first_unwritten = done_bytes / kBlockBytes;
    report_with_first_error(5, buffer_start() + first_unwritten);
    name_files_losing_data(first_unwritten);
    run_stats.write_soft_errors -= d.buffer_soft_errors;
    ++run_stats.write_hard_errors;
  }
  d.buffer_soft_errors = 0;
}

// Closes the device, runs the format command and opens it again.
bool format_device() {
  ArchiveDevice& d = archive_device;
  close_volume();
  std::string command = device_entry.fmtcmd.value_or("");
  bool formatted = !command.empty() && run_shell_command(command, 0) == 0;
  bool reopened = open_volume(d.volume);
  return formatted && reopened;
}

void format_or_change_medium() {
  ArchiveDevice& d = archive_device;
  if (!format_device()) {
    report_message(138, d.device_name);
    switch_media(d.volume);
  }
}

// A raw tape gave less than a buffer on the first read: its blocks are that
// size, so the buffer takes it and the volume is read again from the start.
void adopt_partial_buffer(ssize_t result) {
  ArchiveDevice& d = archive_device;
  unsigned bytes = static_cast<unsigned>(std::max<long>(result / kBlockBytes, 1) * kBlockBytes);
  run_config.buffer_size = std::min(bytes, d.buffer_bytes);
  close_volume();
  if (!open_volume(d.volume)) switch_media(d.volume);
  d.blocks_done = 0;
}

int recover_with_entry(ssize_t result, bool reading, const FailureClasses& k) {
  ArchiveDevice& d = archive_device;
  if (!d.first_pending && k.device_full) {
    if (!reading && run_config.media_size_known) {
      run_config.media_size = static_cast<unsigned long>(round_down_to_buffers(d.blocks_done));
      report_message(132, run_config.media_size * 2);
    }
    infer_end_of_volume();
    return 1;
  }
  if (!d.first_pending && k.end_of_media && !run_config.media_size_known) {
    infer_end_of_volume();
    return 1;
  }
  if (d.first_pending && k.first_error && !k.write_protect) {
    if (!reading && entry_has(kDeviceFormat)) {
      format_or_change_medium();
    } else {
      report_with_first_error(63);
      switch_media(d.volume);
    }
    return reposition(buffer_target());
  }
  if (d.first_pending && k.write_protect && !k.first_error && !reading) {
    report_message(67);
    take_out_written_blocks();
    d.error_since_open = true;
    switch_media(d.volume);
    return reposition(buffer_target());
  }
  if (d.first_pending && result > 0 && entry_has(kDeviceRawTape) && reading) {
    adopt_partial_buffer(result);
    return 1;
  }
  if (d.first_pending && k.first_error && k.write_protect) {
    report_with_first_error(108);
    take_out_written_blocks();
    bool formatted = false;
    if (!reading && entry_has(kDeviceFormat)) {
      char answer = ask_choice("should I try to format this device? (y/n/q)", 'y', "YyNnQq");
      if (answer == 'y' || answer == 'Y') {
        formatted = format_device();
        if (!formatted) report_message(138, d.device_name);
      } else if (answer == 'q' || answer == 'Q') {
        report_message(201, "[recover]");
        finish_run();
      }
    }
    if (!formatted) {
      if (run_config.devices.size() > 1) report_message(202);
      switch_media(d.volume);
    }
    return reposition(buffer_target());
  }
  return -1;
}

// The last steps, when retries are used up and the buffer is not the first.
int recover_after_attempts(ssize_t result, bool reading, const FailureClasses& k) {
  ArchiveDevice& d = archive_device;
  if (!reading && (k.write_protect || d.blocks_done <= 100)) {
    report_message(67);
    report_message(154);
    take_out_written_blocks();
    finish_run();
  }
  if (!run_config.media_size_known) {
    report_message(109, d.volume + 1);
    infer_end_of_volume();
    return 1;
  }
  if (!reading && d.blocks_done > media_size() - media_size() / 10) {
    report_message(109, d.volume + 1);
    run_config.media_size =
        static_cast<unsigned long>(round_down_to_buffers(d.blocks_done - d.blocks_done / 20));
    report_message(177, static_cast<long>(run_config.media_size * 2));
    infer_end_of_volume();
    return 1;
  }
  report_lost_buffer(result, reading);
  if (!d.seekable) {
    d.recovery_depth = 0;
    report_message(62, d.volume + 1);
    if (reading) {
      run_config.media_size = 0;
      run_config.media_size_known = false;
    }
    infer_end_of_volume();
    return 0;
  }
  if (d.recovery_depth > kMaxRecoveryDepth) {
    report_message(62, d.volume + 1);
    infer_end_of_volume();
    return 0;
  }
  seek_to_block(d.blocks_done + blocks_per_buffer());
  return 0;
}

// The buffer holds `bytes` read: the rest of their last block is zero, and
// the blocks after it read as zero.
void mark_filled(size_t bytes) {
  ArchiveDevice& d = archive_device;
  size_t end = (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  std::memset(d.buffer.get() + bytes, 0, end - bytes);
  d.buffer_filled = end;
}

// Standard input, a pipe or a FIFO: reads until the buffer is full or the
// writer has no more; the rest of a last, partial buffer is zero.
void read_stream_buffer() {
  ArchiveDevice& d = archive_device;
  size_t size = run_config.buffer_size;
  size_t total = 0;
  while (total < size) {
    errno = 0;
    ssize_t got = timed_transfer(true, d.buffer.get() + total, size - total);
    if (got < 0 && errno == EINTR && !d.last_transfer_timed_out) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  if (d.last_transfer_timed_out) report_message(153);
  if (total == 0) {
    report_message(4, d.blocks_done);
    finish_failed_run();
  }
  mark_filled(total);
  long blocks = static_cast<long>((total + kBlockBytes - 1) / kBlockBytes);
  d.blocks_done += blocks;
  run_stats.blocks_read += blocks;
}

void write_standard_output_buffer() {
  ArchiveDevice& d = archive_device;
  for (long i = 0; i < blocks_per_buffer(); ++i) {
    char* block = d.buffer.get() + i * kBlockBytes;
    stamp_block(block, d.volume);
    if (!write_all(d.descriptor, block, kBlockBytes)) {
      report_message(5, buffer_start() + i);
      finish_failed_run();
    }
  }
  d.blocks_done += blocks_per_buffer();
  run_stats.blocks_written += blocks_per_buffer();
}

// Carries on a transfer of the buffer of which `done` bytes went through:
// the bytes transferred in all, short when a transfer fails (its errno kept)
// or a read finds the end (`found_end` set).
ssize_t continue_transfer(bool reading, ssize_t done, bool* found_end) {
  ArchiveDevice& d = archive_device;
  const ssize_t size = static_cast<ssize_t>(run_config.buffer_size);
  *found_end = false;
  while (done < size) {
    errno = 0;
    ssize_t got = timed_transfer(reading, d.buffer.get() + done, static_cast<size_t>(size - done));
    if (got < 0 && errno == EINTR && !d.last_transfer_timed_out) continue;
    if (got <= 0) {
      *found_end = got == 0 && reading;
      return done;
    }
    done += got;
  }
  return done;
}

// A regular file read `done` bytes of a buffer: the rest is read while the
// file has more, and whatever the end leaves is zero, so that an archive
// file that ends inside a buffer (read with a larger buffer than it was
// written with) reads as a whole buffer.  A read that fails is no end: the
// short count goes back, with its errno, to the recovery.
ssize_t complete_file_read(ssize_t done) {
  bool found_end = false;
  done = continue_transfer(true, done, &found_end);
  const ssize_t size = static_cast<ssize_t>(run_config.buffer_size);
  if (done < size && !found_end) return done;
  mark_filled(static_cast<size_t>(done));
  return size;
}

// A pipe, FIFO or socket took `done` bytes of a buffer (a signal cut the
// write short): the rest follows, as what went through cannot be sent again.
ssize_t complete_stream_write(ssize_t done) {
  bool found_end = false;
  return continue_transfer(false, done, &found_end);
}

// One whole-buffer read or write with its retries; false when recovery gave
// the buffer up.  Blocks are stamped again before every write, as a change of
// medium may have changed their volume.
bool transfer_with_recovery(bool reading) {
  ArchiveDevice& d = archive_device;
  d.attempts = 0;
  d.first_error = 0;
  d.buffer_soft_errors = 0;
  for (;;) {
    if (!reading) {
      for (long i = 0; i < blocks_per_buffer(); ++i) stamp_block(d.buffer.get() + i * kBlockBytes, d.volume);
    }
    errno = 0;
    ssize_t done = timed_transfer(reading, d.buffer.get(), run_config.buffer_size);
    if (reading && d.regular_file && done > 0) done = complete_file_read(done);
    if (!reading && d.stream && done > 0) done = complete_stream_write(done);
    int error = errno;
    ++d.attempts;
    // Recovery may have changed the buffer size (a raw tape's block size).
    if (done == static_cast<ssize_t>(run_config.buffer_size)) {
      if (!reading || !d.regular_file) d.buffer_filled = run_config.buffer_size;
      d.blocks_done += blocks_per_buffer();
      (reading ? run_stats.blocks_read : run_stats.blocks_written) += blocks_per_buffer();
      return true;
    }
    ++(reading ? run_stats.read_soft_errors : run_stats.write_soft_errors);
    ++d.buffer_soft_errors;
    // Part of the buffer may have gone through: the device is no longer
    // where the count of whole buffers says.
    d.position_uncertain = true;
    if (!recover_transfer(done, error, reading)) return false;
  }
}

void allocate_buffer() {
  ArchiveDevice& d = archive_device;
  if (d.buffer && d.buffer_bytes == run_config.buffer_size) return;
  d.buffer.reset(new (std::nothrow) char[run_config.buffer_size]);
  if (!d.buffer) {
    report_message(9, static_cast<int>(run_config.buffer_size / 1024));
    finish_run();
  }
  d.buffer_bytes = run_config.buffer_size;
  d.buffer_filled = 0;
}

void start_positions() {
  ArchiveDevice& d = archive_device;
  d.volume = 0;
  d.blocks_done = 0;
  d.first_pending = true;
  d.attempts = 0;
  d.first_error = 0;
  d.recovery_depth = 0;
  d.buffer_index = -1;
  d.buffer_valid = false;
  d.buffer_dirty = false;
  d.volume_start = 0;
  d.current_block = -1;
}

}  // namespace

long blocks_per_buffer() { return static_cast<long>(run_config.buffer_size / kBlockBytes); }

unsigned long transfer_time_limit(long timeout, unsigned long bytes) {
  if (timeout <= 0) return 0;
  return static_cast<unsigned long>(timeout) + bytes / 1000;
}

bool open_volume(int volume) {
  ArchiveDevice& d = archive_device;
  take_entry_limits();
  device_operations = choose_device_operations(d.device_name);
  d.created_new_file = false;
  d.error_since_open = false;
  if (d.stdio_mode) {
    d.descriptor = system_calls.dup(d.reading ? 0 : 1);
    d.seekable = false;
    d.stream = true;
    d.regular_file = false;
    return d.descriptor >= 0;
  }
  if (names_remote_device(d.device_name)) {
    // This release reaches no device on another host; the name is not a
    // local file either.
    report_message(254, d.device_name);
    d.descriptor = -1;
    return false;
  }
  if (!run_mount_command()) finish_run();
  int flags = archive_open_flags(d.device_name);
  if (flags >= 0) d.descriptor = open_with_attempts(d.device_name.c_str(), flags, 0666);
  else if (errno == 0) errno = ENOENT;
  if (flags >= 0 && d.descriptor >= 0) {
    if (d.io_wait > 0) system_calls.sleep(static_cast<unsigned>(d.io_wait));
    d.seekable = name_is_seekable(d.device_name);
    mode_t type = type_of(d.device_name);
    d.stream = S_ISFIFO(type) || S_ISSOCK(type);
    d.regular_file = S_ISREG(type);
    if (d.created_new_file) set_owner(d.device_name, run_config.real_uid, run_config.real_gid, false);
    d.volume = volume;
    return true;
  }
  int saved = errno;
  d.descriptor = -1;
  eject_medium();
  errno = saved;
  report_message(2, d.device_name);
  return false;
}

void close_volume() {
  ArchiveDevice& d = archive_device;
  if (d.descriptor < 0) return;
  if (d.error_since_open && device_entry.from_table && device_entry.resetcmd) {
    const std::string& command = *device_entry.resetcmd;
    report_message(179, command);
    if (run_shell_command(command, kResetCommandSeconds) != 0) report_message(180);
  }
  if (!d.reading && device_entry.from_table && device_entry.endnulls > 0) {
    // Not from the I/O buffer: a volume may end while it holds a buffer
    // still to be written on the next one.
    long nulls = std::min<long>(device_entry.endnulls, run_config.buffer_size);
    std::vector<char> zeros(static_cast<size_t>(nulls), '\0');
    if (device_operations.write(d.descriptor, zeros.data(), zeros.size()) != nulls)
      report_message(211, static_cast<int>(nulls));
  }
  if (device_operations.close(d.descriptor) < 0 && !entry_has(kDeviceIgnoreClose)) {
    report_message(3, d.device_name);
    report_message(131);
  }
  d.descriptor = -1;
  d.open_timeout = 3600;
  d.open_attempts = 1;
  d.io_timeout = 0;
}

void eject_medium() {
  ArchiveDevice& d = archive_device;
  if (!entry_has(kDeviceEject)) return;
  int fd = d.descriptor;
  if (fd < 0) fd = device_operations.open(d.device_name.c_str(), O_RDONLY, 0);
  if (device_operations.eject(fd) == -1) report_message(86, d.device_name);
  if (fd != d.descriptor && fd >= 0) device_operations.close(fd);
}

void open_archive() {
  ArchiveDevice& d = archive_device;
  d.reading = run_config.current_mode != 'c';
  d.stdio_mode = run_config.archive == "-";
  d.device_name = run_config.archive;
  start_positions();
  reset_volume_state();
  last_lost_file_number = 0;
  if (!open_volume(0)) switch_media(0);
  allocate_buffer();
  if (d.reading) {
    block_at(0);
    d.current_block = -1;
  } else {
    warn_before_write();
  }
}

void end_volume() {
  flush_buffer();
  report_and_verify_volume();
  eject_medium();
  close_volume();
  run_unmount_command(1);
  if (!entry_has(kDeviceNoRewind)) start_positions();
}

void fill_buffer() {
  ArchiveDevice& d = archive_device;
  d.last_buffer_given_up = false;
  if (d.stream) read_stream_buffer();
  else d.last_buffer_given_up = !transfer_with_recovery(true);
  d.buffer_valid = true;
  d.buffer_dirty = false;
  if (d.first_pending && !d.last_buffer_given_up) {
    check_first_block();
    d.first_pending = false;
  }
}

void flush_buffer() {
  ArchiveDevice& d = archive_device;
  if (!d.buffer_dirty) return;
  d.last_buffer_given_up = false;
  // The first block written on a volume carries the label.
  if (d.first_pending) place_label(d.buffer.get());
  if (d.stdio_mode) write_standard_output_buffer();
  else d.last_buffer_given_up = !transfer_with_recovery(false);
  d.buffer_dirty = false;
  if (!d.last_buffer_given_up) d.first_pending = false;
}

int recover_transfer(ssize_t result, int error, bool reading) {
  ArchiveDevice& d = archive_device;
  if (d.attempts <= 1 && error > 0) d.first_error = error;
  FailureClasses k = classify_failure(result, error, reading);
  if (entry_has(kDeviceAdvance)) d.blocks_done += blocks_per_buffer();
  system_calls.sleep(kRecoveryPauseSeconds);
  // The read-back of an archive just written cannot read its start: the
  // check the operator asked for was not made, which is said and counted.
  if (reading && run_config.create && d.archive_end_written && d.volume == 0 && d.first_pending) {
    errno = error;
    report_message(4, d.blocks_done);
    finish_failed_run();
  }
  if (d.last_transfer_timed_out) {
    if (reading) report_message(153);
    else report_message(154);
    report_lost_buffer(result, reading);
    return 0;
  }
  if (run_config.media_size_known && d.blocks_done >= media_size()) {
    report_and_verify_volume();
    switch_media(d.volume + static_cast<int>(d.blocks_done / media_size()));
    return reposition(buffer_target());
  }
  if (device_entry.from_table) {
    int decided = recover_with_entry(result, reading, k);
    if (decided >= 0) return decided;
  }
  if (!d.seekable && entry_has(kDeviceAdvance)) {
    if (run_config.media_size_known) {
      report_lost_buffer(result, reading);
      return 0;
    }
    report_message(109, d.volume + 1);
    infer_end_of_volume();
    return 1;
  }
  if (d.attempts < kAttemptsBeforeGivingUp) return reposition(d.blocks_done);
  if (d.first_pending) {
    report_with_first_error(130, reading ? "read" : "write");
    switch_media(d.volume);
    return reposition(buffer_target());
  }
  return recover_after_attempts(result, reading, k);
}

char* block_at(long n) {
  ArchiveDevice& d = archive_device;
  const long per_buffer = blocks_per_buffer();
  long index = n / per_buffer;
  if (index != d.buffer_index) {
    flush_buffer();
    d.buffer_valid = false;
    d.buffer_index = index;
    if (volume_state.count_positioning && run_config.media_size_known) {
      int volume = static_cast<int>(n / media_size());
      if (volume != d.volume) {
        report_and_verify_volume();
        switch_media(volume);
      }
      d.volume_start = static_cast<long>(d.volume) * media_size();
    }
    position_buffer(buffer_target());
    if (d.reading) {
      fill_buffer();
    } else {
      std::memset(d.buffer.get(), 0, run_config.buffer_size);
      d.buffer_valid = true;
    }
  }
  if (!d.reading) d.buffer_dirty = true;
  d.current_block = n;
  long offset = n - buffer_start();
  if (offset < 0 || offset >= per_buffer) offset = 0;
  if (d.reading && static_cast<unsigned long>(offset * kBlockBytes) >= d.buffer_filled) {
    static char zero_block[kBlockBytes];
    std::memset(zero_block, 0, sizeof zero_block);  // a caller may have written into it
    return zero_block;
  }
  return d.buffer.get() + offset * kBlockBytes;
}

char* next_block() { return block_at(archive_device.current_block + 1); }

char* block_at_relative(long k) { return block_at(archive_device.current_block + k); }

void change_buffer_size(unsigned bytes) {
  ArchiveDevice& d = archive_device;
  // A pipe, FIFO or socket cannot be opened again at its start: what was
  // read would be lost.  Its reads gather whole buffers of any size, so it
  // keeps the one it has.
  if (d.reading && d.stream) return;
  if (entry_has(kDeviceNoRewind)) {
    report_message(117);
    report_message(118, bytes / 1024);
    // Neither line counts as an error, yet the run did not do its work.
    finish_failed_run();
  }
  unsigned long limit = device_entry.from_table ? buffer_limit_of(device_entry.maxbufsize) : 0;
  if (limit != 0 && limit < bytes) {
    report_message(8, static_cast<int>(bytes / 1024), static_cast<int>(limit / 1024));
    bytes = static_cast<unsigned>(limit);
  }
  run_config.buffer_size = bytes;
  d.buffer_dirty = false;
  close_volume();
  run_unmount_command(1);
  d.buffer.reset();
  d.buffer_bytes = 0;
  open_archive();
}

bool reload_medium() {
  ArchiveDevice& d = archive_device;
  if (d.stdio_mode || !d.reading) return false;
  d.buffer_index = -1;
  switch_media(d.volume);
  d.buffer_valid = false;
  d.current_block = -1;
  d.position_uncertain = true;
  return true;
}

bool probe_archive_device() {
  const std::string& name = run_config.archive;
  if (name == "-") return false;
  device_operations = choose_device_operations(name);
  return name_is_seekable(name);
}

void reset_archive_device() {
  archive_device.buffer.reset();
  archive_device = ArchiveDevice{};
  last_lost_file_number = 0;
  reset_volume_state();
  device_operations = local_device_operations();
}

}  // namespace vor
