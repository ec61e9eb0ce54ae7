// Which archived files a reading mode handles: the selection test on the
// file header (unless the names come from standard input), then the name
// match against the names of the run, then the pathname translation.  A file
// is handed over when it is a named path or lies below one (or no names were
// given) and the translation keeps it; the scan ends early once every name
// has been met and every chosen raw partition too.
//
// The modes that read an archive derive their per-file step from
// SelectedFileStep and implement handle() only.
#pragma once

#include "archive_scan.h"
#include "file_record.h"
#include "file_selection.h"

namespace vor {

/// What the selection test looks at, taken from a decoded file header.
SelectionCandidate candidate_of(const FileRecord& record);

class SelectedFileStep : public FileStep {
 public:
  StepVerdict select(FileRecord& record) override;
};

}  // namespace vor
