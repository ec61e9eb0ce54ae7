#include "vor/device/volume_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "vor/device/archive_device.h"
#include "vor/device/autoscan.h"
#include "vor/device/block_access.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_operations.h"
#include "vor/device/device_table.h"
#include "vor/device/volume_access.h"
#include "vor/device/volume_report.h"
#include "vor/format/archive_header.h"
#include "vor/format/block_format.h"
#include "vor/format/block_reader.h"
#include "vor/base/archive_name_check.h"
#include "vor/base/child_process.h"
#include "vor/base/global_params.h"
#include "vor/base/local_time.h"
#include "vor/base/media_change.h"
#include "vor/base/messages.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

// Media offered, and questions asked again, before the operator is taken to
// have given up.
constexpr int kMediumRounds = 10;
constexpr char kBell = '\a';
constexpr long kSecondsPerDay = 86400;
constexpr ByteOrder kForeignOrders[] = {ByteOrder::kPairsSwapped, ByteOrder::kWordsReversed,
                                        ByteOrder::kHalvesSwapped};

using Block = std::array<char, kBlockSize>;

void medium_accepted() { archive_device.volume_state.medium_rounds = 0; }

bool keeps_device_open() {
  return run_options().devices.size() <= 1 && device_entry.from_table && device_entry.has(kDeviceNoReopen);
}

bool invoked_as_zeruru() { return run_options().skip_name_confirmation; }

// The entry of a device name the operator typed or the -f list gave; true
// when the name may be used.  A refused name leaves the entry of the device
// in use current.
bool accept_device_name(const std::string& name) {
  if (find_device_entry(name.c_str()) != nullptr || invoked_as_zeruru()) return true;
  report_message(133, name, "vortab");
  if (!global_params.VORTABONLY && check_archive_name(name, true)) return true;
  find_device_entry(archive_device.device_name.c_str(), false);
  return false;
}

// Asks for the medium of `volume`; true when another device was chosen.
bool ask_for_medium(int volume) {
  ArchiveDevice& d = archive_device;
  for (;;) {
    count_medium_round();
    std::string name = media_change(volume + 1, d.device_name);
    if (!name.empty() && name != d.device_name) {
      if (!accept_device_name(name)) continue;
      d.device_name = name;
      run_state().archive = name;
      return true;
    }
    if (invoked_as_zeruru() || check_archive_name(d.device_name, !device_entry.from_table)) return false;
  }
}

// A new device's entry may not change the buffer size in the middle of a run.
void check_entry_buffer_size() {
  const RunState& c = run_state();
  if (!device_entry.from_table || c.buffer_size_probed) return;
  unsigned wanted = (device_entry.bufsize + kBlockSize - 1) / kBlockSize * kBlockSize;
  if (wanted != c.buffer_size) report_message(83, c.buffer_size, wanted);
  if (device_entry.maxbufsize != 0 && device_entry.maxbufsize < c.buffer_size)
    report_message(8, static_cast<int>(c.buffer_size / 1024), static_cast<int>(device_entry.maxbufsize / 1024));
}

std::string printed(const char* format, long first, long second = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

// --- Protection before a medium is written over ---------------------------

bool overwrite_check_applies() {
  const RunOptions& c = run_options();
  if (run_state().current_mode != 'c' || !global_params.OVERWRITEPROTECT || c.no_volume_check) return false;
  struct stat status{};
  bool known = device_operations.stat(archive_device.device_name.c_str(), &status) == 0;
  // A pipe, FIFO or socket keeps nothing to protect, and a read-only open
  // of a FIFO would wait for a writer.
  if (known && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) return false;
  if (device_entry.from_table) return !device_entry.has(kDeviceNoRewind);
  return known && S_ISREG(status.st_mode);
}

// Bytes the probe reads: one block where the device seeks in blocks, else
// the entry's smallest buffer, else a scan read.
std::size_t probe_size() {
  if (device_entry.from_table) {
    if (device_entry.seek > 0 && device_entry.seek <= kBlockSize) return kBlockSize;
    if (device_entry.minbufsize > 0) return device_entry.minbufsize;
  } else {
    return kBlockSize;
  }
  if (!prepare_scan_buffer()) return kBlockSize;
  return static_cast<std::size_t>(archive_device.scan_blocks) * kBlockSize;
}

// Reads the start of the medium; true when a block of a known kind was
// found (its first block copied to `first`).
bool probe_medium(Block* first) {
  ArchiveDevice& d = archive_device;
  int fd = open_device_with_attempts(d.device_name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  if (d.io_wait > 0) system_calls.sleep(static_cast<unsigned>(d.io_wait));
  std::size_t size = probe_size();
  std::vector<char> data(size < kBlockSize ? kBlockSize : size, '\0');
  ssize_t got = device_operations.read(fd, data.data(), size);
  device_operations.close(fd);
  if (got != static_cast<ssize_t>(size)) return false;
  std::memcpy(first->data(), data.data(), kBlockSize);
  return magic_ok(first->data());
}

unsigned long low_32_bits(time_t when) { return static_cast<unsigned long>(when) & 0xffffffffUL; }

// Why the medium whose first block is `block` must not be written over
// without a question; "" when it may.
std::string overwrite_reason(const char* block) {
  const RunOptions& c = run_options();
  unsigned long artime = read_hex(block, kArtimeField);
  if (artime > low_32_bits(c.start_time)) return "";
  bool same_archive = artime == low_32_bits(run_state().archive_time);
  int volume = static_cast<int>(read_hex(block, kVolumeField));
  long writes = static_cast<long>(read_hex(block, kWritesField));
  if (same_archive && volume == archive_device.volume) return "volume not changed";
  if (same_archive) return printed("this is volume [%ld] of current backup archive", volume + 1L);
  if (global_params.MAXWRITES > 0 && writes >= global_params.MAXWRITES)
    return printed("volume has been written %ld times, max write limit is %ld times", writes,
                   global_params.MAXWRITES);
  long recycle_start = static_cast<long>(std::time(nullptr)) - global_params.RECYCLEDAYS * kSecondsPerDay;
  if (static_cast<long>(artime) > recycle_start) {
    DateText date{};
    format_date_text(static_cast<time_t>(artime), &date);
    return std::string("volume is from archive written on ") + date.text;
  }
  return "";
}

// The medium is about to be written: its write count goes on from the one
// found, and the catalog of the archive it held goes.
void take_over_medium(const char* block) {
  run_state().media_write_count = static_cast<int>(read_hex(block, kWritesField)) + 1;
  std::string catalog = run_options().catalog_dir;
  // VORCATDIR may be given without its closing slash; the catalog is a file
  // in that directory, never one beside it.
  if (!catalog.empty() && catalog.back() != '/') catalog += '/';
  catalog += archive_id_of(block);
  system_calls.unlink(catalog.c_str());
}

// --- First-block checks ------------------------------------------------------

// Settles the byte order of the volume from its first block (kept in
// `block`, rearranged); false when no order makes it a sound block.
bool settle_volume_byte_order(Block* block) {
  if (chksum_ok(block->data())) {
    settle_byte_order(ByteOrder::kNative);
    return true;
  }
  for (ByteOrder order : kForeignOrders) {
    Block trial = *block;
    rearrange_bytes(order, trial.data(), trial.size());
    if (chksum_ok(trial.data())) {
      settle_byte_order(order);
      *block = trial;
      return true;
    }
  }
  return false;
}

void accept_found_volume(const char* block, int found) {
  ArchiveDevice& d = archive_device;
  unsigned long blocks = read_hex(block, kMsizeBlocksField);
  if (blocks != 0) {
    run_state().media_size = blocks;
    run_state().media_size_known = true;
  }
  d.volume_start += static_cast<long>(found - d.volume) * media_size();
  d.volume = found;
}

// The label test of -L on the first buffer of a volume; false when the
// volume was refused or offered again.
bool label_holds(const char* block, int found) {
  ArchiveDevice& d = archive_device;
  if (!d.reading || !run_options().label_given || !archive_device.volume_state.label_check || buffer_target() != 0) return true;
  bool first_checked = !archive_device.volume_state.label_checked;
  archive_device.volume_state.label_checked = true;
  if (label_of(block) == volume_label()) return true;
  report_message(246, d.volume + 1);
  if (first_checked) finish_failed_run();
  if (!has_label_field(block)) return true;
  archive_device.volume_state.label_check = false;
  handle_bad_volume(found, '\0');
  return false;
}

bool quirk(char letter) { return run_options().quirk[static_cast<unsigned char>(letter)]; }

// --- Mount commands ---------------------------------------------------------

std::string mount_command_line(const std::string& command, const std::string& device, int volume, long number) {
  return command + " " + device + " " + std::to_string(volume) + " " + run_state().current_mode + " " +
         std::to_string(number);
}

}  // namespace

void count_medium_round() {
  if (++archive_device.volume_state.medium_rounds > kMediumRounds) {
    report_message(196);
    finish_run();
  }
}

void switch_media(int volume) {
  ArchiveDevice& d = archive_device;
  bool after_inferred_end = archive_device.volume_state.end_inferred;
  archive_device.volume_state.count_positioning = !after_inferred_end;
  archive_device.volume_state.end_inferred = false;
  for (;;) {
    eject_medium();
    if (!keeps_device_open()) close_volume();
    run_unmount_command(3);
    bool new_device = ask_for_medium(volume);
    if (new_device || d.descriptor < 0) {
      if (new_device) check_entry_buffer_size();
      close_volume();
      if (!open_volume(volume)) continue;
    }
    if (new_device) warn_before_write();
    break;
  }
  if (!d.reading) medium_accepted();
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

void report_and_verify_volume() {
  ArchiveDevice& d = archive_device;
  report_volume(d.blocks_done, d.volume, !d.stdio_mode || !d.reading);
  autoscan_volume(d.volume + 1, d.blocks_done, d.volume_start);
}

void check_first_block() {
  ArchiveDevice& d = archive_device;
  Block first{};
  std::memcpy(first.data(), d.buffer.get(), kBlockSize);
  if (!settle_volume_byte_order(&first) || !magic_ok(first.data())) {
    medium_accepted();
    return;
  }
  int found = static_cast<int>(read_hex(first.data(), kVolumeField));
  if (found == 0 && d.volume < 0) {
    // A first volume where the device had no volume to expect: what was read
    // cannot be placed in the archive.
    report_message(240);
    finish_failed_run();
  }
  if (found != d.volume && run_state().current_mode != 'g') {
    if (quirk('V') && !run_state().first_volume_quirk_spent && d.volume == 0) {
      // The first -f name holds this volume: the names that follow hold the
      // volumes after it.
      run_state().first_listed_volume = found;
      accept_found_volume(first.data(), found);
      // The buffer in hand is the start of that volume: reading goes on from
      // there instead of asking for the volumes before it.
      if (archive_device.volume_state.count_positioning && run_state().media_size_known)
        d.buffer_index = d.volume_start / blocks_per_buffer();
    } else {
      run_state().first_volume_quirk_spent = true;
      report_message(110, found + 1, d.volume + 1);
      handle_bad_volume(found, '\0');
      return;
    }
  }
  if (!artime_matches(first.data(), run_state().archive_time)) {
    DateText date{};
    format_date_text(static_cast<time_t>(read_hex(first.data(), kArtimeField)), &date);
    report_message(112, date.text);
    handle_bad_volume(found, '\0');
    return;
  }
  if (!label_holds(first.data(), found)) return;
  medium_accepted();
}

void handle_bad_volume(int found, char preset) {
  ArchiveDevice& d = archive_device;
  for (;;) {
    char answer = preset != '\0' ? preset : ask_choice("(R)eload  (C)ontinue  (S)hell  (Q)uit", 'R', "CcQqRrSs");
    preset = '\0';
    switch (std::tolower(static_cast<unsigned char>(answer))) {
      case 'c': {
        Block first{};
        std::memcpy(first.data(), d.buffer.get(), kBlockSize);
        settle_volume_byte_order(&first);
        accept_found_volume(first.data(), found);
        medium_accepted();
        return;
      }
      case 'q':
        report_message(201, "[bad_vol]");
        finish_run();
      case 's':
        shell_escape();
        continue;
      default:
        count_medium_round();
        switch_media(d.volume);
        position_buffer(buffer_target());
        fill_buffer();
        return;
    }
  }
}

void check_before_overwrite() {
  if (!overwrite_check_applies()) return;
  for (;;) {
    Block first{};
    bool found = probe_medium(&first);
    rewind_wait(1);
    std::string reason = found ? overwrite_reason(first.data()) : "";
    if (reason.empty()) {
      if (found) take_over_medium(first.data());
      return;
    }
    report_message(199, reason, kBell);
    report_message(200, "volume");
    char answer = ask_choice("(C)ontinue  (O)verwrite  (Q)uit", 'C', "OoCcQq");
    switch (std::tolower(static_cast<unsigned char>(answer))) {
      case 'q':
        report_message(201, "[overwrite_check]");
        finish_run();
      case 'o':
        take_over_medium(first.data());
        return;
      default:
        count_medium_round();
    }
  }
}

void warn_before_write() {
  ArchiveDevice& d = archive_device;
  const RunOptions& c = run_options();
  if (run_state().current_mode != 'c' || c.devices.size() > 1 || !device_entry_has(kDeviceQueryFirstWrite) ||
      global_params.OVERWRITEPROTECT)
    return;
  for (;;) {
    report_message(113, d.device_name);
    char answer = ask_choice("(R)eload  (C)ontinue  (Q)uit  (S)hell", 'R', "CcQqRrSs");
    switch (std::tolower(static_cast<unsigned char>(answer))) {
      case 'c':
        return;
      case 'q':
        report_message(201, "[qfwrite]");
        finish_run();
      case 's':
        shell_escape();
        continue;
      default:
        count_medium_round();
        switch_media(d.volume);
        return;
    }
  }
}

bool run_mount_command(int volume) {
  const std::string& device = archive_device.device_name;
  if (!archive_device.volume_state.failed_unmount_device.empty() && archive_device.volume_state.failed_unmount_device == device) {
    report_message(243, device);
    return false;
  }
  if (!archive_device.volume_state.mounted_device.empty() || global_params.MOUNTCMD.empty()) return true;
  long kilobytes = run_state().media_size_known ? static_cast<long>(run_state().media_size) * 2 : 0;
  int code = run_shell_command(mount_command_line(global_params.MOUNTCMD, device, volume + 1, kilobytes), 0);
  if (code != 0) {
    report_message(207, "MOUNTCMD", volume + 1, device, code);
    return false;
  }
  archive_device.volume_state.mounted_device = device;
  archive_device.volume_state.mount_volume = volume + 1;
  return true;
}

void run_unmount_command(int location) {
  VolumeState& v = archive_device.volume_state;
  if (v.mounted_device.empty()) return;
  std::string device = v.mounted_device;
  v.mounted_device.clear();
  if (global_params.UNMOUNTCMD.empty()) return;
  if (archive_device.descriptor >= 0) report_message(226, device, location);
  long kilobytes = archive_device.blocks_done * 2;
  int code = run_shell_command(mount_command_line(global_params.UNMOUNTCMD, device, v.mount_volume, kilobytes), 0);
  if (code != 0) {
    v.failed_unmount_device = device;
    report_message(207, "UNMOUNTCMD", v.mount_volume, device, code);
  }
}

}  // namespace vor
