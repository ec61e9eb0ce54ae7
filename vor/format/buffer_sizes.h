// The sizes an I/O buffer may take, wherever the size comes from.
//
// The archive is moved in buffers of whole 2048-byte blocks, at most 64 MiB:
// a size given with -b or in the device table is rounded up to whole blocks
// and refused above that; a size read from an archive header must already be
// one.  A device's maxbufsize is applied rounded up to whole blocks, so no
// limit ever leaves a buffer without a block.  This module owns those rules;
// the sizes themselves live in RunState (run_config.h) and DeviceEntry.
#pragma once

#include <cstdint>

namespace vor {

inline constexpr std::uint32_t kSmallestBufferSize = 2048;
inline constexpr std::uint32_t kLargestBufferSize = 64u * 1024 * 1024;

// `bytes` rounded up to whole 2048-byte blocks (a size too large to round
// stays as it is, far above the largest buffer).
unsigned long round_up_to_whole_blocks(unsigned long bytes);

// True for a multiple of 2048 from 2048 to 64 MiB.
bool is_sound_buffer_size(unsigned long bytes);

// The largest buffer a device allows: its `maxbufsize` rounded up to whole
// blocks (so 1000 allows 2048); 0 stays 0, no limit.
unsigned long buffer_limit_of(unsigned long maxbufsize);

}  // namespace vor
