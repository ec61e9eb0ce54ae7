// The table of contents (-t): one line per selected file of the archive,
// with more columns at higher verbosity.  The data blocks are not read.
//
//   verbosity 0:  name [" raw device archival"]
//   verbosity 1:  [inode "%5d " at 5] mode links owner group size date name
//   verbosity 2+: ... then the link text and the note in parentheses
#pragma once

#include "vor/format/block_reader.h"
#include "vor/format/file_record.h"
#include "vor/archive/reading_selection.h"

namespace vor {

/// The listing line of one archived file for the run's verbosity.
std::string table_of_contents_line(const FileRecord& record);

class TableOfContentsStep : public SelectedFileStep {
 public:
  void handle(FileRecord& record, ArchiveScan& scan) override;
};

/// The table-of-contents pass over `source`.
void list_table_of_contents(BlockSource& source);

}  // namespace vor
