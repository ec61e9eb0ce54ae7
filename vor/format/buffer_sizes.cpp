/*
 * Rounds buffer sizes up to whole 2048-byte blocks and checks them against the range of 2048 bytes
 * to 64 MiB.
 */
#include "vor/format/buffer_sizes.h"

#include <climits>

namespace vor {

unsigned long round_up_to_whole_blocks(unsigned long bytes) {
  // Adding 2047 to a size this close to ULONG_MAX would wrap around, so the size is returned
  // unrounded, which is still far above kLargestBufferSize.
  if (bytes > ULONG_MAX - (kSmallestBufferSize - 1)) return bytes;
  return (bytes + kSmallestBufferSize - 1) / kSmallestBufferSize * kSmallestBufferSize;
}

bool is_sound_buffer_size(unsigned long bytes) {
  return bytes >= kSmallestBufferSize && bytes <= kLargestBufferSize && bytes % kSmallestBufferSize == 0;
}

unsigned long buffer_limit_of(unsigned long maxbufsize) { return round_up_to_whole_blocks(maxbufsize); }

}  // namespace vor
