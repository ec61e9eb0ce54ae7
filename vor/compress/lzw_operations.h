// The compression operations the archive modes call, one file at a time:
//
//   creation      lzw_prepare (measures), then lzw_archive when the measured
//                 stream did not fit in memory
//   extraction    lzw_restore for a file whose header marks it compressed
//   difference    lzw_compare
//
// Each prints its own messages (87, 88, 192, 193 and those of the modes) and
// keeps the compression statistics of the run (`max_compressed_size`,
// `compression_overflows`).  Before the first file, the archive code installs
// its block routines (lzw_set_block_layer) and selects the run's compression
// mode (lzw_setmode with run_options().compression_mode).
#pragma once

#include "vor/compress/lzw_file.h"

namespace vor {

// Creation, for a regular file chosen for compression: measures the file and
// decides how it is stored.  Afterwards the file is compressed when its flag
// word has kFlagCompressed; its stream is then either in memory
// (compressed_data, compressed_size bytes) or must be made again by
// lzw_archive (compress_while_writing).  Unless the stream is in memory the
// file is seeked back to its start.  Returns false when compression failed;
// the caller then gives message 91 and stores the file plain.
bool lzw_prepare(LzwFile& file);

// Compresses the whole file into memory; sets compressed_size and, when the
// whole stream stayed in the output buffer, compressed_data.
bool lzw_measure(LzwFile& file);

// Creation, for a file with compress_while_writing, its header block composed
// and in hand: finishes the header block, compresses the file again into its
// data blocks and finishes each of them.  Never writes more bytes than the
// compressed size already recorded in the header; a file that changed since
// it was measured gives message 192.  Sets compressed_size to the bytes
// written; returns the bytes read from the file.
long lzw_archive(LzwFile& file);

// Extraction: decompresses the file's data into `file.fd` (holes for zero
// chunks when restoring sparse).  Message 88 on failure.  Returns the bytes
// written into the file (holes included).
long lzw_restore(LzwFile& file);

// Difference mode: decompresses the archived file's data and compares it with
// the disk file open on `disk_fd`.  Message 193 when the stream is damaged.
// Returns true when a difference was found (a damaged stream counts as one).
bool lzw_compare(LzwFile& archived, int disk_fd);

}  // namespace vor
