// Giving an extracted file the owner, mode and times the archive records.
//
// The set-user-id bit is dropped (warning 21) when the file would belong to
// someone other than the invoking user and that user is not root or -C is
// given; the set-group-id bit likewise for the group (warning 22).  Owner
// and group follow the owner policy of -C (file_creation.h); a symbolic link
// gets its owner without following it and keeps the times it was made with.
//
// A directory's times change whenever something is restored into it, so the
// times of every directory extracted are set once more when the pass ends
// (DirectoryTimes); this module owns that list for the pass.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "vor/format/file_record.h"

namespace vor {

/// Owner, mode and times of `record` on the file of its path.
void set_attributes(const FileRecord& record);

/// The same on `target`, a temporary name the file is written under before
/// it takes its own; the warnings name the file by its path.
void set_attributes_on(const std::string& target, const FileRecord& record);

/// The mode to set once the set-id bits the caller may not give are dropped
/// (warnings 21 and 22).
mode_t permitted_mode(const FileRecord& record);

/// The status a directory that extraction must make on the way gets: mode
/// 0777 less the umask, the invoking user's ids, the current time.
FileStatus default_directory_status();

/// Directories whose times must be set again once their contents are in.
class DirectoryTimes {
 public:
  void remember(const std::string& path, time_t atime, time_t mtime);
  /// Sets every remembered directory's times again (the deepest first) and
  /// forgets them.
  void restore_all();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path;
    time_t atime;
    time_t mtime;
  };
  std::vector<Entry> entries_;
};

}  // namespace vor
