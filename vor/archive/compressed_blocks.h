// How the LZW decompressor reaches the data of one archived file while a
// reading mode (extraction, difference) decompresses it: the data held in the
// file's header, or its data blocks read through the archive scan, each
// checked as every block is, and never more blocks than the header says the
// file has.
#pragma once

#include "vor/format/archive_scan.h"
#include "vor/format/file_record.h"
#include "vor/compress/lzw_file.h"

namespace vor {

/// While alive, the decompressor's block layer reads the data of `record`
/// from `scan`.  One at a time.
class CompressedBlocks {
 public:
  CompressedBlocks(FileRecord& record, ArchiveScan& scan);
  ~CompressedBlocks();
  CompressedBlocks(const CompressedBlocks&) = delete;
  CompressedBlocks& operator=(const CompressedBlocks&) = delete;
};

/// The compressor's view of a file being archived or read back, open on
/// `fd` on disk.
LzwFile lzw_file_of(const FileRecord& record, int fd);

}  // namespace vor
