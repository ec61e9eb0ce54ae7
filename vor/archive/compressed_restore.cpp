// Extraction of compressed file data through the LZW decompressor, which
// reads the file's data blocks (or the data in its header) through the
// shared block layer of compressed_blocks.h.
#include "vor/archive/compressed_blocks.h"
#include "vor/archive/file_data.h"
#include "vor/compress/lzw_operations.h"

namespace vor {

long restore_compressed_data(FileRecord& record, int fd, ArchiveScan& scan) {
  CompressedBlocks blocks(record, scan);
  LzwFile file = lzw_file_of(record, fd);
  return lzw_restore(file);
}

}  // namespace vor
