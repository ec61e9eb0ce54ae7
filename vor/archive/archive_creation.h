// Creation (-c) and estimate (-e): the passes that walk the named trees and
// either write each selected file into the archive or count the blocks it
// would take.
//
// Creation writes the archive header, then for each file its header and data
// blocks (or, for a small file, its data inside the header), and at last the
// end-of-archive block, also after an interrupt.  Hard links met again are
// written as links to the path archived first; links the walk never met are
// reported at the end.  Estimate runs the same walk and prints how many
// volumes, files, blocks and kilobytes the archive would take.
#pragma once

#include "vor/format/file_record.h"

namespace vor {

// The creation pass: returns when the archive is closed.
void create_archive();

// The estimate pass and its summary line.
void estimate_archive();

// Composes and writes one file (header and data) at the next block of the
// archive; used for every file of the walk, the catalog file and the raw
// partitions.  A device the raw-partition table lists is archived twice: as
// a device (the first time it is met) and with its contents.
void archive_one_file(FileRecord& record);
// The same for a file that is never archived with its raw contents.
void archive_plain_file(FileRecord& record);

// -G: runs the estimate in a child process whose listing, the paths it would
// archive, becomes the catalog file that creation archives first.
void make_archive_catalog();

// Number of blocks the archive had when its end block was written.
long archive_length();

}  // namespace vor
