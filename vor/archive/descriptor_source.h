// A block source reading an archive straight from an open descriptor (a
// plain archive file or standard input), for read passes run without the
// archive device layer.
#pragma once

#include "block_reader.h"

namespace vor {

class DescriptorSource : public BlockSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::size_t read_bytes(char* buffer, std::size_t size) override;
  void change_buffer_size(unsigned bytes) override { (void)bytes; }

 private:
  int fd_;
};

}  // namespace vor
