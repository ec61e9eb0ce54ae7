/*
 * Feeds the LZW decompressor the data of one archived file. The constructor stores the scan, the
 * record and the file's data-block count in file-scope state, then installs a block layer. That
 * layer returns the scan's file header, and reads data blocks one by one, returning null once the
 * count is used up. The destructor clears the state, so only one instance works at a time.
 */
#include "vor/archive/compressed_blocks.h"

#include "vor/format/file_header.h"
#include "vor/compress/lzw_modes.h"

namespace vor {
namespace {

// The file being decompressed (only while a CompressedBlocks lives).
ArchiveScan* current_scan = nullptr;
FileRecord* current_record = nullptr;
// Counts down from data_blocks_of(record), so the decompressor cannot read into the next file's
// blocks.
long blocks_left = 0;

void no_block_finished(unsigned kind) { (void)kind; }
unsigned char* no_block_to_fill() { return nullptr; }

const unsigned char* header_of_current_file() {
  return reinterpret_cast<const unsigned char*>(current_scan->file_header());
}

const unsigned char* next_block_of_current_file() {
  if (current_scan == nullptr || blocks_left <= 0) return nullptr;
  --blocks_left;
  return reinterpret_cast<const unsigned char*>(current_scan->read_data_block(*current_record));
}

constexpr LzwBlockLayer kReadingLayer = {no_block_finished, no_block_to_fill, header_of_current_file,
                                         next_block_of_current_file};

}  // namespace

CompressedBlocks::CompressedBlocks(FileRecord& record, ArchiveScan& scan) {
  current_scan = &scan;
  current_record = &record;
  blocks_left = data_blocks_of(record);
  lzw_set_block_layer(kReadingLayer);
}

CompressedBlocks::~CompressedBlocks() {
  current_scan = nullptr;
  current_record = nullptr;
  blocks_left = 0;
}

LzwFile lzw_file_of(const FileRecord& record, int fd) {
  LzwFile file;
  file.name = record.path;
  file.fd = fd;
  file.flags = record.flags;
  file.attributes = record.status.fs_marks;
  file.file_size = static_cast<long>(record.status.size);
  file.compressed_size = static_cast<long>(record.stored_size);
  return file;
}

}  // namespace vor
