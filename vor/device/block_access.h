// Buffered block access: the blocks the modes read and write, the whole
// buffers that move between memory and the archive device, and where the
// device stands.
//
// The modes see only blocks (block_at, next_block); whole buffers move to and
// from the device through fill_buffer and flush_buffer, which stamp each
// block with its volume and checksum just before it is written and hand a
// failed or short transfer to recover_transfer (transfer_recovery.h).  Reads
// and writes run under the I/O time-out of the device entry.
#pragma once

namespace vor {

// Pointer to archive block `n` inside the buffer, loading, flushing and
// changing volumes as needed.
char* block_at(long n);
char* next_block();
char* block_at_relative(long k);

// One whole-buffer read or write, with recovery.
void fill_buffer();
void flush_buffer();

// Seconds a transfer of `bytes` may take with an I/O time-out of `timeout`
// seconds (0: no limit).
unsigned long transfer_time_limit(long timeout, unsigned long bytes);

// Puts the device at block `target` of the current volume: a seekable device
// seeks there (unless it already stands there), a device that cannot seek is
// read forward while reading.
void position_buffer(long target);

// Seeks to block `block` of the current volume; a failed seek ends the run.
void seek_to_block(long block);

}  // namespace vor
