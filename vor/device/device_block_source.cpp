/*
 * Delivers archive bytes by block address. next_address_ names the block being handed over and
 * delivered_ counts the bytes of it already given, so reads, skips and lent blocks all move one
 * cursor. A reload sets the cursor to block 0 of the new medium.
 */
#include "vor/device/device_block_source.h"

#include <algorithm>
#include <cstring>

#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/volume_access.h"

namespace vor {

DeviceBlockSource::DeviceBlockSource() : next_address_(archive_device.current_block + 1) {}

std::size_t DeviceBlockSource::read_bytes(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const char* block = block_at(next_address_);
    // Take no more than the current block still holds, so a request that spans blocks is copied in
    // pieces, one block per turn of the loop.
    std::size_t take = std::min(size - done, kBlockSize - delivered_);
    std::memcpy(buffer + done, block + delivered_, take);
    done += take;
    delivered_ += take;
    if (delivered_ == kBlockSize) {
      ++next_address_;
      delivered_ = 0;
    }
  }
  return done;
}

// The block in the device's buffer, when the reader stands at its start.
const char* DeviceBlockSource::lend_block() {
  // A whole block can be lent only at a block boundary; in mid-block the caller gets null and must
  // read bytes instead.
  if (delivered_ != 0) return nullptr;
  return block_at(next_address_++);
}

std::size_t DeviceBlockSource::skip_bytes(std::size_t size) {
  // Counting from the start of the current block lets a skip cross blocks: the quotient moves the
  // address without fetching anything, and the remainder becomes the new offset.
  std::size_t total = delivered_ + size;
  next_address_ += static_cast<long>(total / kBlockSize);
  delivered_ = total % kBlockSize;
  return size;
}

bool DeviceBlockSource::reload() {
  if (!reload_medium()) return false;
  next_address_ = 0;
  delivered_ = 0;
  return true;
}

void DeviceBlockSource::change_buffer_size(unsigned bytes) { vor::change_buffer_size(bytes); }

}  // namespace vor
