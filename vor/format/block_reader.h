// Reading archive blocks from any source of bytes.
//
// BlockSource is what the reader needs from whatever holds the archive (the
// archive device, a file, a test's memory): bytes in order, in chunks of any
// size.  BlockReader assembles them into 2048-byte blocks, counts block
// addresses from the start, and puts every block into the byte order the run
// detected (an archive written on a machine of another byte order is read
// rearranged).  The byte order is chosen once per run and kept here.
#pragma once

#include <array>
#include <cstddef>

#include "vor/format/block_format.h"

namespace vor {

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  /// Delivers up to `size` further bytes of the archive into `buffer` and
  /// returns how many; 0 at the end of the archive.
  virtual std::size_t read_bytes(char* buffer, std::size_t size) = 0;
  /// The operator asked for the medium to be reloaded: the next bytes are
  /// the archive's first again.  False when the source cannot do that.
  virtual bool reload() { return false; }
  /// Passes over up to `size` further bytes without delivering them and
  /// returns how many; 0 at the end.  The default reads and drops them; a
  /// source that can position itself does so.
  virtual std::size_t skip_bytes(std::size_t size);
  /// So many all-zero blocks were skipped before the archive header.
  virtual void zero_blocks_skipped(long count) { (void)count; }
  /// The archive was written with another buffer size (bytes); the default
  /// takes it as the run's buffer size.
  virtual void change_buffer_size(unsigned bytes);
  /// The next whole block where the source holds it, valid until the source
  /// is used again; nullptr when it cannot lend one (the reader then copies
  /// the block with read_bytes).
  virtual const char* lend_block() { return nullptr; }
};

class BlockReader {
 public:
  explicit BlockReader(BlockSource& source) : source_(source) {}
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  /// The next block, or nullptr when the source has no whole block left.
  const char* next_block();
  /// The block last returned (valid until the next call).
  const char* current_block() const { return have_block_ ? current_ : nullptr; }
  /// The block last returned, as the reader's own copy that may be changed.
  char* current_block_for_update();
  /// Address of the block last returned (0 for the first), -1 before any.
  long address() const { return next_address_ - 1; }
  /// The next call of next_block() returns the current block again.
  void push_back();
  /// Reads forward until the next block read is `address` (or the end).
  void skip_to(long address);
  /// Starts counting again from the first block (after a reload).
  void restart();
  /// True when the source ended in the middle of a block.
  bool ended_inside_block() const { return partial_end_; }
  BlockSource& source() { return source_; }

 private:
  BlockSource& source_;
  std::array<char, kBlockSize> block_{};
  const char* current_ = nullptr;  // block_, or a block the source lent
  bool have_block_ = false;
  bool pushed_back_ = false;
  bool partial_end_ = false;
  long next_address_ = 0;
};

/// The byte order this run reads archives in (native until detected).
ByteOrder reading_byte_order();
/// True once the byte-order detection has been tried in this run.
bool byte_order_tried();
/// Records the outcome of the once-per-run detection.
void settle_byte_order(ByteOrder order);

/// Forgets what this run has learned while reading (byte order, first file
/// handled); for tests that read several archives in one process.
void reset_reading_state();
/// Whether a file header of this run has been handed to its operation.
bool first_file_handled();
void note_file_handled();

}  // namespace vor
