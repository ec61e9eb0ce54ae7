/*
 * Checks an archive byte string block by block and rebuilds the list of files it holds. Block 0
 * must carry the archive-header magic. Each later block is checked for checksum and address, then
 * either ends the archive or must be a file header. A file header's fields are copied into an
 * ArchivedFile, and its announced data blocks are checked for magic, checksum and sequence and
 * their bytes concatenated. Faults are collected as text rather than thrown, and decoding stops
 * early only where the layout can no longer be followed.
 */
#include "archive_contents.h"

#include <sys/stat.h>

#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/format/file_record.h"

namespace testsupport {

// Decodes an archive block by block: every block must carry its address and a
// good checksum; file headers are followed by their data blocks in sequence.
DecodedArchive decode_archive(const std::string& bytes) {
  DecodedArchive out;
  const std::size_t blocks = bytes.size() / vor::kBlockSize;
  auto problem = [&](std::size_t n, const std::string& what) {
    out.problems.push_back("block " + std::to_string(n) + ": " + what);
  };
  if (bytes.size() % vor::kBlockSize != 0) out.problems.push_back("size not a multiple of 2048");
  // Testing blocks == 0 first means the magic is only read when at least one whole block is
  // present.
  if (blocks == 0 || !vor::has_magic(bytes.data(), "1234")) {
    out.problems.push_back("no archive header");
    return out;
  }
  // Block 0 is the archive header, so headers and data start at block 1.
  std::size_t n = 1;
  while (n < blocks) {
    const char* block = bytes.data() + n * vor::kBlockSize;
    if (!vor::chksum_ok(block)) problem(n, "checksum");
    // Every block's address field must equal its own index; a block copied or shifted to another
    // place is reported here.
    if (static_cast<std::size_t>(vor::read_hex(block, vor::kAddressField)) != n) problem(n, "address");
    if (vor::eoablk(block)) {
      out.end_address = static_cast<long>(n);
      return out;
    }
    if (!vor::has_magic(block, "2345")) {
      problem(n, "expected a file header");
      return out;
    }
    vor::FileRecord record;
    vor::decode_file_header(block, record);
    ArchivedFile file;
    file.path = record.path;
    file.mode = record.status.mode;
    file.link_name = record.link_name;
    file.flags = record.flags;
    file.nlink = record.status.nlink;
    file.uid = record.status.uid;
    file.gid = record.status.gid;
    file.mtime = record.status.mtime;
    file.size = record.status.size;
    file.stored_size = record.stored_size;
    file.compression_bits = record.compression_bits;
    file.attributes = record.status.fs_marks;
    // Counts the data blocks that really follow, independently of what the header announces, so
    // tests can compare data_blocks with announced_blocks.
    for (std::size_t k = n + 1; k < blocks && vor::has_magic(bytes.data() + k * vor::kBlockSize, "3456"); ++k)
      ++file.data_blocks;
    // Data stored inside the header goes into file.data first; any data blocks read below are
    // appended after it.
    if (record.flags & vor::kFlagDataInHeader) {
      std::size_t length = 0;
      const char* data = vor::small_file_data(block, record, &length);
      file.data.assign(data, length);
    }
    long data_blocks = vor::data_blocks_of(record);
    file.announced_blocks = data_blocks;
    unsigned long left = record.stored_size;
    ++n;
    // Reads at most the announced number of blocks and stops at the end of the bytes; n advances
    // together with k, so after the loop n points at the next header.
    for (long k = 1; k <= data_blocks && n < blocks; ++k, ++n) {
      const char* data_block = bytes.data() + n * vor::kBlockSize;
      if (!vor::has_magic(data_block, "3456")) problem(n, "expected a data block");
      if (!vor::chksum_ok(data_block)) problem(n, "checksum");
      if (static_cast<long>(vor::read_hex(data_block, vor::kSequenceField)) != k) problem(n, "sequence");
      // Each block contributes at most kDataBytesPerBlock bytes and the last one only what is left
      // of stored_size, so padding in the final block is not copied.
      std::size_t take = left < vor::kDataBytesPerBlock ? left : vor::kDataBytesPerBlock;
      file.data.append(data_block + vor::kDataField.offset, take);
      left -= take;
    }
    out.files.push_back(file);
  }
  // Reached when the bytes run out before an end-of-archive block.
  out.problems.push_back("no end-of-archive block");
  return out;
}

}  // namespace testsupport
