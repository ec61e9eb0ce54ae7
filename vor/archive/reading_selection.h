// The selection that the reading modes apply to each file header the scan
// decodes: the selection test (unless the names came from standard input),
// then the name match against the run's names, whose result goes into the
// record, then the pathname translation of a file the names chose.  Name match result 5 (every name met) ends the scan once every
// raw-device entry chosen with -r has been met too.
#pragma once

#include "archive_scan.h"
#include "file_record.h"
#include "file_selection.h"

namespace vor {

/// The verdict for `record` in the pass of mode letter `mode`.
StepVerdict select_archived_file(FileRecord& record, char mode);

/// True when names were given for the run (operands or standard input).
bool names_given();

}  // namespace vor
