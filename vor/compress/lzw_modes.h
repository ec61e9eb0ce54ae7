// The four ways the archiver drives the LZW codec, and the buffers they use.
//
//   2 archive  compress a file straight into its data blocks (1792 bytes each)
//   3 measure  compress a file into memory to learn its compressed size
//   4 restore  decompress a file's data blocks into the file on disk
//   5 compare  decompress a file's data blocks and compare with the disk
//
// Selecting a mode installs its start, fill and flush routines and makes the
// buffers it needs (kept for the run): the input buffer of ZINBUFSIZE bytes,
// the output buffer of ZBUFSIZE (measure) or ZOUTBUFSIZE (restore, compare)
// bytes and the compare buffer.  This module owns the one stream of the run,
// the buffers and the block-layer hooks through which the modes reach the
// archive.
#pragma once

#include "vor/compress/lzw_file.h"
#include "vor/compress/lzw_stream.h"

namespace vor {

enum LzwMode : int {
  LZW_ARCHIVE = 2,
  LZW_MEASURE = 3,
  LZW_RESTORE = 4,
  LZW_COMPARE = 5,
};

// Bytes of file data in one archive block, and where they start.
inline constexpr long kLzwBlockDataSize = static_cast<long>(kDataField.size);
inline constexpr long kLzwBlockDataOffset = static_cast<long>(kDataField.offset);
inline constexpr long kLzwBlockSize = static_cast<long>(kBlockSize);
inline constexpr long kLzwHeaderExtensionOffset = static_cast<long>(kExtensionField.offset);
// Block kinds the archive mode finishes blocks with.
inline constexpr unsigned kLzwFileHeaderKind = 0x2345;
inline constexpr unsigned kLzwDataBlockKind = 0x3456;

// How the modes reach the archive's blocks.  The archive code installs its
// routines once; tests install fakes.
struct LzwBlockLayer {
  // Finishes the block in hand (the file header block, then each data block)
  // as a block of `kind`, to be written.
  void (*finish_block)(unsigned kind);
  // Takes the next block buffer to fill (kLzwBlockSize bytes).
  unsigned char* (*take_next_block)();
  // The header block of the file being read (for data held inside it).
  const unsigned char* (*header_block)();
  // Reads and checks the next data block of the file being read; nullptr
  // when there is none to read (the block layer has reported why).
  const unsigned char* (*read_next_data_block)();
};

void lzw_set_block_layer(const LzwBlockLayer& layer);

// Selects mode 1 (taken as measure), 2, 3, 4 or 5; other values select none.
// Returns false when a buffer could not be made (message 35 for the input
// buffer, 191 for the output and compare buffers).
bool lzw_setmode(int mode);

// The mode in force (0 when none).
int lzw_current_mode();

// The run's stream, with the routines of the mode in force, working on `file`
// (and, when comparing, the disk file `compare_fd`).
LzwStream& lzw_bind_file(LzwFile& file, int compare_fd = -1);

// The output buffer (holding the measured stream after measuring).
const unsigned char* lzw_output_buffer();

}  // namespace vor
