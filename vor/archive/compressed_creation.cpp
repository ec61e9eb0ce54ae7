#include "vor/archive/compressed_creation.h"

#include <sys/stat.h>

#include <cstring>

#include "vor/archive/activity_line.h"
#include "vor/format/block_format.h"
#include "vor/archive/compressed_blocks.h"
#include "vor/format/file_header.h"
#include "vor/select/pattern_file.h"
#include "vor/archive/progress_display.h"
#include "vor/compress/lzw_modes.h"
#include "vor/compress/lzw_operations.h"
#include "vor/device/block_access.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

constexpr std::size_t kProgressEraseWidth = 35;

// The file whose blocks the compressor is filling (only inside
// write_while_compressing), the next free block address, and the data block
// in hand.
FileRecord* filling_record = nullptr;
long* filling_next_address = nullptr;
char* block_in_hand = nullptr;
long block_in_hand_address = 0;

// The header block is composed before the compressor starts, so only data
// blocks need their common header when the compressor hands them back.
void finish_filled_block(unsigned kind) {
  if (kind != kLzwDataBlockKind || block_in_hand == nullptr) return;
  ++filling_record->block_sequence;
  std::memset(block_in_hand, 0, kDataField.offset);
  fill_common_header(block_in_hand, filling_record, kDataBlockMagic, block_in_hand_address);
  block_in_hand = nullptr;
}

unsigned char* take_block_to_fill() {
  block_in_hand_address = (*filling_next_address)++;
  block_in_hand = block_at(block_in_hand_address);
  return reinterpret_cast<unsigned char*>(block_in_hand);
}

const unsigned char* no_header_to_read() { return nullptr; }
const unsigned char* no_block_to_read() { return nullptr; }

constexpr LzwBlockLayer kWritingLayer = {finish_filled_block, take_block_to_fill, no_header_to_read,
                                         no_block_to_read};

// While alive, the compressor's archive mode writes the blocks of `record`.
class BlocksBeingFilled {
 public:
  BlocksBeingFilled(FileRecord& record, long& next_address) {
    filling_record = &record;
    filling_next_address = &next_address;
    block_in_hand = nullptr;
    lzw_set_block_layer(kWritingLayer);
  }
  ~BlocksBeingFilled() {
    filling_record = nullptr;
    filling_next_address = nullptr;
    block_in_hand = nullptr;
  }
  BlocksBeingFilled(const BlocksBeingFilled&) = delete;
  BlocksBeingFilled& operator=(const BlocksBeingFilled&) = delete;
};

bool compressing_run() {
  return run_state().compression != 0 && run_options().compression_mode == kCompressArchive;
}

long blocks_for(unsigned long bytes) {
  return static_cast<long>((bytes + kDataBytesPerBlock - 1) / kDataBytesPerBlock);
}

void write_header_block(const FileRecord& record, long& next_address) {
  long address = next_address++;
  compose_file_header(block_at(address), record, address);
}

void write_data_block(FileRecord& record, long& next_address, const char* data, std::size_t length) {
  ++record.block_sequence;
  long address = next_address++;
  compose_data_block(block_at(address), record, address, data, length);
}

// The measured stream, held in memory, into the file's data blocks.
void write_stream_from_memory(FileRecord& record, long& next_address) {
  unsigned long left = record.stored_size;
  const char* data = record.compressed_data;
  bool shown = run_options().progress && left >= kProgressThreshold;
  ProgressDisplay progress("File Bytes Remaining: ", left, shown,
                           ProgressDisplay::backspace_eraser(kProgressEraseWidth));
  while (left > 0) {
    std::size_t chunk = left < kDataBytesPerBlock ? left : kDataBytesPerBlock;
    write_data_block(record, next_address, data, chunk);
    data += chunk;
    left -= chunk;
    progress.update(left);
  }
}

// Compresses the file again straight into its data blocks; returns the bytes
// read from the file.  However the file changed since it was measured, it
// ends up with exactly the data blocks its header announced: the compressor
// stops at the announced size, and blocks it did not reach are written
// zero-filled, so that readers find the next file where they expect it.
long write_while_compressing(FileRecord& record, int fd, long& next_address) {
  long first_data_address = next_address;
  long bytes_read = 0;
  {
    BlocksBeingFilled blocks(record, next_address);
    LzwFile file = lzw_file_of(record, fd);
    bytes_read = lzw_archive(file);
  }
  const long announced = data_blocks_of(record);
  static const char zeros[kDataBytesPerBlock] = {};
  while (next_address - first_data_address < announced) write_data_block(record, next_address, zeros, 0);
  return bytes_read;
}

// The checks after the data of a compressed file: the file was read whole
// while compressing, so fewer bytes than its size means it shrank, more that
// it grew; else a new modification time of the open file means it changed.
void check_source_after_compressing(const FileRecord& record, int fd, long bytes_read) {
  const long size = static_cast<long>(record.status.size);
  FileStatus now{};
  if (bytes_read < size) report_message(19, record.path);
  else if (bytes_read > size) report_message(20, record.path);
  else if (descriptor_status(fd, &now) && now.mtime != record.status.mtime)
    report_message(128, record.path);
}

void count_blocks_saved(const FileRecord& record) {
  long saved = blocks_for(static_cast<unsigned long>(record.status.size)) - data_blocks_of(record);
  if (saved > 0) run_stats.compression_blocks_saved += saved;
}

}  // namespace

void start_compressed_creation() {
  if (compressing_run()) lzw_setmode(run_options().compression_mode);
}

bool compression_wanted(const FileRecord& record) {
  if (!compressing_run()) return false;
  if (!S_ISREG(record.status.mode) || !record.link_name.empty() || (record.flags & kFlagCatalog)) return false;
  // Readers drop a trailing ".Z" from the name of a compressed member: such
  // a file stays plain so that it comes back under its own name.
  if (has_compressed_suffix(record.path)) return false;
  const unsigned long size = static_cast<unsigned long>(record.status.size);
  // The stream's counts and the uncompressed size of a compressed member stay
  // within 31 bits: a larger file is stored plain.
  if (size > kLargestSize) return false;
  const bool by_threshold = (run_state().compression & kCompressionSparse) ||
                            run_options().quirk[static_cast<unsigned char>('H')];
  if (by_threshold ? size <= run_options().sparse_threshold : size <= record.room_left) return false;
  return !run_patterns_forbid_compression(record.path);
}

void prepare_compression(FileRecord& record, int fd) {
  record.flags &= ~(kFlagCompressed | kFlagCompressionRequested);
  record.compressed_size = 0;
  record.compressed_data = nullptr;
  if (!compression_wanted(record)) return;
  record.flags |= kFlagCompressionRequested;
  record.compression_bits = lzw_clamp_width(run_options().compress_bits);
  LzwFile file = lzw_file_of(record, fd);
  if (!lzw_prepare(file)) {
    report_message(91, record.path);
    return;
  }
  if (!(file.flags & kFlagCompressed)) return;  // the stream was larger: stored as it is
  record.flags |= kFlagCompressed;
  record.compressed_size = static_cast<unsigned long>(file.compressed_size);
  record.compressed_data = reinterpret_cast<const char*>(file.compressed_data);
  record.measured_bytes = file.bytes_read;
}

void write_compressed_file(FileRecord& record, int fd, long& next_address) {
  const bool in_memory = record.compressed_data != nullptr;
  if (in_memory && small_file_fits(record)) store_small_file_data(record, record.compressed_data, record.stored_size);
  write_activity_line(record, next_address);
  write_header_block(record, next_address);
  long bytes_read = record.measured_bytes;
  if (!in_memory) bytes_read = write_while_compressing(record, fd, next_address);
  else if (!(record.flags & kFlagDataInHeader)) write_stream_from_memory(record, next_address);
  check_source_after_compressing(record, fd, bytes_read);
  count_blocks_saved(record);
}

}  // namespace vor
