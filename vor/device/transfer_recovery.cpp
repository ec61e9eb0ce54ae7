/*
 * Decides what happens to a buffer whose transfer failed or came up short, working on the shared
 * archive_device, device_entry and run state. recover_transfer records the buffer's first error,
 * classifies the failure from the entry's error numbers, and pauses. It then tries its rules in a
 * fixed order: time-out, reaching the known media size, the entry-specific rules in
 * recover_with_entry, advancing devices, plain retries, and finally recover_after_attempts. Each
 * rule ends in one of three ways: repositioning and retrying, inferring the end of the volume and
 * moving to the next, or reporting the buffer lost and going on.
 */
#include "vor/device/transfer_recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/device_entry.h"
#include "vor/device/volume_access.h"
#include "vor/device/volume_switch.h"
#include "vor/format/block_format.h"
#include "vor/base/child_process.h"
#include "vor/base/messages.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

// reposition allows this many nested levels before it stops repositioning and infers the end of
// the volume instead.
constexpr int kMaxRecoveryDepth = 2;
// While fewer attempts than this have been made, the buffer is retried at the same place; the
// tests see this as four 3-second pauses at block 950.
constexpr int kAttemptsBeforeGivingUp = 4;
constexpr unsigned kRecoveryPauseSeconds = 3;

// Rounds down to whole buffers; with 10 blocks per buffer, 957 becomes 950.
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
  // Without a table entry there are no error numbers to compare, so every class stays false and
  // only the generic rules apply.
  if (!device_entry.from_table) return k;
  const DeviceEntry& e = device_entry;
  long first_error_number = reading ? e.frerr : e.fwerr;
  k.first_error = result <= 0 && first_error_number != 0 && error == first_error_number;
  k.write_protect = !reading && result <= 0 && e.wperr != 0 && error == static_cast<int>(e.wperr);
  // A -1 result is compared with the entry's zero-byte numbers (zrerr/zwerr); a short count is
  // compared with the partial numbers (prerr/pwerr).
  if (result == -1) k.end_of_media = error == static_cast<int>(reading ? e.zrerr : e.zwerr);
  else k.end_of_media = error == static_cast<int>(reading ? e.prerr : e.pwerr);
  // When the entry names no full-device number (ederr zero), ENOSPC stands in for it.
  k.device_full = result < 0 && error == (e.ederr != 0 ? static_cast<int>(e.ederr) : ENOSPC);
  return k;
}

// Blocks counted as written in this volume are taken back out of the statistics, because they are
// to be written again elsewhere.
void take_out_written_blocks() { run_stats.blocks_written -= archive_device.blocks_done; }

// Treats the current position as the end of the volume: it reports and verifies the volume, moves
// to the next one, and starts counting again. The new volume begins at the failed buffer, so that
// buffer is written or read there.
void infer_end_of_volume() {
  ArchiveDevice& d = archive_device;
  d.error_since_open = true;
  report_and_verify_volume();
  archive_device.volume_state.end_inferred = true;
  switch_media(d.volume + 1);
  d.volume_start = buffer_start();
  if (d.seekable) seek_to_block(0);
  d.blocks_done = 0;
  d.attempts = 0;
  d.recovery_depth = 0;
}

RecoveryDecision reposition(long target) {
  ArchiveDevice& d = archive_device;
  // Depth past kMaxRecoveryDepth means positioning keeps failing, so the volume is ended here
  // rather than positioned again.
  if (d.recovery_depth > kMaxRecoveryDepth) {
    d.recovery_depth = 0;
    report_message(62, d.volume + 1);
    infer_end_of_volume();
    return RecoveryDecision::kRetry;
  }
  // The depth is raised only while position_buffer runs, so any recovery entered during the
  // positioning sees the deeper level.
  ++d.recovery_depth;
  position_buffer(target);
  --d.recovery_depth;
  return RecoveryDecision::kRetry;
}

// Reports messages that show the error text with the buffer's first error.
template <typename... Args>
void report_with_first_error(CheckedMessage<std::type_identity_t<Args>...> message,
                             const Args&... args) {
  // The messages print errno's text, so errno is set to the buffer's first failure rather than its
  // latest one.
  errno = archive_device.first_error;
  report_message(message, args...);
}

void name_files_losing_data(long first_unwritten_offset) {
  ArchiveDevice& d = archive_device;
  // Reports each file whose blocks lie in the unwritten part of the buffer. A file is named only
  // when its number exceeds the last one named, so a file spanning several blocks or buffers is
  // named once; in the test, blocks 500 to 509 name files 167 to 170.
  for (long i = first_unwritten_offset; i < blocks_per_buffer(); ++i) {
    const char* block = d.buffer.get() + i * kDeviceBlockBytes;
    unsigned long file_number = read_hex(block, kFileNumberField);
    if (file_number <= d.last_lost_file_number) continue;
    d.last_lost_file_number = file_number;
    report_with_first_error(107, read_text(block, kNameField));
  }
}

void report_lost_buffer(ssize_t result, bool reading) {
  ArchiveDevice& d = archive_device;
  long done_bytes = std::max<long>(result, 0);
  if (reading) {
    // The block reported is the first one not fully read. With 2048-byte blocks and 5000 bytes
    // done, that is blocks_done + 3.
    report_with_first_error(4, d.blocks_done + (done_bytes + kDeviceBlockBytes - 1) / kDeviceBlockBytes);
    // The unread rest of the buffer is zero-filled and the buffer is marked full, so reading goes
    // on with zeros in place of the lost blocks.
    std::memset(d.buffer.get() + done_bytes, 0, run_state().buffer_size - done_bytes);
    d.buffer_filled = run_state().buffer_size;
    // This buffer's soft errors are replaced by one hard error.
    run_stats.read_soft_errors -= d.buffer_soft_errors;
    ++run_stats.read_hard_errors;
  } else {
    long first_unwritten = done_bytes / kDeviceBlockBytes;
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
  // An empty fmtcmd counts as a failed format. The device is reopened either way, and both steps
  // must succeed for a true result.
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
  // The read count is rounded down to whole blocks, with one block as the minimum, and then capped
  // at the device's buffer bytes.
  unsigned bytes = static_cast<unsigned>(std::max<long>(result / kDeviceBlockBytes, 1) * kDeviceBlockBytes);
  run_state().buffer_size = std::min(bytes, d.buffer_bytes);
  close_volume();
  if (!open_volume(d.volume)) switch_media(d.volume);
  d.blocks_done = 0;
}

RecoveryDecision recover_with_entry(ssize_t result, bool reading, const FailureClasses& k) {
  ArchiveDevice& d = archive_device;
  // A full device is checked before end of media, so a failure matching both is handled as full.
  // When writing with a known size, the size shrinks to the whole buffers that fit.
  if (!d.first_pending && k.device_full) {
    if (!reading && run_state().media_size_known) {
      run_state().media_size = static_cast<unsigned long>(round_down_to_buffers(d.blocks_done));
      report_message(132, run_state().media_size * 2);
    }
    infer_end_of_volume();
    return RecoveryDecision::kRetry;
  }
  if (!d.first_pending && k.end_of_media && !run_state().media_size_known) {
    infer_end_of_volume();
    return RecoveryDecision::kRetry;
  }
  // These rules apply only to the first buffer of a volume. Each ends by changing or formatting
  // the medium and positioning again at buffer_target.
  if (d.first_pending && k.first_error && !k.write_protect) {
    if (!reading && device_entry_has(kDeviceFormat)) {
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
  // A positive count on the first read of a raw tape is taken as the tape's block size, not as an
  // error.
  if (d.first_pending && result > 0 && device_entry_has(kDeviceRawTape) && reading) {
    adopt_partial_buffer(result);
    return RecoveryDecision::kRetry;
  }
  if (d.first_pending && k.first_error && k.write_protect) {
    report_with_first_error(108);
    take_out_written_blocks();
    bool formatted = false;
    if (!reading && device_entry_has(kDeviceFormat)) {
      // Answering q ends the run. Answering n, or a failed format, falls through to a medium
      // change below.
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
      if (run_options().devices.size() > 1) report_message(202);
      switch_media(d.volume);
    }
    return reposition(buffer_target());
  }
  return RecoveryDecision::kUndecided;
}

// The last steps, when retries are used up and the buffer is not the first.
RecoveryDecision recover_after_attempts(ssize_t result, bool reading, const FailureClasses& k) {
  ArchiveDevice& d = archive_device;
  // Failing writes with write protection, or within the first 100 blocks, end the run; the test
  // expects exit code 2.
  if (!reading && (k.write_protect || d.blocks_done <= 100)) {
    report_message(67);
    report_message(154);
    take_out_written_blocks();
    finish_run();
  }
  if (!run_state().media_size_known) {
    report_message(109, d.volume + 1);
    infer_end_of_volume();
    return RecoveryDecision::kRetry;
  }
  // A write failing beyond 90% of the known size lowers the size to 95% of the blocks done,
  // rounded to buffers. For a failure at 950 of 1000, 950 - 47 = 903, which becomes 900.
  if (!reading && d.blocks_done > media_size() - media_size() / 10) {
    report_message(109, d.volume + 1);
    run_state().media_size =
        static_cast<unsigned long>(round_down_to_buffers(d.blocks_done - d.blocks_done / 20));
    report_message(177, static_cast<long>(run_state().media_size * 2));
    infer_end_of_volume();
    return RecoveryDecision::kRetry;
  }
  report_lost_buffer(result, reading);
  // A device that cannot seek cannot skip the lost buffer, so the volume ends there. When reading,
  // the media size is forgotten.
  if (!d.seekable) {
    d.recovery_depth = 0;
    report_message(62, d.volume + 1);
    if (reading) {
      run_state().media_size = 0;
      run_state().media_size_known = false;
    }
    infer_end_of_volume();
    return RecoveryDecision::kGiveUp;
  }
  if (d.recovery_depth > kMaxRecoveryDepth) {
    report_message(62, d.volume + 1);
    infer_end_of_volume();
    return RecoveryDecision::kGiveUp;
  }
  // Skips past the lost buffer so the next transfer starts after it.
  seek_to_block(d.blocks_done + blocks_per_buffer());
  return RecoveryDecision::kGiveUp;
}

}  // namespace

RecoveryDecision recover_transfer(ssize_t result, int error, bool reading) {
  ArchiveDevice& d = archive_device;
  // Only a buffer's first try records its error, so later retries, or an earlier buffer that
  // recovered, never change the text shown when the buffer is lost.
  if (d.attempts <= 1 && error > 0) d.first_error = error;
  FailureClasses k = classify_failure(result, error, reading);
  // For an advancing device, the failed buffer counts as passed over.
  if (device_entry_has(kDeviceAdvance)) d.blocks_done += blocks_per_buffer();
  // There is one pause per call; the tests count these as attempts.
  system_calls.sleep(kRecoveryPauseSeconds);
  // The read-back of an archive just written cannot read its start: the
  // check the operator asked for was not made, which is said and counted.
  if (reading && run_options().create && d.archive_end_written && d.volume == 0 && d.first_pending) {
    errno = error;
    report_message(4, d.blocks_done);
    finish_failed_run();
  }
  // A timed-out transfer is not retried, and the buffer is reported lost at once.
  if (d.last_transfer_timed_out) {
    if (reading) report_message(153);
    else report_message(154);
    report_lost_buffer(result, reading);
    return RecoveryDecision::kGiveUp;
  }
  if (run_state().media_size_known && d.blocks_done >= media_size()) {
    report_and_verify_volume();
    // The switch moves past as many whole media sizes as blocks_done covers; 1000 blocks done with
    // a size of 1000 moves one volume ahead.
    switch_media(d.volume + static_cast<int>(d.blocks_done / media_size()));
    return reposition(buffer_target());
  }
  if (device_entry.from_table) {
    RecoveryDecision decided = recover_with_entry(result, reading, k);
    if (decided != RecoveryDecision::kUndecided) return decided;
  }
  if (!d.seekable && device_entry_has(kDeviceAdvance)) {
    if (run_state().media_size_known) {
      report_lost_buffer(result, reading);
      return RecoveryDecision::kGiveUp;
    }
    report_message(109, d.volume + 1);
    infer_end_of_volume();
    return RecoveryDecision::kRetry;
  }
  // Repositions to the start of the same buffer and tries again.
  if (d.attempts < kAttemptsBeforeGivingUp) return reposition(d.blocks_done);
  if (d.first_pending) {
    report_with_first_error(130, reading ? "read" : "write");
    switch_media(d.volume);
    return reposition(buffer_target());
  }
  return recover_after_attempts(result, reading, k);
}

}  // namespace vor
