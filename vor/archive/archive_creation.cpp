#include "vor/archive/archive_creation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vor/archive/activity_line.h"
#include "vor/format/archive_header.h"
#include "vor/format/block_format.h"
#include "vor/archive/compressed_creation.h"
#include "vor/format/file_header.h"
#include "vor/select/file_selection.h"
#include "vor/archive/link_list.h"
#include "vor/archive/progress_display.h"
#include "vor/archive/tree_walk.h"
#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/volume_access.h"
#include "vor/base/global_params.h"
#include "vor/device/raw_partitions.h"
#include "vor/device/run_information.h"
#include "vor/base/access_checks.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/select/name_tree.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/base/timed_io.h"
#include "vor/base/operator_replies.h"

namespace vor {
namespace {

// State of one creation or estimate pass.
struct Pass {
  LinkList links;
  long file_number = 0;
  long next_address = 0;  // block address of the next block to write (or count)
  long files = 0;
  bool estimating = false;
};

Pass pass;
long archived_length = 0;

// The catalog file of -G, known by its file rather than by its path, which
// the walk may spell differently.
std::optional<FileIdentity> catalog_identity;

// Data of one file on its way into the archive, and what went wrong reading it.
// The file is read in large pieces and handed out a block's worth at a time.
struct DataReading {
  int fd = -1;
  unsigned long left_to_read = 0;  // bytes of the recorded size not yet read
  bool shrank = false;
  bool failed_first = false;
  bool failed_later = false;
  unsigned long bytes_read = 0;   // from the file so far
  int error = 0;
  std::size_t staged = 0;  // bytes in the staging buffer
  std::size_t used = 0;    // of which handed out
};

constexpr std::size_t kStagingBytes = 64 * 1024;
char staging_buffer[kStagingBytes];
char data_buffer[kDataBytesPerBlock];
char small_file_buffer[kExtensionAreaSize];

bool stopped(const DataReading& reading) {
  return reading.shrank || reading.failed_first || reading.failed_later;
}

// Reads the next piece of the file into the staging buffer.  An end of file
// before the recorded size means the file shrank; an error within the first
// block's worth of data means the file could not be read at all.  After either
// nothing more is read from the file.
void stage_more(DataReading& reading) {
  reading.staged = reading.used = 0;
  std::size_t ask = reading.left_to_read < kStagingBytes ? reading.left_to_read : kStagingBytes;
  while (reading.staged < ask) {
    ssize_t n = system_calls.read(reading.fd, staging_buffer + reading.staged, ask - reading.staged);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reading.error = errno;
      if (reading.bytes_read < kDataBytesPerBlock) reading.failed_first = true;
      else reading.failed_later = true;
      break;
    }
    if (n == 0) {
      reading.shrank = true;
      break;
    }
    reading.staged += static_cast<std::size_t>(n);
    reading.bytes_read += static_cast<unsigned long>(n);
  }
  reading.left_to_read -= reading.staged;
}

// Hands out up to `want` bytes of the file; the rest of `buffer` is zero.
void read_data(DataReading& reading, char* buffer, std::size_t want) {
  std::size_t done = 0;
  while (done < want) {
    if (reading.used == reading.staged) {
      if (stopped(reading) || reading.left_to_read == 0) break;
      stage_more(reading);
      continue;
    }
    std::size_t take = std::min(want - done, reading.staged - reading.used);
    std::memcpy(buffer + done, staging_buffer + reading.used, take);
    reading.used += take;
    done += take;
  }
  std::memset(buffer + done, 0, want - done);
}

// -j: the counter of the bytes still to go is erased over this many columns.
constexpr std::size_t kProgressEraseWidth = 35;

char* claim_block(long* address) {
  *address = pass.next_address++;
  return block_at(*address);
}

void write_header(const FileRecord& record) {
  long address = 0;
  char* block = claim_block(&address);
  compose_file_header(block, record, address);
}

// The next data block of `record`, carrying `length` bytes of `data`.
void write_data_block(FileRecord& record, const char* data, std::size_t length) {
  ++record.block_sequence;
  long address = 0;
  char* block = claim_block(&address);
  compose_data_block(block, record, address, data, length);
}

// Composes the next data block of `record` around `length` bytes still to
// come, read straight into the block: the data area it returns.
char* next_data_area(FileRecord& record, std::size_t length) {
  ++record.block_sequence;
  long address = 0;
  char* block = claim_block(&address);
  return compose_data_block_header(block, record, address, length);
}

void write_data_blocks(FileRecord& record, DataReading& reading) {
  unsigned long left = record.stored_size;
  ProgressDisplay progress("File Bytes Remaining: ", left, run_options().progress && left >= kProgressThreshold,
                           ProgressDisplay::backspace_eraser(kProgressEraseWidth));
  while (left > 0) {
    std::size_t chunk = left < kDataBytesPerBlock ? left : kDataBytesPerBlock;
    read_data(reading, next_data_area(record, chunk), chunk);
    left -= chunk;
    progress.update(left);
  }
}

// The checks after a file's data: shrunk, unreadable, grown, changed.
void check_after_data(FileRecord& record, DataReading& reading) {
  if (reading.shrank) {
    report_message(19, record.path);
  } else if (reading.failed_first) {
    errno = reading.error;
    report_message(194, record.path);
  } else if (!reading.failed_later) {
    char probe[kDataBytesPerBlock];
    ssize_t extra = system_calls.read(reading.fd, probe, sizeof probe);
    FileStatus now{};
    if (extra > 0) report_message(20, record.path);
    else if (descriptor_status(reading.fd, &now) && now.mtime != record.status.mtime)
      report_message(128, record.path);
  }
  if (reading.failed_later) {
    errno = reading.error;
    report_message(18, record.path);
    report_message(232, record.path);
  }
}

bool may_carry_mandatory_lock(mode_t mode) { return (mode & S_ISGID) && !(mode & S_IXGRP); }

// Opens a regular file for its data and makes the test read the device table
// asks for; -1 (reported) when the file is not to be archived.
int open_for_data(const FileRecord& record) {
  int fd = system_calls.open(record.path.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    report_message(16, record.path);
    return -1;
  }
  long level = global_params.READCHECKLEVEL;
  if (level >= 2 || (level == 1 && may_carry_mandatory_lock(record.status.mode))) {
    if (test_read(fd, record.path, data_buffer, sizeof data_buffer) < 0) {
      report_message(18, record.path);
      report_message(232, record.path);
      system_calls.close(fd);
      return -1;
    }
  }
  return fd;
}

bool following_symbolic_links() { return run_options().quirk[static_cast<unsigned char>('L')]; }

// With -Q L a symbolic link that leads to a regular file is archived as that
// file: the file's status and data under the link's name, without a link
// name.  A link to anything else, a dangling link and a link to the archive
// being written stay symbolic links.  True when the link was followed.
bool follow_to_regular_file(FileRecord& record) {
  FileStatus target{};
  if (!following_symbolic_links() || !target_status(record.path, &target)) return false;
  if (!S_ISREG(target.mode) || is_archive_identity(identity_of(target))) return false;
  record.status = target;
  record.link_name.clear();
  return true;
}

// Link name of a file: a symbolic link's target, or the earlier path of a
// file with several links.  A followed symbolic link is another name of its
// file that the link count does not count: it is archived as a copy of its
// own, outside the multi-link list.
void settle_link_name(FileRecord& record) {
  FileStatus& s = record.status;
  if (S_ISLNK(s.mode)) {
    if (!follow_to_regular_file(record)) s.nlink = 1;
    return;
  }
  if (S_ISDIR(s.mode) || s.nlink < 2) return;
  if (const std::string* earlier = pass.links.find_or_add(record.path, identity_of(s), s.nlink))
    record.link_name = *earlier;
}

// The raw partition the table lists for `path`, or nullptr.
RawPartition* listed_raw_partition(const std::string& path) {
  const std::string wanted = strip_match_prefix(path, global_params.MATCHLEVEL);
  for (RawPartition& partition : chosen_raw_partitions()) {
    if (strip_match_prefix(partition.path, global_params.MATCHLEVEL) == wanted) return &partition;
  }
  return nullptr;
}

// Reads a device in pieces of the partition's block size and hands out the
// data 1792 bytes at a time.
class RawReader {
 public:
  RawReader(int fd, std::size_t chunk) : fd_(fd), chunk_(chunk), buffer_(new char[chunk]) {}
  // Fills `out` with `want` bytes (zeros once the device has nothing more).
  void read(char* out, std::size_t want) {
    std::memset(out, 0, want);
    std::size_t done = 0;
    while (done < want && !ended_) {
      if (used_ == held_) refill();
      std::size_t take = std::min(want - done, held_ - used_);
      std::memcpy(out + done, buffer_.get() + used_, take);
      used_ += take;
      done += take;
    }
  }
  int error() const { return error_; }

 private:
  void refill() {
    used_ = held_ = 0;
    ssize_t n = system_calls.read(fd_, buffer_.get(), chunk_);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      ended_ = true;
      error_ = n < 0 ? errno : 0;
      return;
    }
    held_ = static_cast<std::size_t>(n);
  }
  int fd_;
  std::size_t chunk_;
  std::unique_ptr<char[]> buffer_;
  std::size_t held_ = 0;
  std::size_t used_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// The second entry of a listed device: its contents as data (flag 0x080).
void archive_raw_contents(FileRecord record, const RawPartition& partition) {
  int fd = system_calls.open(record.path.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    report_message(16, record.path);
    return;
  }
  off_t start = static_cast<off_t>(partition.start);
  if (system_calls.lseek(fd, start, SEEK_SET) != start) {
    report_message(38, record.path);
    system_calls.close(fd);
    return;
  }
  record.flags |= kFlagRawDevice;
  record.raw_start = partition.start;
  record.raw_chunk = partition.block_size;
  settle_stored_size(record, partition.size);
  record.block_sequence = 0;
  record.file_number = ++pass.file_number;
  write_activity_line(record, pass.next_address);
  write_header(record);
  unsigned long left = partition.size > partition.start ? partition.size - partition.start : 0;
  unsigned long blocks_left = (record.stored_size + kDataBytesPerBlock - 1) / kDataBytesPerBlock;
  ProgressDisplay progress("Data Bytes Remaining: ", left, run_options().progress,
                           ProgressDisplay::backspace_eraser(kProgressEraseWidth));
  RawReader reader(fd, partition.block_size);
  for (; blocks_left > 0; --blocks_left) {
    std::size_t chunk = left < kDataBytesPerBlock ? left : kDataBytesPerBlock;
    std::memset(data_buffer, 0, sizeof data_buffer);
    reader.read(data_buffer, chunk);
    write_data_block(record, data_buffer, kDataBytesPerBlock);
    left -= chunk;
    progress.update(left);
  }
  if (reader.error() != 0) {
    errno = reader.error();
    report_message(18, record.path);
  }
  if (system_calls.close(fd) < 0) report_message(17, record.path);
}

void put_back_times(const FileRecord& record) {
  if (run_options().reset_atime_level == 0 || S_ISLNK(record.status.mode)) return;
  if ((record.status.fs_marks & 0x09) == 0x09) return;
  struct utimbuf times{record.status.atime, record.status.mtime};
  system_calls.utime(record.path.c_str(), &times);
}

void archive_regular_data(FileRecord& record, DataReading& reading) {
  if (record.flags & kFlagCompressed) {
    write_compressed_file(record, reading.fd, pass.next_address);
    return;
  }
  // An empty file is held in its header like any small file, but has nothing
  // to read and nothing to check afterwards.
  if (record.stored_size == 0) {
    if (small_file_fits(record)) store_small_file_data(record, small_file_buffer, 0);
    write_activity_line(record, pass.next_address);
    write_header(record);
    return;
  }
  if (small_file_fits(record)) {
    read_data(reading, small_file_buffer, record.stored_size);
    store_small_file_data(record, small_file_buffer, record.stored_size);
    write_activity_line(record, pass.next_address);
    write_header(record);
  } else {
    write_activity_line(record, pass.next_address);
    write_header(record);
    write_data_blocks(record, reading);
  }
  check_after_data(record, reading);
}

// Marks the names of a file as formed; false when it is not archived.
bool form_record_names(FileRecord& record) {
  NamesResult names = form_names(record);
  return names == NamesResult::kStored || names == NamesResult::kLinkBroken;
}

// The per-file step of the estimate: the blocks the file would take.
void estimate_one_file(FileRecord& record) {
  settle_link_name(record);
  if (!form_record_names(record)) return;
  settle_stored_size(record);
  if (S_ISREG(record.status.mode) && record.link_name.empty() && small_file_fits(record))
    record.flags |= kFlagDataInHeader;
  record.file_number = ++pass.file_number;
  if (run_state().media_size_known)
    archive_device.volume = static_cast<int>(pass.next_address / static_cast<long>(run_state().media_size));
  write_activity_line(record, pass.next_address);
  pass.next_address += archive_blocks_of(record);
}

bool is_catalog_file(const FileRecord& record) {
  const FileStatus& s = record.status;
  return S_ISREG(s.mode) && catalog_identity == identity_of(s);
}

void write_end_block() {
  long address = 0;
  char* block = claim_block(&address);
  compose_end_block(block, address);
  archived_length = address;
  archive_device.archive_end_written = true;
}

void finish_archive() {
  write_end_block();
  end_volume();
}

void per_file(FileRecord& record) {
  if (!pass.estimating && interrupted) {
    finish_archive();
    finish_run();
  }
  const std::string& path = record.path;
  if (path.empty() || path == "." || path == ".." || is_catalog_file(record)) return;
  if (S_ISDIR(record.status.mode) && !run_state().path_archive_dirs) return;
  if (run_state().confirm && !confirm_action(std::string(1, run_state().current_mode), path)) return;
  if (pass.estimating) estimate_one_file(record);
  else archive_one_file(record);
  ++pass.files;
  count_file(record.status.mode, false);
}

// Raw partitions the walk did not meet go through the same per-file step
// (and are counted like the files of the walk).
void archive_raw_devices_not_met() {
  for (RawPartition& partition : chosen_raw_partitions()) {
    if (partition.met) continue;
    partition.met = true;
    FileRecord record;
    record.path = partition.path;
    if (!get_status(record.path, &record.status, true)) continue;
    if (!check_access(record.path, kMayRead, true)) continue;
    per_file(record);
  }
}

void archive_catalog_file() {
  const std::string& path = run_options().catalog_temp_path;
  if (path.empty()) return;
  FileRecord record;
  record.path = path;
  if (!get_status(path, &record.status, true)) return;
  record.flags |= kFlagCatalog;
  archive_one_file(record);
}

// The archive being written is never archived itself: neither the volume
// in hand nor a file named for a later volume (the device layer adds each
// volume it opens for writing, a name typed at a volume change too).
void note_archive_identity() {
  std::vector<std::string> names = run_options().devices;
  names.push_back(run_state().archive);
  for (const std::string& name : names) {
    FileStatus status{};
    if (name != "-" && plain_status(name, &status, false, true) && S_ISREG(status.mode))
      add_archive_identity(identity_of(status));
  }
}

void start_pass(bool estimating) {
  pass = Pass{};
  pass.estimating = estimating;
  rewind_selected_names();
}

void print_estimate_summary() {
  long blocks = pass.next_address + 1;  // the end block
  long volumes = 1;
  if (run_state().media_size_known) {
    long size = static_cast<long>(run_state().media_size);
    volumes = (blocks + size - 1) / size;
  }
  if (run_options().verbosity == 1) return;
  put_text("%s: %d volume(s), %ld files,", run_options().invocation_name, static_cast<int>(volumes), pass.files);
  put_text(" %ld archive blocks,", blocks);
  put_text(" %ld Kbytes", blocks * 2);
  end_line();
}

}  // namespace

long archive_length() { return archived_length; }

void archive_one_file(FileRecord& record) {
  RawPartition* raw = listed_raw_partition(record.path);
  if (raw != nullptr && S_ISREG(record.status.mode)) {
    report_message(230, record.path);
    raw = nullptr;
  }
  if (raw != nullptr && (S_ISBLK(record.status.mode) || S_ISCHR(record.status.mode))) {
    FileRecord raw_record = record;
    if (!raw->met) archive_plain_file(record);
    raw->met = true;
    if (form_record_names(raw_record)) archive_raw_contents(raw_record, *raw);
    return;
  }
  archive_plain_file(record);
}

void archive_plain_file(FileRecord& record) {
  settle_link_name(record);
  if (!form_record_names(record)) return;
  DataReading reading;
  const bool regular = S_ISREG(record.status.mode) && record.link_name.empty();
  if (regular) {
    reading.fd = open_for_data(record);
    if (reading.fd < 0) return;
    prepare_compression(record, reading.fd);
  }
  settle_stored_size(record);
  reading.left_to_read = record.stored_size;
  record.block_sequence = 0;
  record.file_number = ++pass.file_number;
  if (regular) {
    archive_regular_data(record, reading);
    if (system_calls.close(reading.fd) < 0) report_message(17, record.path);
  } else {
    write_activity_line(record, pass.next_address);
    write_header(record);
  }
  put_back_times(record);
}

void create_archive() {
  run_state().current_mode = 'c';
  // Every block carries the archive's creation time, the time its id was
  // formed from.
  run_state().archive_time = run_options().start_time;
  start_pass(false);
  forget_archive_identity();
  open_archive();
  note_archive_identity();
  report_run_information();
  long address = 0;
  compose_archive_header(claim_block(&address));
  start_compressed_creation();
  archive_catalog_file();
  walk_selected_names(per_file);
  archive_raw_devices_not_met();
  finish_archive();
  if (!run_options().no_link_report) pass.links.report_unresolved();
  pass.links.clear();
}

void estimate_archive() {
  run_state().current_mode = 'e';
  start_pass(true);
  if (run_state().compression != 0) report_message(89);
  pass.next_address = 1;  // the archive header
  walk_selected_names(per_file);
  print_estimate_summary();
  pass.links.clear();
  archive_device.volume = 0;
}

void make_archive_catalog() {
  RunOptions& c = run_config.options;  // a step of set-up (-G)
  std::string path;
  std::string directory = global_params.VORTMPDIR;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = format_string("%s/tmp.b%05d%02d", directory, static_cast<int>(c.pid % 100000), attempt);
    fd = system_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  }
  if (fd < 0) {
    report_message(235, path);
    return;
  }
  // Neither the estimate that writes the catalog nor the creation lists it
  // as a file of the walk.
  FileStatus catalog{};
  if (descriptor_status(fd, &catalog)) catalog_identity = identity_of(catalog);
  flush_listing();  // the child must not inherit lines meant for the listing
  pid_t child = system_calls.fork();
  if (child < 0) {
    system_calls.close(fd);
    system_calls.unlink(path.c_str());
    catalog_identity.reset();
    report_message(24);
    report_message(235, path);
    return;
  }
  if (child == 0) {
    c.create = false;
    c.estimate = true;
    c.verbosity = 1;
    run_state().no_interaction = true;
    run_state().compression = 0;
    c.listing_fd = fd;
    estimate_archive();
    flush_listing();
    _exit(0);  // the catalog child ends here; the run goes on in the parent
  }
  system_calls.close(fd);
  int status = 0;
  while (system_calls.waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  c.catalog_temp_path = path;
}

}  // namespace vor
