// The compression step of creation (-Z, -S): which regular files are sent
// through the LZW compressor, the measuring pass that learns a file's
// compressed size before its header is written, and the writing of the
// compressed data: from memory when the measured stream fitted in the
// compressor's buffer, else by compressing the file a second time straight
// into its data blocks.
//
// This module owns the block layer the compressor writes through while
// archiving, and the run's count of data blocks that compression saved.  A
// compressed file never takes more blocks than its header announced: when the
// file changed between the two passes its data is cut (or padded with zero
// blocks) to the announced count, so the files after it stay readable.
#pragma once

#include "vor/format/file_record.h"

namespace vor {

/// Selects the compressor's measuring mode once for a creation pass that
/// compresses, so that its buffers exist before the first file.
void start_compressed_creation();

/// True when `record` (a regular file whose names are formed) is to be
/// compressed: with -S when it is larger than the sparse threshold; without,
/// when it does not fit in its header (with -Q H, when it is larger than the
/// sparse threshold); never the catalog file nor a file a "z" pattern names.
bool compression_wanted(const FileRecord& record);

/// Step 4 of archiving a regular file open on `fd`: when compression is
/// wanted, measures the file and records in `record` how it is stored
/// (compressed flag, compressed size, the stream in memory).  A failure is
/// warning 91 and the file is stored plain.
void prepare_compression(FileRecord& record, int fd);

/// Writes the activity line, the header and the data of a file that
/// prepare_compression marked compressed, at block `next_address` onward
/// (advanced past the file), then checks whether the file changed.
void write_compressed_file(FileRecord& record, int fd, long& next_address);

}  // namespace vor
