// Decoding whole archives for tests: every block is checked (address,
// checksum, kind, data-block sequence) and each file comes back with its
// header fields and data, so that tests can compare archives with trees.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One file as the archive holds it.
struct ArchivedFile {
  std::string path;
  unsigned mode = 0;
  std::string link_name;
  std::string data;
  unsigned long flags = 0;
  unsigned long nlink = 0;
  unsigned long uid = 0;
  unsigned long gid = 0;
  long mtime = 0;
  unsigned long size = 0;          // the file's size (before compression)
  unsigned long stored_size = 0;   // bytes of data the header announces
  unsigned compression_bits = 0;   // compressed data: the largest code width
  unsigned attributes = 0;         // file-system attribute bits
  long announced_blocks = 0;       // data blocks the header announces
  long data_blocks = 0;            // data blocks that really follow the header
};

struct DecodedArchive {
  std::vector<ArchivedFile> files;
  long end_address = -1;
  std::vector<std::string> problems;

  const ArchivedFile* find(const std::string& path) const {
    for (const ArchivedFile& f : files)
      if (f.path == path) return &f;
    return nullptr;
  }
};

// Decodes an archive block by block: every block must carry its address and a
// good checksum; file headers are followed by their data blocks in sequence.
DecodedArchive decode_archive(const std::string& bytes);

}  // namespace testsupport
