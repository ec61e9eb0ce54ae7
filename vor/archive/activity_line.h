// The activity line: the one line each mode (creation, estimate, extraction,
// difference, inspection) writes for every file it handles, and the size a
// file takes in the archive.
//
// Verbosity 0 shows nothing; 1 the name alone; 2 the mode letter, the
// compression saving, the file's size in the archive and the archive's size
// so far in kilobytes with the volume; 4 adds the long listing columns; 5 the
// inode number.  The line goes to the listing stream and to the execution
// log.  A compressed file's sizes are also noted for the run's summary.
#pragma once

#include "vor/format/file_record.h"

namespace vor {

/// Blocks a file takes in the archive, its header included: 1 for a file
/// whose data is in its header, for a link and for a file without data; else
/// 1 plus ceil(stored size / 1792) for a regular file or a raw device.
long archive_blocks_of(const FileRecord& record);

/// Percent saved by the compression asked for the file: 0 when its data was
/// stored as it was or it is empty.
int percent_saved(const FileRecord& record);

/// Writes the activity line of `record` for the run's mode letter;
/// `blocks_before` is the archive's block count before the file.
void write_activity_line(const FileRecord& record, long blocks_before);

}  // namespace vor
