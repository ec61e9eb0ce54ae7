// The inspection pass (-i, and -ci after creation): every selected file's
// data blocks are read so that each block's checksum and sequence are
// checked; nothing is written.  Each file is counted and gets its activity
// line; with -j a file of more than 500000 bytes shows the bytes still to
// read, rewritten in place.
#pragma once

#include "vor/format/block_reader.h"
#include "vor/archive/reading_selection.h"

namespace vor {

class InspectionStep : public SelectedFileStep {
 public:
  /// After creation every file of the archive was selected when it was
  /// written, so all are read back (each confirmed again with -w);
  /// otherwise the reading modes' selection applies.
  StepVerdict select(FileRecord& record) override;
  void handle(FileRecord& record, ArchiveScan& scan) override;
};

/// True when the file's data follows its header in data blocks that the
/// inspection reads: a regular file without link name whose data is not in
/// its header, or a device archived raw.
bool inspection_reads_data(const FileRecord& record);

/// The inspection pass over `source`.
void inspect_archive(BlockSource& source);

/// After creation (-ci): a "norewind" device cannot be read back from the
/// start, which is error 223 and the end of the run; true otherwise.
bool device_can_be_inspected_after_creation();

}  // namespace vor
