// What the compressor needs to know of one file being archived, restored or
// compared, and what it reports back.  The creation, extraction and
// difference modes fill one of these from their file record before calling
// the operations of lzw_operations.h, and copy the results back.
#pragma once

#include <string>

#include "vor/format/block_format.h"
#include "vor/base/file_status.h"

namespace vor {

// A regular file whose header records it as sparse (file-system marks).
inline constexpr unsigned kAttributesSparse = kMarked | kSparseFile;

struct LzwFile {
  std::string name;          // the name shown in messages
  int fd = -1;               // the open file on disk (read when archiving, written when restoring)
  unsigned long flags = 0;   // the file flag word (kFlag... of block_format.h)
  unsigned attributes = 0;   // file-system attribute bits from the header
  long file_size = 0;        // the uncompressed size
  long compressed_size = 0;  // the stream's size (the stored size of the header)
  // The whole stream in memory after measuring, when it fitted; it lives in
  // the compressor's output buffer until the next compression.
  const unsigned char* compressed_data = nullptr;
  bool compress_while_writing = false;  // the stream must be made again while writing blocks
  long block_count = 0;                 // blocks of the file written so far
  long bytes_read = 0;                  // bytes read from the file by the last compression
};

}  // namespace vor
