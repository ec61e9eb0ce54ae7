// The walk of creation and estimate over the names of the run.
//
// In tree form the walk visits the name tree depth first in insertion order,
// looks at each path (status, selection, read access, its own skip reasons)
// and reads the directories it enters, one directory open at a time.  With
// -P F it takes the names as an ordered list without descending.  Every entry
// it yields goes to the callback; a directory whose reason is one of the
// file-system reasons ("mounted filesystem", "remote filesystem", "not a
// filesystem", "/proc filesystem") is yielded but not entered.
#pragma once

#include <string>

#include "vor/format/file_record.h"

namespace vor {

using WalkCallback = void (*)(FileRecord& record);

// Walks the run's names and yields each entry to `callback`.
void walk_selected_names(WalkCallback callback);

// The walk's own skip reason for a looked-at entry, or nullptr.  `named_device`
// is the device of the named directory the entry lies below (-m), and
// `below_named` tells whether there is one.
const char* walk_skip_reason(const FileRecord& record, bool below_named, dev_t named_device);

}  // namespace vor
