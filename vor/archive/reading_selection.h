// Which archived files a reading mode handles: the selection test on the
// file header (unless the names come from standard input), then the name
// match against the names of the run, then the pathname translation.  Name
// match result 5 (every name met) ends the scan once every raw-device entry
// chosen with -r has been met too.
//
// Listing and inspection derive their per-file step from SelectedFileStep and
// implement handle() only; extraction asks select_archived_file(), which also
// hands over files the names did not choose (their ancestors are needed).
#pragma once

#include "vor/format/archive_scan.h"
#include "vor/format/file_record.h"
#include "vor/select/file_selection.h"

namespace vor {

class SelectedFileStep : public FileStep {
 public:
  StepVerdict select(FileRecord& record) override;
};

/// The verdict for `record` in the pass of mode letter `mode`.
StepVerdict select_archived_file(FileRecord& record, char mode);

/// True when names were given for the run (operands or standard input).
bool names_given();

}  // namespace vor
