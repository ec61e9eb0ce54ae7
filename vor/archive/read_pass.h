// One reading pass over an archive, the frame the table of contents and the
// inspection share: the archive header (with its information at -i and
// verbosity 3 or more), the run information, the scan with the mode's step,
// and the warnings for names the pass never reached.
#pragma once

#include "vor/format/block_reader.h"
#include "vor/archive/reading_selection.h"

namespace vor {

/// Runs the pass over `source`; false when the archive held no block.
bool run_read_pass(BlockSource& source, SelectedFileStep& step);

}  // namespace vor
