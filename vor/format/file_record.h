// The per-file state shared by creation, extraction, listing, inspection and
// difference mode: what one file is, how its names are stored in the archive,
// and, while reading, what the reader found out about its blocks.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "vor/base/file_status.h"

namespace vor {

struct FileRecord {
  FileStatus status;
  std::string path;       // full path as archived
  std::string link_name;  // hard-link or symbolic-link target, "" for none
  std::string short_name;       // what the 128-byte name slot holds
  std::string short_link_name;  // what the 128-byte link name slot holds

  // Extension area of the file header: full name, full link name and
  // small-file data, in that order; `extension_used` bytes are taken.
  std::array<char, 1024> extension{};
  std::size_t extension_used = 0;
  std::size_t room_left = 1024;  // bytes of the extension area still free

  int descriptor = -1;  // the file open for archiving (owned by the creating step), -1 otherwise
  unsigned long flags = 0;      // file flags word (block_format.h)
  unsigned long stored_size = 0;       // data bytes in data blocks or header
  unsigned long compressed_size = 0;   // stored size of compressed data
  const char* compressed_data = nullptr;  // compressed data held in memory (not owned)
  long measured_bytes = 0;  // bytes the compressor read from the file while measuring it
  unsigned compression_bits = 0;
  unsigned long raw_start = 0;  // raw device archival: start offset
  unsigned long raw_chunk = 0;  // raw device archival: read size
  unsigned long reserved_number = 0;
  std::string note;

  long block_sequence = 0;  // sequence of the block being written or read
  long file_number = 0;

  const char* skip_reason = nullptr;  // why the file is skipped, or none
  bool skip_reported = false;

  // Reading side.
  long expected_sequence = 0;
  long checksum_errors = 0;
  bool size_out_of_range = false;
  long header_address = 0;       // block address of the file header
  std::size_t data_offset = 0;   // where small-file data starts in the extension area
  int match_result = 0;          // result of the name matching
};

}  // namespace vor
