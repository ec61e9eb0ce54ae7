// The remove log: temporary files that extraction could not delete.
//
// A busy file (a running program) is replaced by linking its old copy to a
// second temporary name "...DELETE.XXXXXX"; when that name still cannot be
// removed after the new copy is in place, it is appended to the remove log
// (VORREMOVELOG) for the administrator to delete later.  The first time a run
// adds to the log it writes the header
//   "\n# <archive time as ctime text># remove the following temporary files\n"
// and then one line "rm  <path>\n" per file.  When the log cannot be opened,
// warning 162 is given once and every such file is warning 90.
//
// This module owns the run's count of files left behind and whether the log
// header was written or the log found unusable.
#pragma once

#include <string>

namespace vor {

/// Removes `path`; when that fails, records it in the remove log.
void remove_or_log(const std::string& path);

/// Appends `path` to the remove log (header first, once per run).
void log_leftover_file(const std::string& path);

/// Temporary files this run left behind (for warning 244 at the finish).
int leftover_file_count();

/// Forgets what this run wrote to the remove log (tests).
void reset_remove_log();

}  // namespace vor
