/*
 * Keeps the run's selection state at namespace scope (a name tree, an ordered name list and the
 * identities of the archive's volumes) and applies the per-file selection test. select_file runs
 * its steps in a fixed order and returns at the first refusal; the archive-file and
 * read-permission steps report messages 209 and 58 on the way. Names enter through
 * add_name_to_selection. match_selected_name and report_unselected_names pick the list or the tree
 * from the same two run-state flags, so a pass matches and reports against the same structure.
 * rewind_selected_names clears the reached marks between passes, and reset_selected_names replaces
 * both containers.
 */
#include "vor/select/file_selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "vor/select/pattern_file.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/select/name_tree.h"
#include "vor/base/operator_replies.h"

namespace vor {
namespace {

// The longest name accepted; names of 1024 bytes or more are refused in add_name_to_selection.
constexpr std::size_t kMaxNameLength = 1023;

NameTree name_tree;
NameList name_list;
// Every volume of the archive being written: the one being written, those
// written before it and those still to come.
std::vector<FileIdentity> archive_identities;

bool creating(char mode) { return mode == 'c' || mode == 'e'; }

// Number of "/" after a leading "./" or "/"; -1 for an empty path.
long path_depth(std::string_view path) {
  // Only one prefix is dropped: "./a/b" and "/a/b" both give 1, "a/b/c" gives 2, and a trailing
  // slash also counts.
  if (path.empty()) return -1;
  if (path.substr(0, 2) == "./") path.remove_prefix(2);
  else if (path[0] == '/') path.remove_prefix(1);
  long depth = 0;
  for (char c : path) depth += c == '/';
  return depth;
}

bool too_deep(const SelectionCandidate& file) {
  // The depth limits only when it was given; with max_depth 1, "a/b" passes and "a/b/c" is
  // refused.
  return run_options().max_depth_given && path_depth(file.path) > run_options().max_depth;
}

bool is_archive_file(const SelectionCandidate& file) {
  // Only regular files are compared against the archive's volumes.
  return S_ISREG(file.mode) && is_archive_identity(FileIdentity{file.device, file.inode});
}

bool date_refuses(const SelectionCandidate& file) {
  const RunOptions& c = run_options();
  if (!c.newer_given) return false;
  // Directories are exempt from the date test unless DIRDATESELECT is set.
  if (S_ISDIR(file.mode) && !global_params.DIRDATESELECT) return false;
  // later is true when any time kind chosen in newer_times is strictly after newer_time; with no
  // kind chosen it stays false.
  bool later = ((c.newer_times & kAccessTime) && file.atime > c.newer_time) ||
               ((c.newer_times & kChangeTime) && file.ctime > c.newer_time) ||
               ((c.newer_times & kModifyTime) && file.mtime > c.newer_time);
  // Without inversion a file is refused when it is not later; with inversion it is refused when it
  // is later. With newer_time 1000 and mtime 1001, the file passes the plain test and is refused
  // by the inverted one.
  return later == c.newer_inverted;
}

bool readable_by_caller(const SelectionCandidate& file) {
  // The first class that matches decides: an owner's file with mode 0044 is refused although group
  // and others may read it. Only the real gid is compared.
  if (file.uid == run_options().real_uid) return (file.mode & S_IRUSR) != 0;
  if (file.gid == run_options().real_gid) return (file.mode & S_IRGRP) != 0;
  return (file.mode & S_IROTH) != 0;
}

bool only_root_named() {
  return run_options().one_filesystem && run_options().file_args.size() == 1 && run_options().file_args[0] == "/";
}

// The file-system marks step of the reading modes; the reason or nullptr.
const char* filesystem_refusal(const SelectionCandidate& file) {
  // A status without kMarkPresent carries no marks and is never refused here.
  if (!(file.fs_marks & kMarkPresent)) return nullptr;
  constexpr unsigned kRoot = kMarkPresent | kMarkRootFilesystem;
  constexpr unsigned kRemote = kMarkPresent | kMarkRemote;
  // The mask test needs both bits, so a marked status without the root mark is refused when "/" is
  // the only name under -m.
  if (only_root_named() && (file.fs_marks & kRoot) != kRoot) return skip_reason::kNotRootFilesystem;
  if (run_options().skip_remote && (file.fs_marks & kRemote) == kRemote) return skip_reason::kRemoteFilesystem;
  return nullptr;
}

// A null reason still refuses, and report_skip_reason then shows nothing for it.
SelectionOutcome refuse(const char* reason) { return SelectionOutcome{false, reason}; }

}  // namespace

SelectionCandidate selection_candidate(const FileRecord& record) {
  SelectionCandidate candidate;
  candidate.path = record.path;
  candidate.mode = record.status.mode;
  candidate.uid = record.status.uid;
  candidate.gid = record.status.gid;
  candidate.atime = record.status.atime;
  candidate.mtime = record.status.mtime;
  candidate.ctime = record.status.ctime;
  candidate.device = record.status.device;
  candidate.inode = record.status.inode;
  candidate.fs_marks = record.status.fs_marks;
  return candidate;
}

SelectionOutcome select_file(const SelectionCandidate& file, char mode) {
  const RunOptions& c = run_options();
  if (too_deep(file)) return refuse(skip_reason::kTooDeep);
  if (creating(mode) && is_archive_file(file)) {
    // Reading modes never reach this step, so only creation reports the archive file.
    report_message(209, file.path);
    return refuse(skip_reason::kArchiveFile);
  }
  if (date_refuses(file)) return refuse(skip_reason::kDate);
  if (c.owner_given && file.uid != c.owner_uid) return refuse(skip_reason::kOwner);
  if (c.use_patterns && run_patterns_exclude(file.path)) return refuse(skip_reason::kPattern);
  // A real uid of 0 skips the permission check.
  if (c.chown_to_caller && c.real_uid != 0 && !readable_by_caller(file)) {
    // Message 58 is reported with errno set to EACCES.
    errno = EACCES;
    report_message(58, file.path);
    return refuse(skip_reason::kNoReadPermission);
  }
  // The -u types and the file-system marks apply only to reading modes, so creation is not limited
  // by them.
  if (!creating(mode) && c.overwrite_types_given && (overwrite_type_of(file.mode) & c.overwrite_types) == 0)
    return refuse(skip_reason::kType);
  if (!creating(mode)) {
    if (const char* reason = filesystem_refusal(file)) return refuse(reason);
  }
  // Creation and estimate ask in their per-file step, and only about the
  // entries they would archive: a refused directory is still walked.
  if (run_state().confirm && !creating(mode) && !confirm_action(std::string(1, mode), file.path))
    return refuse(nullptr);
  // Every step passed: the file is selected with no reason.
  return {};
}

unsigned overwrite_type_of(mode_t mode) {
  // A contiguous file (type 0x9000) counts as a regular one.
  if (S_ISREG(mode) || (mode & S_IFMT) == kContiguousType) return kOverwriteRegular;
  if (S_ISDIR(mode)) return kOverwriteDirectory;
  if (S_ISLNK(mode)) return kOverwriteSymlink;
  if (S_ISBLK(mode)) return kOverwriteBlock;
  if (S_ISCHR(mode)) return kOverwriteChar;
  if (S_ISFIFO(mode)) return kOverwriteFifo;
  // Sockets and any unknown type land here.
  return kOverwriteOther;
}

void add_archive_identity(FileIdentity identity) {
  // Duplicates are dropped, so each volume is kept once; lookups scan the vector linearly.
  if (!is_archive_identity(identity)) archive_identities.push_back(identity);
}

void forget_archive_identity() { archive_identities.clear(); }

bool is_archive_identity(FileIdentity identity) {
  return std::find(archive_identities.begin(), archive_identities.end(), identity) != archive_identities.end();
}

void report_skip_reason(const std::string& path, const char* reason) {
  // Shown only at verbosity 5 or more and for a non-null reason.
  if (reason != nullptr && run_options().verbosity >= 5) report_message(245, path, reason);
}

void add_name_to_selection(const std::string& name) {
  if (name.size() > kMaxNameLength) {
    report_message(14, name, static_cast<int>(kMaxNameLength));
    return;
  }
  // Creation takes -P F names as a list; the reading modes use the list
  // only when -P E is off as well.
  if (run_state().path_ordered_list) name_list.add(name);
  // The tree receives every accepted name, whatever the list setting.
  name_tree.add(name);
}

int match_selected_name(const std::string& path, const std::function<bool()>& passes_selection) {
  // After creation (-cd) the names are the creation's, kept as given, and the
  // archive paths begin exactly with them: no prefix is dropped on either side.
  long level = run_options().create ? 0 : global_params.MATCHLEVEL;
  std::string stripped = strip_match_prefix(path, level);
  // The list answers only with -P F and with the descend flag off; otherwise the tree answers.
  if (run_state().path_ordered_list && !run_state().path_descend_named)
    return name_list.match(stripped, passes_selection);
  std::string bad_pattern, error;
  int result = name_tree.match(stripped, &bad_pattern, &error);
  // A result of 0 from the tree comes with an unusable pattern and its error; message 55 is
  // reported and the run ends.
  if (result == 0) {
    report_message(55, bad_pattern, error);
    finish_run();
  }
  return result;
}

void rewind_selected_names() {
  name_tree.clear_reached();
  name_list.rewind();
}

void report_unselected_names() {
  // Uses the same choice as match_selected_name, so the warnings come from the structure that was
  // marked.
  bool list = run_state().path_ordered_list && !run_state().path_descend_named;
  for (const std::string& name : list ? name_list.unreached_names() : name_tree.unreached_names())
    report_message(68, name);
}

const NameTree& selected_name_tree() { return name_tree; }
const NameList& selected_name_list() { return name_list; }

void reset_selected_names() {
  // Assigning fresh objects drops the names and their reached marks together.
  name_tree = NameTree();
  name_list = NameList();
}

}  // namespace vor
