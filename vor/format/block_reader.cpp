/*
 * Hands out archive blocks one at a time from a BlockSource, either lent by the source or
 * assembled and rearranged in the reader's own buffer. The reader counts the next block's address,
 * can push one block back and can skip ahead. File-scope reading state, shared run-wide, holds the
 * settled byte order and whether the first file was handled.
 */
#include "vor/format/block_reader.h"

#include <algorithm>

#include "vor/base/run_config.h"

namespace vor {
namespace {

struct ReadingState {
  ByteOrder byte_order = ByteOrder::kNative;
  bool byte_order_tried = false;
  bool file_handled = false;
};

ReadingState reading;

}  // namespace

void BlockSource::change_buffer_size(unsigned bytes) { run_state().buffer_size = bytes; }

// Discards up to 2048 bytes per read; a read of 0, or larger than asked, stops it, and the count
// skipped so far is returned.
std::size_t BlockSource::skip_bytes(std::size_t size) {
  char scratch[kBlockSize];
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = read_bytes(scratch, std::min(size - done, sizeof scratch));
    if (got == 0 || got > sizeof scratch) break;
    done += got;
  }
  return done;
}

const char* BlockReader::next_block() {
  // A pushed-back block is returned again without reading, its address counted once more.
  if (pushed_back_) {
    pushed_back_ = false;
    ++next_address_;
    return current_;
  }
  have_block_ = false;
  // A block in the run's byte order needs no copy of its own.
  if (reading.byte_order == ByteOrder::kNative) {
    if (const char* lent = source_.lend_block()) {
      current_ = lent;
      have_block_ = true;
      ++next_address_;
      return current_;
    }
  }
  std::size_t filled = 0;
  while (filled < kBlockSize) {
    std::size_t got = source_.read_bytes(block_.data() + filled, kBlockSize - filled);
    if (got == 0 || got > kBlockSize - filled) break;
    filled += got;
  }
  // partial_end_ is set only if some bytes of the block arrived, so an end at a block boundary is
  // not flagged.
  if (filled < kBlockSize) {
    partial_end_ = filled > 0;
    return nullptr;
  }
  rearrange_bytes(reading.byte_order, block_.data(), kBlockSize);
  current_ = block_.data();
  have_block_ = true;
  ++next_address_;
  return current_;
}

char* BlockReader::current_block_for_update() {
  if (!have_block_) return nullptr;
  // A lent block is copied into the own buffer first, so an update never writes into the source's
  // memory.
  if (current_ != block_.data()) {
    std::copy(current_, current_ + kBlockSize, block_.data());
    current_ = block_.data();
  }
  return block_.data();
}

void BlockReader::push_back() {
  // Only one block can be pushed back; a second call, or one with no block, does nothing.
  if (!have_block_ || pushed_back_) return;
  pushed_back_ = true;
  --next_address_;
}

void BlockReader::skip_to(long address) {
  // A pushed-back block before the target is consumed first, so the source position and
  // next_address_ agree.
  if (pushed_back_ && next_address_ < address) next_block();
  if (next_address_ >= address) return;
  // E.g. next address 3 and target 5 skip 2 * 2048 = 4096 bytes.
  std::size_t wanted = static_cast<std::size_t>(address - next_address_) * kBlockSize;
  std::size_t skipped = source_.skip_bytes(wanted);
  have_block_ = false;
  next_address_ += static_cast<long>(skipped / kBlockSize);
  // partial_end_ is set only when skipping stopped inside a block.
  if (skipped < wanted) partial_end_ = skipped % kBlockSize != 0;
}

void BlockReader::restart() {
  have_block_ = pushed_back_ = partial_end_ = false;
  next_address_ = 0;
}

ByteOrder reading_byte_order() { return reading.byte_order; }
bool byte_order_tried() { return reading.byte_order_tried; }

void settle_byte_order(ByteOrder order) {
  reading.byte_order = order;
  reading.byte_order_tried = true;
}

void reset_reading_state() { reading = ReadingState{}; }
bool first_file_handled() { return reading.file_handled; }
void note_file_handled() { reading.file_handled = true; }

}  // namespace vor
