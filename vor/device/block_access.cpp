#include "vor/device/block_access.h"

#include <cerrno>
#include <cstring>

#include "vor/device/archive_device.h"
#include "vor/device/device_operations.h"
#include "vor/device/double_buffer.h"
#include "vor/device/transfer_recovery.h"
#include "vor/device/volume_switch.h"
#include "vor/format/archive_header.h"
#include "vor/format/block_format.h"
#include "vor/base/file_creation.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

// One read or write of the device under the I/O time-out.
ssize_t timed_transfer(bool reading, char* data, size_t count) {
  ArchiveDevice& d = archive_device;
  d.last_transfer_timed_out = false;
  // The device process keeps the device's time-outs.
  if (double_buffering_in_use()) return reading ? db_read(data, count) : db_write(data, count);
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

// The volume and the medium's write count go into a block as it is written,
// not when it is composed: a buffer carried over to a new medium takes the
// new medium's values.
void stamp_for_medium(char* block) {
  write_hex(block, kWritesField, run_state().media_write_count);
  stamp_block(block, archive_device.volume);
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

// The buffer holds `bytes` read: the rest of their last block is zero, and
// the blocks after it read as zero.
void mark_filled(size_t bytes) {
  ArchiveDevice& d = archive_device;
  size_t end = (bytes + kDeviceBlockBytes - 1) / kDeviceBlockBytes * kDeviceBlockBytes;
  std::memset(d.buffer.get() + bytes, 0, end - bytes);
  d.buffer_filled = end;
}

// Standard input, a pipe or a FIFO: reads until the buffer is full or the
// writer has no more; the rest of a last, partial buffer is zero.
void read_stream_buffer() {
  ArchiveDevice& d = archive_device;
  size_t size = run_state().buffer_size;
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
  long blocks = static_cast<long>((total + kDeviceBlockBytes - 1) / kDeviceBlockBytes);
  d.blocks_done += blocks;
  run_stats.blocks_read += blocks;
}

void write_standard_output_buffer() {
  ArchiveDevice& d = archive_device;
  for (long i = 0; i < blocks_per_buffer(); ++i) {
    char* block = d.buffer.get() + i * kDeviceBlockBytes;
    stamp_for_medium(block);
    if (!write_all(d.descriptor, block, kDeviceBlockBytes)) {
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
  const ssize_t size = static_cast<ssize_t>(run_state().buffer_size);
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
  const ssize_t size = static_cast<ssize_t>(run_state().buffer_size);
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
      for (long i = 0; i < blocks_per_buffer(); ++i)
        stamp_for_medium(d.buffer.get() + i * kDeviceBlockBytes);
    }
    errno = 0;
    ssize_t done = timed_transfer(reading, d.buffer.get(), run_state().buffer_size);
    if (reading && d.regular_file && done > 0) done = complete_file_read(done);
    if (!reading && d.stream && done > 0) done = complete_stream_write(done);
    int error = errno;
    ++d.attempts;
    // Recovery may have changed the buffer size (a raw tape's block size).
    if (done == static_cast<ssize_t>(run_state().buffer_size)) {
      if (!reading || !d.regular_file) d.buffer_filled = run_state().buffer_size;
      d.blocks_done += blocks_per_buffer();
      (reading ? run_stats.blocks_read : run_stats.blocks_written) += blocks_per_buffer();
      return true;
    }
    ++(reading ? run_stats.read_soft_errors : run_stats.write_soft_errors);
    ++d.buffer_soft_errors;
    // Part of the buffer may have gone through: the device is no longer
    // where the count of whole buffers says.
    d.position_uncertain = true;
    if (recover_transfer(done, error, reading) == RecoveryDecision::kGiveUp) return false;
  }
}

}  // namespace

unsigned long transfer_time_limit(long timeout, unsigned long bytes) {
  if (timeout <= 0) return 0;
  return static_cast<unsigned long>(timeout) + bytes / 1000;
}

void seek_to_block(long block) {
  ArchiveDevice& d = archive_device;
  off_t wanted = static_cast<off_t>(block) * kDeviceBlockBytes;
  if (device_operations.lseek(d.descriptor, wanted, SEEK_SET) != wanted) {
    report_message(6);
    finish_run();
  }
  d.blocks_done = block;
  d.position_uncertain = false;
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
  // The device process labels, stamps and writes the buffer, and recovers.
  if (double_buffering_in_use()) {
    db_write(d.buffer.get(), run_state().buffer_size);
    d.buffer_dirty = false;
    return;
  }
  // The first block written on a volume carries the label.
  if (d.first_pending) place_label(d.buffer.get());
  if (d.stdio_mode) write_standard_output_buffer();
  else d.last_buffer_given_up = !transfer_with_recovery(false);
  d.buffer_dirty = false;
  if (!d.last_buffer_given_up) d.first_pending = false;
}

char* block_at(long n) {
  ArchiveDevice& d = archive_device;
  const long per_buffer = blocks_per_buffer();
  long index = n / per_buffer;
  if (index != d.buffer_index) {
    flush_buffer();
    d.buffer_valid = false;
    d.buffer_index = index;
    // A device process that writes changes volumes itself; one that reads
    // is ended with its volume and another reads the next.
    bool device_process_writes = double_buffering_in_use() && !d.reading;
    if (archive_device.volume_state.count_positioning && run_state().media_size_known && !device_process_writes) {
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
      std::memset(d.buffer.get(), 0, run_state().buffer_size);
      d.buffer_valid = true;
    }
  }
  if (!d.reading) d.buffer_dirty = true;
  d.current_block = n;
  long offset = n - buffer_start();
  if (offset < 0 || offset >= per_buffer) offset = 0;
  if (d.reading && static_cast<unsigned long>(offset * kDeviceBlockBytes) >= d.buffer_filled) {
    static char zero_block[kDeviceBlockBytes];
    std::memset(zero_block, 0, sizeof zero_block);  // a caller may have written into it
    return zero_block;
  }
  return d.buffer.get() + offset * kDeviceBlockBytes;
}

char* next_block() { return block_at(archive_device.current_block + 1); }

char* block_at_relative(long k) { return block_at(archive_device.current_block + k); }

}  // namespace vor
