// Reading an archive from a plain file, or from standard input for "-",
// without the buffering, volumes and recovery of the archive device.  The
// reading modes use it until the archive device offers itself as their block
// source.
#pragma once

#include <memory>
#include <string>

#include "block_reader.h"

namespace vor {

class PlainArchiveSource : public BlockSource {
 public:
  ~PlainArchiveSource() override;
  /// Opens `name` ("-": standard input); nullptr (warning 2) when it cannot.
  static std::unique_ptr<PlainArchiveSource> open(const std::string& name);
  std::size_t read_bytes(char* buffer, std::size_t size) override;

 private:
  explicit PlainArchiveSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_;
  bool owned_;
};

}  // namespace vor
