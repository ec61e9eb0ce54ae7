// The archive device as a block source for every read pass (extraction,
// listing, inspection, header information, difference): blocks are taken
// from the device layer (archive_device.h) by their address, so that a change
// of buffer size (which reopens the device) keeps the reader's place.  Blocks
// passed over are not fetched at all: the device reads or seeks to the next
// block asked for.
#pragma once

#include "vor/format/block_reader.h"

namespace vor {

class DeviceBlockSource : public BlockSource {
 public:
  // Starts at the block after the one the opened archive stands on.
  DeviceBlockSource();
  std::size_t read_bytes(char* buffer, std::size_t size) override;
  std::size_t skip_bytes(std::size_t size) override;
  const char* lend_block() override;
  bool reload() override;
  void change_buffer_size(unsigned bytes) override;

 private:
  long next_address_ = 0;     // archive block delivered next
  std::size_t delivered_ = 0;  // bytes of that block already handed over
};

}  // namespace vor
