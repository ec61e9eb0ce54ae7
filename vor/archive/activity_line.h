// The activity line: the one line every mode writes for each file it handles
// at verbosity 1 or more, and the columns it shares with the table of
// contents (mode string, owner, size or device numbers, date).
//
// Verbosity 1 shows the path alone; 2 adds the mode letter, the size in the
// archive and the archive's size so far with the volume; 4 the long listing
// columns; 5 the inode number.  The line goes to the listing stream and the
// execution log as an information line.
#pragma once

#include <ctime>
#include <string>

#include "file_record.h"

namespace vor {

// The 10-character mode string ("drwxr-xr-x", "-rwsr-x--T", ...).
std::string mode_string(unsigned mode);

// Month and day ("Dec 12"), then the year when `when` lies in another year
// than the run's start, else the time of day, as the listing shows them:
// " %-6.6s " followed by " %4.4s " or "%5.5s ".
std::string date_columns(time_t when);

// Blocks a file takes in the archive, its header included.
long archive_blocks_of(const FileRecord& record);

// Writes the activity line of `record` for the run's mode letter.
// `blocks_before` is the archive's block count before this file.
void write_activity_line(const FileRecord& record, long blocks_before);

// The name the listing shows: "Archive File List" for the catalog.
std::string listed_name(const FileRecord& record);

}  // namespace vor
