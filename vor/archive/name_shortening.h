// Shortening a last path component that is too long for the file system
// (longer than MAXFILENAMELEN) before extraction.
//
// The component keeps its first ten characters, gets one or two letters from
// a run-wide counter (0 to 675) in place of the 10th and 11th, is cut after
// the 11th and ends with the last two characters of the path.  Up to 101
// counter values are tried until the name is free on disk.  A directory's
// contents follow it through the translation table.
//
// This module owns the run-wide counter.
#pragma once

#include <string>

#include "vor/format/file_record.h"

namespace vor {

/// The shortened form of `path` for counter value `k` (its last component
/// must be longer than `max_length`).
std::string shortened_path(const std::string& path, long max_length, unsigned k);

/// Shortens the last component of `record.path` when it is longer than
/// MAXFILENAMELEN: warning 204, and for a directory a translation from the
/// old path to the new one.  True when the path was changed.
bool shorten_long_name(FileRecord& record);

/// Starts the counter again at 0 (tests).
void reset_shortening_counter();

}  // namespace vor
