// Restoring a regular file over whatever the disk holds: the file-size
// limit, files in use, and the smart-restore patterns.
//
// A regular file nobody uses and with no other name is rewritten in place; anything else in the way
// (a symbolic link, fifo, socket or device node) is removed first.  A running program (the system
// refuses to write it: text file busy) or a file matching a smart-restore
// pattern (a shared library), and a file with other names (hard links,
// whose files must not take the data too), is written under a temporary name
// "<directory>/DELETE.XXXXXX" and then linked to its own name, so that the
// processes using the old copy keep it.  An old copy that cannot be
// unlinked is moved aside under a second temporary name, to be removed once
// the file is done (or logged in the remove log, remove_log.h).
//
// This module owns the run's cached file-size limit.
#pragma once

#include <string>
#include <vector>

#include "vor/format/archive_scan.h"
#include "vor/format/file_record.h"
#include "vor/select/smart_restore.h"

namespace vor {

/// Temporary names that a file's extraction left behind, removed (or logged)
/// once the file is done.
using MovedAside = std::vector<std::string>;

/// Removes the disk file `path` so that another may take its name; a busy
/// one is linked to a temporary name first and that name is added to
/// `moved_aside`.  False when the name could not be freed.
bool remove_old_file(const std::string& path, MovedAside& moved_aside);

/// The regular-file procedure for `record`.
void restore_regular_file(FileRecord& record, ArchiveScan& scan, const SmartRestoreList& smart_restore,
                          MovedAside& moved_aside);

/// True when the file-size limit allows `record` (raised for root when it
/// does not); warnings 122 and error 123 otherwise.
bool file_size_allowed(const FileRecord& record);

/// Forgets the cached file-size limit (tests).
void forget_file_size_limit();

}  // namespace vor
