#include "vor/archive/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vor/select/file_selection.h"
#include "vor/select/name_tree.h"
#include "vor/base/access_checks.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/path_names.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

constexpr std::size_t kPathBufferSize = 1024;

// What looking at one path found.
enum class Look {
  kGone,      // no status, or not readable: nothing to yield
  kRefused,   // the selection refused it (its reason is in the record)
  kSelected,  // selected; the record may still carry a file-system reason
};

struct WalkState {
  WalkCallback callback;
  std::string path;  // the path buffer
};

bool is_passed_through(const char* reason) {
  return reason == skip_reason::kMountedFilesystem || reason == skip_reason::kRemoteFilesystem ||
         reason == skip_reason::kNotAFilesystem || reason == skip_reason::kProcFilesystem;
}

// True when `path` is `prefix` or lies below it: "/proc" and "/proc/1" do,
// "/processes" does not (a folder merely named alike is walked as usual).
bool starts_with_component(const std::string& path, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  return path.compare(0, n, prefix) == 0 && (path.size() == n || path[n] == '/');
}

// Read access of the real user; the rule for symbolic links needs the link
// to be looked at again, other files are tested directly.
bool may_read(const std::string& path, const FileStatus& status) {
  if (S_ISLNK(status.mode)) return check_access(path, kMayRead, true);
  return plain_access(path, kMayRead, true);
}

Look look_at(const std::string& path, FileRecord& record, bool below_named, dev_t named_device) {
  record = FileRecord{};
  record.path = path;
  std::string target;
  if (!read_link_status(path, &record.status, &target, true)) return Look::kGone;
  if (S_ISLNK(record.status.mode)) record.link_name = target;
  SelectionOutcome outcome = select_file(selection_candidate(record), run_state().current_mode);
  if (!outcome.selected) {
    record.skip_reason = outcome.skip_reason;
    return Look::kRefused;
  }
  if (!may_read(path, record.status)) return Look::kGone;
  record.skip_reason = walk_skip_reason(record, below_named, named_device);
  return Look::kSelected;
}

void report_reason_once(FileRecord& record) {
  if (record.skip_reason == nullptr || record.skip_reported) return;
  record.skip_reported = true;
  report_skip_reason(record.path, record.skip_reason);
}

void restore_directory_times(const std::string& path, const FileStatus& status) {
  struct utimbuf times{status.atime, status.mtime};
  system_calls.utime(path.c_str(), &times);
}

void read_directory(WalkState& state, bool below_named, dev_t named_device);

// Yields an entry met in a directory and enters it when it is a directory.
void visit_directory_entry(WalkState& state, bool below_named, dev_t named_device) {
  FileRecord record;
  Look look = look_at(state.path, record, below_named, named_device);
  if (look == Look::kSelected && (record.skip_reason == nullptr || is_passed_through(record.skip_reason)))
    state.callback(record);
  if (look == Look::kSelected && record.skip_reason == nullptr && S_ISDIR(record.status.mode))
    read_directory(state, below_named, named_device);
  report_reason_once(record);
}

// Appends "/" and `name` to the path buffer; false (message 37, naming the
// whole path that was lost) when the result would not fit.
bool append_component(std::string& path, const char* name) {
  const char* separator = path.empty() || path.back() == '/' ? "" : "/";
  if (path.size() + std::strlen(separator) + std::strlen(name) >= kPathBufferSize) {
    report_message(37, path + separator, name);
    return false;
  }
  path += separator;
  path += name;
  return true;
}

// Entries of one directory read ahead of handling them, packed as their
// names, each ending in a NUL.  A batch ends at a size limit, so the memory
// it takes does not grow with the directory.
struct EntryBatch {
  std::string packed;
  bool may_enter = false;  // holds an entry that may be a directory
  bool last = false;       // the directory has nothing more to read
};

constexpr std::size_t kBatchBytes = 8 * 1024;

// Reads the next batch of entries, skipping "." and ".." (more than two of
// them end the directory).
void read_batch(DIR* stream, int* dot_entries, EntryBatch* batch) {
  batch->packed.clear();
  batch->may_enter = false;
  batch->last = false;
  for (;;) {
    errno = 0;
    struct dirent* entry = system_calls.readdir(stream);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      if (++*dot_entries > 2) break;
      continue;
    }
    if (name[0] == '\0') {
      report_message(34, "do_dir: readdir() bug");
      continue;
    }
    batch->may_enter |= entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
    batch->packed.append(name, std::strlen(name) + 1);
    if (batch->packed.size() >= kBatchBytes) return;
  }
  batch->last = true;
}

// Reads the directory at the path buffer, keeping at most this one open.
// Entries are read a batch at a time; before the entries of a batch that
// may lead into subdirectories are handled, the position in the directory
// is kept and the directory closed, and afterwards it is opened again and
// put back there.
void read_directory(WalkState& state, bool below_named, dev_t named_device) {
  const std::string directory = state.path;
  FileStatus before{};
  bool keep_times = run_options().reset_atime_level >= 2 && plain_status(directory, &before, false, false);
  DIR* stream = system_calls.opendir(directory.c_str());
  if (stream == nullptr) {
    report_message(16, directory);
    return;
  }
  int dot_entries = 0;
  EntryBatch batch;
  while (stream != nullptr) {
    read_batch(stream, &dot_entries, &batch);
    long position = 0;
    bool reopen = false;
    if (batch.last || batch.may_enter) {
      if (!batch.last) position = system_calls.telldir(stream);
      reopen = !batch.last;
      system_calls.closedir(stream);
      stream = nullptr;
    }
    for (std::size_t at = 0; at < batch.packed.size();) {
      const char* name = batch.packed.c_str() + at;
      at += std::strlen(name) + 1;
      if (append_component(state.path, name)) visit_directory_entry(state, below_named, named_device);
      state.path = directory;
    }
    if (!reopen) continue;
    stream = system_calls.opendir(directory.c_str());
    if (stream != nullptr) system_calls.seekdir(stream, position);
    else report_message(16, directory);
  }
  state.path = directory;
  if (keep_times) restore_directory_times(directory, before);
}

// The path of a tree node below `parent_path`: a leading empty component
// stands for "/".
bool node_path(std::string& path, const std::string& text, bool top_level) {
  if (top_level && text.empty()) {
    path = "/";
    return true;
  }
  return append_component(path, text.c_str());
}

void walk_node(WalkState& state, const NameTree& tree, int index, bool below_named, dev_t named_device) {
  for (; index >= 0; index = tree.node(index).next_sibling) {
    const NameTree::Node& node = tree.node(index);
    const std::string parent_path = state.path;
    if (!node_path(state.path, node.text, node.parent == NameTree::kRoot)) {
      state.path = parent_path;
      continue;
    }
    FileRecord record;
    Look look = look_at(state.path, record, below_named, named_device);
    bool yield = look == Look::kSelected &&
                 (record.skip_reason == nullptr || is_passed_through(record.skip_reason)) &&
                 (node.named || run_state().path_archive_dirs);
    if (yield) state.callback(record);
    bool entered_directory = look == Look::kSelected && record.skip_reason == nullptr &&
                             S_ISDIR(record.status.mode);
    bool child_below_named = below_named;
    dev_t child_device = named_device;
    if (entered_directory && node.named) {
      child_below_named = true;
      child_device = record.status.device;
    }
    if (entered_directory && run_state().path_descend_named && (node.first_child < 0 || node.named))
      read_directory(state, child_below_named, child_device);
    walk_node(state, tree, node.first_child, child_below_named, child_device);
    report_reason_once(record);
    state.path = parent_path;
  }
}

// -P F: the names in the order given, none entered.  Of the selection only
// the exclude patterns and read access apply, and the archive being written
// is never taken.
void walk_name_list(WalkState& state) {
  for (const std::string& name : selected_name_list().names()) {
    FileRecord record;
    record.path = name;
    std::string target;
    if (!read_link_status(name, &record.status, &target, true)) continue;
    if (S_ISLNK(record.status.mode)) record.link_name = target;
    // Not even a name given in the list makes the archive part of itself.
    if (S_ISREG(record.status.mode) && is_archive_identity(identity_of(record.status))) {
      report_message(209, name);
      record.skip_reason = skip_reason::kArchiveFile;
      report_reason_once(record);
      continue;
    }
    if (run_options().use_patterns) {
      SelectionCandidate candidate;
      candidate.path = name;
      candidate.mode = record.status.mode;
      SelectionOutcome outcome = select_file(candidate, run_state().current_mode);
      if (!outcome.selected && outcome.skip_reason == skip_reason::kPattern) {
        record.skip_reason = outcome.skip_reason;
        report_reason_once(record);
        continue;
      }
    }
    if (!may_read(name, record.status)) {
      record.skip_reason = skip_reason::kNoReadPermission;
      report_reason_once(record);
      continue;
    }
    state.callback(record);
  }
}

}  // namespace

const char* walk_skip_reason(const FileRecord& record, bool below_named, dev_t named_device) {
  const FileStatus& s = record.status;
  const RunOptions& c = run_options();
  if (c.skip_remote && (s.fs_marks & 0x03) == 0x03) return skip_reason::kRemoteFilesystem;
  if (c.one_filesystem && below_named && s.device != named_device) return skip_reason::kMountedFilesystem;
  if (S_ISDIR(s.mode) && (s.fs_marks & 0x11) == 0x11) return skip_reason::kNotAFilesystem;
  if (starts_with_component(record.path, "/proc") || starts_with_component(record.path, "./proc") ||
      starts_with_component(record.path, "proc"))
    return skip_reason::kProcFilesystem;
  return nullptr;
}

void walk_selected_names(WalkCallback callback) {
  WalkState state{callback, std::string()};
  if (run_state().path_ordered_list) {
    walk_name_list(state);
    return;
  }
  const NameTree& tree = selected_name_tree();
  walk_node(state, tree, tree.node(NameTree::kRoot).first_child, false, 0);
}

}  // namespace vor
