// Reading an archive from a plain file, or from standard input for "-",
// without the buffering, volumes and recovery of the archive device.  The
// reading modes use it until the archive device offers itself as their block
// source.  Bytes are read in large chunks; over a regular file, data the
// mode does not want is passed by positioning instead of reading.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "block_reader.h"

namespace vor {

class PlainArchiveSource : public BlockSource {
 public:
  ~PlainArchiveSource() override;
  PlainArchiveSource(const PlainArchiveSource&) = delete;
  PlainArchiveSource& operator=(const PlainArchiveSource&) = delete;

  /// Opens `name` ("-": standard input); nullptr (warning 2) when it cannot.
  static std::unique_ptr<PlainArchiveSource> open(const std::string& name);
  std::size_t read_bytes(char* buffer, std::size_t size) override;
  std::size_t skip_bytes(std::size_t size) override;

 private:
  PlainArchiveSource(int fd, bool owned, off_t regular_size);
  bool refill();

  int fd_;
  bool owned_;
  off_t regular_size_;  // size of a regular file, -1 for anything else
  off_t position_ = 0;  // file offset of the end of what was read
  std::vector<char> chunk_;
  std::size_t chunk_used_ = 0;
  std::size_t chunk_filled_ = 0;
};

}  // namespace vor
