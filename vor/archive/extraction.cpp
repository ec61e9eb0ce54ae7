#include "vor/archive/extraction.h"

#include <sys/stat.h>

#include <cerrno>

#include "vor/archive/activity_line.h"
#include "vor/format/block_format.h"
#include "vor/archive/file_data.h"
#include "vor/select/file_selection.h"
#include "vor/archive/name_shortening.h"
#include "vor/select/name_tree.h"
#include "vor/archive/overwrite_check.h"
#include "vor/archive/reading_selection.h"
#include "vor/archive/remove_log.h"
#include "vor/base/global_params.h"
#include "vor/archive/restore_boundary.h"
#include "vor/device/raw_partitions.h"
#include "vor/base/access_checks.h"
#include "vor/base/conditional_links.h"
#include "vor/base/file_creation.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/device/run_information.h"

namespace vor {
namespace {

constexpr char kExtractMode = 'x';

bool quirk(char letter) { return run_options().quirk[static_cast<unsigned char>(letter)]; }

bool exists(const std::string& path) {
  struct stat status{};
  return system_calls.lstat(path.c_str(), &status) == 0;
}

bool is_regular(mode_t mode) { return S_ISREG(mode) || (mode & S_IFMT) == kContiguousType; }

bool is_hard_link(const FileRecord& record) {
  return !record.link_name.empty() && !S_ISLNK(record.status.mode);
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A device archived with its contents is taken only when -r chose it (the
// entry is then met) or, without -r, with -Q D.
bool raw_device_taken(const FileRecord& record) {
  std::vector<RawPartition>& chosen = chosen_raw_partitions();
  if (chosen.empty()) return quirk('D');
  for (RawPartition& partition : chosen) {
    if (partition.path != record.path) continue;
    partition.met = true;
    return true;
  }
  return false;
}

}  // namespace

ExtractionStep::ExtractionStep()
    : smart_restore_(load_smart_restore_patterns(global_params.VORSMARTREST)), restore_root_(resolve_restore_root()) {}

StepVerdict ExtractionStep::select(FileRecord& record) {
  // An interrupt that came while no file was being extracted (the scan was
  // passing over files not chosen) ends the pass at the next header.
  if (interrupted) stop_interrupted_pass();
  archived_path_ = record.path;
  archived_link_name_ = is_hard_link(record) ? record.link_name : std::string();
  return select_archived_file(record, kExtractMode);
}

void ExtractionStep::stop_interrupted_pass() {
  finish();
  finish_run();
}

bool ExtractionStep::taken(const FileRecord& record) {
  if (record.flags & kFlagRawDevice) return raw_device_taken(record);
  int result = record.match_result;
  bool chosen = result == kNameNamed || result == kNameBelow ||
                (result == kNameAncestor && S_ISDIR(record.status.mode));
  if (!chosen) return false;
  return chosen_raw_partitions().empty() || names_given();
}

void ExtractionStep::handle(FileRecord& record, ArchiveScan& scan) {
  if (record.flags & kFlagCatalog) return;
  shorten_long_name(record);
  if (!taken(record)) return;
  if (!stays_inside(record)) return;
  // Before the overwrite check, which would look at the file (and tell its
  // age) through the same path.
  if (!reachable_on_disk(record)) return;
  if (overwrite_it(record)) {
    write_activity_line(record, record.header_address);
    extract_one_file(record, scan);
    count_file(record.status.mode, true);
  } else if (!S_ISDIR(record.status.mode) && (run_options().verbosity == 2 || run_options().verbosity == 3)) {
    report_message(66, record.path);
  }
  report_skip_reason(record.path, record.skip_reason);
  if (interrupted) {
    // The run ends here, before the scan would tell about this file's blocks.
    report_block_problems(record);
    stop_interrupted_pass();
  }
}

bool ExtractionStep::stays_inside(FileRecord& record) const {
  RestoreNames names;
  names.archived_path = archived_path_;
  names.archived_link_name = archived_link_name_;
  names.path = record.path;
  if (is_hard_link(record)) names.link_name = record.link_name;
  names.relative_names = run_state().path_make_relative;
  BoundaryVerdict verdict = check_restore_boundary(names);
  switch (verdict.kind) {
    case BoundaryVerdict::kInside:
      return true;
    case BoundaryVerdict::kArchiveRoot:
      record.skip_reason = skip_reason::kArchiveRoot;
      report_skip_reason(record.path, record.skip_reason);
      return false;
    case BoundaryVerdict::kOutside:
      report_message(253, record.path, verdict.offending);
      return false;
  }
  return false;
}

// Links are known by their inodes, so that no spelling of a path ("d/./a",
// "d/../d/a", an absolute path) gets past one.
bool ExtractionStep::is_own_link(const std::string& path) const {
  struct stat status{};
  if (system_calls.lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
  return links_made_.count(identity_of(status)) != 0;
}

bool ExtractionStep::passes_own_link(const std::string& path) const {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (is_own_link(path.substr(0, slash))) return true;
  return false;
}

bool ExtractionStep::through_own_link(const FileRecord& record) const {
  if (links_made_.empty()) return false;
  if (passes_own_link(record.path)) return true;
  // A hard link to one of those links, or a device opened for its contents
  // under such a name, would reach the link's target too.
  if (is_hard_link(record)) return passes_own_link(record.link_name) || is_own_link(record.link_name);
  return (record.flags & kFlagRawDevice) && is_own_link(record.path);
}

// A file is never made, opened, linked or given attributes through a path
// that leads out of the restore on disk.
bool ExtractionStep::reachable_on_disk(const FileRecord& record) const {
  int why = through_own_link(record) ? ELOOP : parents_leave_restore(record.path, restore_root_);
  if (why == 0 && is_hard_link(record)) why = parents_leave_restore(record.link_name, restore_root_);
  if (why == 0) return true;
  errno = why;
  report_message(56, record.path);
  return false;
}

void ExtractionStep::extract_one_file(FileRecord& record, ArchiveScan& scan) {
  if (!parent_ready(record.path)) {
    report_message(57, record.path);
    return;
  }
  MovedAside moved_aside;
  mode_t mode = record.status.mode;
  if (S_ISDIR(mode)) {
    extract_directory(record);
  } else if (is_hard_link(record)) {
    extract_hard_link(record, moved_aside);
  } else if (is_regular(mode)) {
    restore_regular_file(record, scan, smart_restore_, moved_aside);
  } else if (record.flags & kFlagRawDevice) {
    if (made_here(nodes_made_, record.path)) {
      // The device is the one the archive chose, not the operator.
      errno = EPERM;
      report_message(16, record.path);
    } else {
      restore_raw_device(record, scan);
    }
  } else {
    // A disk file that will not go makes the new node fail, and that
    // failure is what is reported (for a link not with -l).
    remove_old_file(record.path, moved_aside);
    extract_special_file(record);
  }
  end_of_file(moved_aside);
}

// Makes the missing parents of `path` and tests that the one holding it is
// writable; the answer for the last parent is kept until a directory is
// extracted (which may change its mode).
bool ExtractionStep::parent_ready(const std::string& path) {
  std::string parent = parent_of(path);
  if (!parent.empty() && parent == ready_parent_) return true;
  if (!parent.empty() && !exists(parent)) make_parent_directories(parent);
  if (!check_dir_access(path, kMayWrite, false)) return false;
  ready_parent_ = parent;
  return true;
}

void ExtractionStep::make_parent_directories(const std::string& path) {
  std::string parent = parent_of(path);
  if (!parent.empty() && !exists(parent)) make_parent_directories(parent);
  FileRecord made;
  made.path = path;
  made.status = default_directory_status();
  if (system_calls.mkdir(path.c_str(), 0700) != 0) {
    report_message(71, path);
    return;
  }
  set_attributes(made);
}

void ExtractionStep::extract_directory(FileRecord& record) {
  ready_parent_.clear();
  struct stat disk{};
  if (system_calls.lstat(record.path.c_str(), &disk) == 0) {
    // Only a confirmation (-u q) lets a directory reach a name that is not
    // one; its attributes belong to no file or link target in its place.
    if (!S_ISDIR(disk.st_mode)) {
      report_message(222, record.path);
      return;
    }
  } else if (system_calls.mkdir(record.path.c_str(), 0700) != 0) {
    report_message(71, record.path);
    return;
  }
  set_attributes(record);
  directory_times_.remember(record.path, record.status.atime, record.status.mtime);
}

// The link takes the original's owner, mode and times, so the original
// must be a file of the restore: a symbolic link there (which the link
// would copy) could lead those attributes anywhere.
void ExtractionStep::extract_hard_link(FileRecord& record, MovedAside& moved_aside) {
  struct stat original{};
  bool linked = false;
  if (system_calls.lstat(record.link_name.c_str(), &original) == 0) {
    if (S_ISLNK(original.st_mode)) errno = ELOOP;
    else linked = remove_old_file(record.path, moved_aside) &&
                  system_calls.link(record.link_name.c_str(), record.path.c_str()) == 0;
  }
  if (!linked) {
    report_message(45, record.path, record.link_name);
    return;
  }
  set_attributes(record);
}

void ExtractionStep::extract_special_file(FileRecord& record) {
  mode_t mode = record.status.mode;
  if (S_ISLNK(mode)) {
    std::string target = universe_link(record.link_name.c_str());
    if (system_calls.symlink(target.c_str(), record.path.c_str()) != 0) {
      if (!run_options().no_link_report) report_message(74, record.path);
      return;
    }
    remember_made(links_made_, record.path);
    set_attributes(record);
    return;
  }
  if (run_options().real_uid != 0) {
    report_message(250, record.path);
    return;
  }
  if (make_node(record.path, mode & ~static_cast<mode_t>(07000), record.status.rdev) != 0) {
    report_message(44, record.path);
    return;
  }
  remember_made(nodes_made_, record.path);
  set_attributes(record);
}

void ExtractionStep::remember_made(FilesMade& made, const std::string& path) {
  struct stat status{};
  if (system_calls.lstat(path.c_str(), &status) == 0) made.insert(identity_of(status));
}

bool ExtractionStep::made_here(const FilesMade& made, const std::string& path) {
  struct stat status{};
  return system_calls.lstat(path.c_str(), &status) == 0 && made.count(identity_of(status)) != 0;
}

void ExtractionStep::end_of_file(MovedAside& moved_aside) {
  for (const std::string& aside : moved_aside) remove_or_log(aside);
  moved_aside.clear();
}

void ExtractionStep::finish() { directory_times_.restore_all(); }

void extract_archive(BlockSource& source) {
  std::vector<std::string> volumes = run_options().devices;
  volumes.push_back(run_state().archive);
  note_archive_being_read(volumes);
  ExtractionStep step;
  ArchiveScan scan(source);
  if (scan.read_archive_header() == HeaderOutcome::kEmpty) return;
  report_run_information();
  scan.scan(step);
  step.finish();
  report_unselected_names();
}

}  // namespace vor
