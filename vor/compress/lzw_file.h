// What the compressor needs to know of one file being archived, restored or
// compared, and what it reports back.  The creation, extraction and
// difference modes fill one of these from their file record before calling
// the operations of lzw_operations.h, and copy the results back.
#pragma once

#include <string>

namespace vor {

// Bits of the file flag word (as stored in the file header block).
inline constexpr unsigned kFileFlagCompressed = 0x008;
inline constexpr unsigned kFileFlagLongName = 0x020;      // full name in the extension area
inline constexpr unsigned kFileFlagLongLinkName = 0x040;  // full link name in the extension area
inline constexpr unsigned kFileFlagDataInHeader = 0x200;  // data inside the header block
inline constexpr unsigned kFileFlagCatalog = 0x400;       // the archive catalog file

// File-system attribute bits of a sparse regular file, as recorded in the header.
inline constexpr unsigned kAttributesSparse = 0x41;

struct LzwFile {
  std::string name;          // the name shown in messages
  int fd = -1;               // the open file on disk (read when archiving, written when restoring)
  unsigned flags = 0;        // the file flag word
  unsigned attributes = 0;   // file-system attribute bits from the header
  long file_size = 0;        // the uncompressed size
  long compressed_size = 0;  // the stream's size (the stored size of the header)
  // The whole stream in memory after measuring, when it fitted; it lives in
  // the compressor's output buffer until the next compression.
  const unsigned char* compressed_data = nullptr;
  bool compress_while_writing = false;  // the stream must be made again while writing blocks
  long block_count = 0;                 // blocks of the file written so far
};

}  // namespace vor
