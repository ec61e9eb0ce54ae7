// File selection for a run: the names to process (tree or ordered list), the
// name match of the reading modes, the "not found or not selected" warnings,
// and the selection test every mode applies to a file before handling it.
//
// The selection test looks, in this order, at: depth (-U), the archive file
// itself (when creating), date (-n), owner (-o), exclude patterns (-X), read
// permission (-C), file types (-u, reading modes), file-system marks (-m with
// "/" as the only name, -R; reading modes) and confirmation (-w).  The first
// step that refuses sets the skip reason.
//
// This module owns the run's name tree and list and the identity of the
// archive being written.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "vor/base/file_identity.h"
#include "vor/format/file_record.h"
#include "vor/select/name_tree.h"

namespace vor {

// The skip reasons shown at verbosity 5 or more.
namespace skip_reason {
inline constexpr const char* kTooDeep = "too deep";
inline constexpr const char* kArchiveFile = "archive file";
inline constexpr const char* kDate = "excluded by -n flag";
inline constexpr const char* kOwner = "excluded by -o flag";
inline constexpr const char* kPattern = "excluded by -X option";
inline constexpr const char* kNoReadPermission = "no read permission";
inline constexpr const char* kType = "excluded by -u flag";
inline constexpr const char* kNotRootFilesystem = "not root filesystem";
inline constexpr const char* kRemoteFilesystem = "remote filesystem";
inline constexpr const char* kMountedFilesystem = "mounted filesystem";
inline constexpr const char* kNotAFilesystem = "not a filesystem";
inline constexpr const char* kProcFilesystem = "/proc filesystem";
inline constexpr const char* kKeepExisting = "excluded by -E option";
inline constexpr const char* kDirectoryExists = "directory exists";
inline constexpr const char* kDirOverFile = "can't overwrite dir with a file";
inline constexpr const char* kFileOverDir = "can't overwrite file with a dir";
inline constexpr const char* kDiskFileNewer = "disk file mtime is same or newer";
inline constexpr const char* kArchiveRoot = "archive root directory, names made relative";
inline constexpr const char* kBug = "*** BUG ***";
}  // namespace skip_reason

// File-system marks of a file's status (as the file-system layer sets them).
inline constexpr unsigned kMarkPresent = 0x01;
inline constexpr unsigned kMarkRemote = 0x02;
inline constexpr unsigned kMarkNoBlocks = 0x10;
inline constexpr unsigned kMarkRootFilesystem = 0x20;
inline constexpr unsigned kMarkSparse = 0x40;

// What the selection test needs to know of a file (from its status on disk,
// or from its archive header).
struct SelectionCandidate {
  std::string path;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  time_t atime = 0;
  time_t mtime = 0;
  time_t ctime = 0;
  dev_t device = 0;
  ino_t inode = 0;
  unsigned fs_marks = 0;
};

// The candidate for a file record: its path and status.
SelectionCandidate selection_candidate(const FileRecord& record);

struct SelectionOutcome {
  bool selected = true;
  const char* skip_reason = nullptr;  // a skip_reason text when refused
};

// The selection test for mode letter `mode` ('c' and 'e' create).
SelectionOutcome select_file(const SelectionCandidate& file, char mode);

// The type of a contiguous file in a mode word (archives from systems that
// had them; Linux extracts them as regular files).
inline constexpr mode_t kContiguousType = 0x9000;

// The -u letter bit (OverwriteType, run_config.h) of a file of `mode`; for a
// socket the bit that only "a" (all types) and "q" set.
unsigned overwrite_type_of(mode_t mode);

// The archive being written, which creation never archives: each of its
// volumes that is a file is added as it becomes known.
void add_archive_identity(FileIdentity identity);
void forget_archive_identity();
/// True when `identity` is that of a volume of the archive being written.
bool is_archive_identity(FileIdentity identity);

// Shows a skip reason as ""%s": skipped file, %s" at verbosity 5 or more.
void report_skip_reason(const std::string& path, const char* reason);

// --- Names ------------------------------------------------------------------

// Adds a name for the run: to the tree, and with -P F to the ordered list.
// A name of 1024 bytes or more is refused with an error.
void add_name_to_selection(const std::string& name);

// The name match of the reading modes for an archive path (the prefix rule at
// MATCHLEVEL is applied here, except in the pass after creation, whose names
// were kept as given).  `passes_selection` is asked with -P F only.
// A name that is an unusable wildcard ends the run.
int match_selected_name(const std::string& path, const std::function<bool()>& passes_selection);

// Clears the reached marks before another pass over the names.
void rewind_selected_names();

// After a reading pass: ""%s": warning - not found or not selected" for every
// name no archive path reached.
void report_unselected_names();

// The run's names, for the creation walk.
const NameTree& selected_name_tree();
const NameList& selected_name_list();

// Forgets every name (tests).
void reset_selected_names();

}  // namespace vor
