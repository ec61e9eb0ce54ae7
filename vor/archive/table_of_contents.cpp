/*
 * These functions build one listing line per selected record and print it. list_table_of_contents
 * hands a TableOfContentsStep to run_read_pass, which calls handle for each selected file.
 */
#include "vor/archive/table_of_contents.h"

#include "vor/format/block_format.h"
#include "vor/archive/listing_columns.h"
#include "vor/archive/read_pass.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"

namespace vor {

// Columns are added in a fixed order. The inode comes first at verbosity 5 and up, the long
// columns at 1 and up, then the name, then the link text at 2 and up. The raw-device marker is
// added at every verbosity. The note is added at 2 and up, and only when the record is flagged
// kFlagShowNote.
std::string table_of_contents_line(const FileRecord& record) {
  const int verbosity = run_options().verbosity;
  std::string line;
  // The inode is cast to int so that it fits the "%5d" field.
  if (verbosity >= 5) line += format_string("%5d ", static_cast<int>(record.status.inode));
  if (verbosity >= 1) line += long_columns(record);
  line += table_of_contents_name(record);
  if (verbosity >= 2) line += link_text(record);
  if (is_raw_device_archive(record)) line += " raw device archival";
  if (verbosity >= 2 && (record.flags & kFlagShowNote)) line += format_string(" (%s)", record.note);
  return line;
}

void TableOfContentsStep::handle(FileRecord& record, ArchiveScan&) {
  put_text("%s", table_of_contents_line(record));
  end_line();
}

void list_table_of_contents(BlockSource& source) {
  TableOfContentsStep step;
  run_read_pass(source, step);
}

}  // namespace vor
