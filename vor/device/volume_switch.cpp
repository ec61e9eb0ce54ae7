#include "vor/device/volume_switch.h"

#include <string>

#include "vor/device/archive_device.h"
#include "vor/device/volume_access.h"
#include "vor/device/device_entry.h"
#include "vor/base/media_change.h"
#include "vor/base/messages.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_config.h"

namespace vor {

VolumeState volume_state;

namespace {

// Media offered before the operator is taken to have given up.
constexpr int kMediumRounds = 10;

bool keeps_device_open() {
  return run_options().devices.size() <= 1 && device_entry.from_table && device_entry.has(kDeviceNoReopen);
}

// Asks the operator for the medium of `volume`; true when another device was
// named.
bool ask_for_medium(int volume) {
  std::string new_device = media_change(volume + 1, archive_device.device_name);
  if (new_device.empty() || new_device == archive_device.device_name) return false;
  archive_device.device_name = new_device;
  run_state().archive = new_device;
  return true;
}

// A finished volume is read back when a creation wrote it to a device of the
// table that allows it, not to standard output, without a check pass (-d,
// -i), -F or -A, and not after an interrupt.
bool volume_would_be_read_back() {
  const RunOptions& c = run_options();
  if (run_state().current_mode != 'c' || archive_device.stdio_mode || interrupted) return false;
  if (!device_entry.from_table || device_entry.has(kDeviceNoAutoscan)) return false;
  return !c.inspect && c.diff_level == 0 && !c.no_checksums && !c.no_autoscan;
}

}  // namespace

void switch_media(int volume) {
  ArchiveDevice& d = archive_device;
  bool after_inferred_end = volume_state.end_inferred;
  volume_state.count_positioning = !after_inferred_end;
  volume_state.end_inferred = false;
  for (int round = 1;; ++round) {
    if (round > kMediumRounds) {
      report_message(196);
      finish_run();
    }
    eject_medium();
    if (!keeps_device_open()) close_volume();
    run_unmount_command(3);
    bool new_device = ask_for_medium(volume);
    if (new_device || d.descriptor < 0) {
      close_volume();
      if (!open_volume(volume)) continue;
    }
    if (new_device) warn_before_write();
    break;
  }
  d.volume = volume;
  d.blocks_done = 0;
  d.first_pending = true;
  if (d.reading) d.buffer_valid = false;
  if (!run_state().media_size_known || after_inferred_end)
    d.volume_start = d.buffer_index < 0 ? 0 : d.buffer_index * blocks_per_buffer();
  else
    d.volume_start = static_cast<long>(volume) * static_cast<long>(run_state().media_size);
  report_message(166, volume + 1, d.device_name);
}

// The read-back verification and the volume report line belong to the
// autoscan pass, which this release does not have: a volume it would have
// read back is named in the log as not verified.
void report_and_verify_volume() {
  if (volume_would_be_read_back()) report_message(256, archive_device.volume + 1);
}

// Volume checks of a loaded medium belong to volume management; until it
// exists a volume is accepted as found.
void check_first_block() {}
void check_before_overwrite() {}
void warn_before_write() {}
bool run_mount_command() { return true; }
void run_unmount_command(int) {}

void reset_volume_state() { volume_state = VolumeState{}; }

}  // namespace vor
