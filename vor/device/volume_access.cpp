#include "vor/device/volume_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_operations.h"
#include "vor/device/double_buffer.h"
#include "vor/device/remote_device.h"
#include "vor/device/volume_switch.h"
#include "vor/format/buffer_sizes.h"
#include "vor/select/file_selection.h"
#include "vor/base/child_process.h"
#include "vor/base/file_creation.h"
#include "vor/base/file_identity.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

constexpr unsigned kResetCommandSeconds = 30;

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
  take_shared_memory_limits();
}

}  // namespace

int open_device_with_attempts(const char* path, int flags, mode_t mode) {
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

namespace {

// A volume file is part of the archive: creation does not archive it.
void note_volume_being_written() {
  struct stat status{};
  if (device_operations.stat(archive_device.device_name.c_str(), &status) == 0)
    add_archive_identity(identity_of(status));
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
  int flags = device_entry_has(kDeviceOpenReadWrite) ? O_RDWR : O_WRONLY;
  if (S_ISREG(status.st_mode)) flags |= O_TRUNC;
  return flags;
}

bool name_is_seekable(const std::string& name) {
  const RunOptions& c = run_options();
  // A device on another host is only read and written in sequence.
  if (c.no_seek || c.double_buffer || names_remote_device(name)) return false;
  if (device_entry.from_table) return device_entry.seek > 0 && device_entry.seek <= kDeviceBlockBytes;
  struct stat status{};
  return device_operations.stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

mode_t type_of(const std::string& name) {
  struct stat status{};
  return device_operations.stat(name.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

void allocate_buffer() {
  ArchiveDevice& d = archive_device;
  if (d.buffer && d.buffer_bytes == run_state().buffer_size) return;
  d.buffer.reset(new (std::nothrow) char[run_state().buffer_size]);
  if (!d.buffer) {
    report_message(9, static_cast<int>(run_state().buffer_size / 1024));
    finish_run();
  }
  d.buffer_bytes = run_state().buffer_size;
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
  if (!run_mount_command(volume)) finish_run();
  // A medium found empty or new starts its write count at 1; the check
  // before it is written over carries on the count it finds.
  if (!d.reading) run_state().media_write_count = 1;
  int flags = archive_open_flags(d.device_name);
  if (flags >= 0) d.descriptor = open_device_with_attempts(d.device_name.c_str(), flags, 0666);
  else if (errno == 0) errno = ENOENT;
  if (flags >= 0 && d.descriptor >= 0) {
    if (d.io_wait > 0) system_calls.sleep(static_cast<unsigned>(d.io_wait));
    d.open_time = std::time(nullptr);
    d.seekable = name_is_seekable(d.device_name);
    mode_t type = type_of(d.device_name);
    d.stream = S_ISFIFO(type) || S_ISSOCK(type);
    d.regular_file = S_ISREG(type);
    if (!d.reading && d.regular_file) note_volume_being_written();
    if (d.created_new_file) set_owner(d.device_name, run_options().real_uid, run_options().real_gid, false);
    d.volume = volume;
    start_double_buffering_if_wanted(false);
    return true;
  }
  int saved = errno;
  d.descriptor = -1;
  eject_medium();
  errno = saved;
  report_message(2, d.device_name);
  return false;
}

bool open_volume_for_read_back(int volume) {
  ArchiveDevice& d = archive_device;
  take_entry_limits();
  d.error_since_open = false;
  d.descriptor = open_device_with_attempts(d.device_name.c_str(), O_RDONLY, 0);
  if (d.descriptor < 0) return false;
  d.read_back_open = true;
  if (d.io_wait > 0) system_calls.sleep(static_cast<unsigned>(d.io_wait));
  d.open_time = std::time(nullptr);
  d.volume = volume;
  return true;
}

void close_volume() {
  ArchiveDevice& d = archive_device;
  // A volume being read ends its device process first: it holds the device
  // (and has closed it), while the errors were handled here.
  bool device_process_held_it = double_buffering_in_use() && d.reading;
  if (device_process_held_it) db_teardown();
  if (d.descriptor < 0 && !device_process_held_it) return;
  if (d.error_since_open && device_entry.from_table && device_entry.resetcmd) {
    const std::string& command = *device_entry.resetcmd;
    report_message(179, command);
    if (run_shell_command(command, kResetCommandSeconds) != 0) report_message(180);
  }
  if (!d.reading && !d.read_back_open && device_entry.from_table && device_entry.endnulls > 0) {
    // Not from the I/O buffer: a volume may end while it holds a buffer
    // still to be written on the next one.
    long nulls = std::min<long>(device_entry.endnulls, run_state().buffer_size);
    std::vector<char> zeros(static_cast<size_t>(nulls), '\0');
    if (device_operations.write(d.descriptor, zeros.data(), zeros.size()) != nulls)
      report_message(211, static_cast<int>(nulls));
  }
  if (d.descriptor >= 0 && device_operations.close(d.descriptor) < 0 && !device_entry_has(kDeviceIgnoreClose)) {
    report_message(3, d.device_name);
    report_message(131);
  }
  d.descriptor = -1;
  d.read_back_open = false;
  d.open_timeout = 3600;
  d.open_attempts = 1;
  d.io_timeout = 0;
}

void eject_medium() {
  ArchiveDevice& d = archive_device;
  if (!device_entry_has(kDeviceEject)) return;
  int fd = d.descriptor;
  if (fd < 0) fd = device_operations.open(d.device_name.c_str(), O_RDONLY, 0);
  if (device_operations.eject(fd) == -1) report_message(86, d.device_name);
  if (fd != d.descriptor && fd >= 0) device_operations.close(fd);
}

void open_archive() {
  ArchiveDevice& d = archive_device;
  d.reading = run_state().current_mode != 'c';
  d.stdio_mode = run_state().archive == "-";
  d.device_name = run_state().archive;
  start_positions();
  archive_device.volume_state.count_positioning = true;
  archive_device.volume_state.end_inferred = false;
  d.last_lost_file_number = 0;
  if (!open_volume(0)) switch_media(0);
  allocate_buffer();
  if (d.reading) {
    block_at(0);
    // Reading starts at the buffer in hand: block 0, or the start of a later
    // volume that -Q V took as the first.
    d.current_block = buffer_start() - 1;
  } else {
    warn_before_write();
    start_double_buffering_if_wanted(true);
  }
}

namespace {

// The device process flushes, reports and reads back the last volume,
// closes and unmounts it; this process then forgets the device.
void end_double_buffered_writing() {
  ArchiveDevice& d = archive_device;
  flush_buffer();
  db_request(DeviceRequest::kVerifyVolume, d.blocks_done);
  db_teardown();
  if (d.descriptor >= kRemoteDescriptorBase) drop_remote_connections();
  d.descriptor = -1;
  archive_device.volume_state.mounted_device.clear();
  if (!device_entry_has(kDeviceNoRewind)) start_positions();
}

}  // namespace

void end_volume() {
  ArchiveDevice& d = archive_device;
  // A reading device process ends at close_volume, after its reset command.
  if (double_buffering_in_use() && !d.reading) return end_double_buffered_writing();
  flush_buffer();
  report_and_verify_volume();
  eject_medium();
  close_volume();
  run_unmount_command(1);
  if (!device_entry_has(kDeviceNoRewind)) start_positions();
}

void change_buffer_size(unsigned bytes) {
  ArchiveDevice& d = archive_device;
  // A pipe, FIFO or socket cannot be opened again at its start: what was
  // read would be lost.  Its reads gather whole buffers of any size, so it
  // keeps the one it has.
  if (d.reading && d.stream) return;
  if (device_entry_has(kDeviceNoRewind)) {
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
  run_state().buffer_size = bytes;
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
  const std::string& name = run_state().archive;
  if (name == "-") return false;
  device_operations = choose_device_operations(name);
  return name_is_seekable(name);
}

}  // namespace vor
