/*
 * Implements the four codec modes behind one file-scope LzwStream. lzw_setmode installs a table of
 * start, fill and flush routines and makes the buffers that mode needs, and lzw_bind_file points
 * the stream at an LzwFile (and, when comparing, a disk descriptor). The codec then calls start
 * once, fill whenever it needs input, and flush whenever its output buffer is full. Archiving and
 * measuring read the file through the input buffer; archiving writes into blocks taken from the
 * block layer, and measuring writes into the output buffer. Restoring and comparing read the
 * file's data blocks (or its header block) and then either write to disk, seeking over zero chunks
 * when sparse, or check the bytes against the disk file. All of this state is shared at file
 * scope, so one stream is in progress at a time.
 */
#include "vor/compress/lzw_modes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// A buffer made on first need and kept for the run.
struct RunBuffer {
  std::unique_ptr<unsigned char[]> bytes;
  long size = 0;

  // Allocates without throwing. Reset frees the old bytes even when allocation fails, and size
  // then drops to 0, so the next request tries again.
  bool make(long wanted) {
    bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(wanted)]);
    size = bytes ? wanted : 0;
    return bytes != nullptr;
  }
  void release() {
    bytes.reset();
    size = 0;
  }
};

// These buffers are kept across files; make_input_buffer and make_buffer allocate again only when
// the kept size is below the size wanted.
RunBuffer input_buffer;
RunBuffer output_buffer;
RunBuffer compare_buffer;
// Where the archive mode's bytes go once the file's last block is finished.
unsigned char discard_area[kLzwBlockDataSize];

// Its routines pointer is set by lzw_setmode, and its counters are reset by each start routine.
LzwStream stream;
int current_mode = 0;
// Set by lzw_bind_file and dereferenced by the routines without a check, so a file must be bound
// before the codec runs.
LzwFile* current_file = nullptr;
int compare_fd = -1;

// Until the archive code installs its routines, blocks go nowhere and none
// can be read.
unsigned char unused_block[kLzwBlockSize];
// Default hooks: finished blocks vanish, the header block reads as unused_block, and reading data
// returns nullptr, so a restore ends at once with its input exhausted.
void finish_no_block(unsigned) {}
unsigned char* take_unused_block() { return unused_block; }
const unsigned char* no_header_block() { return unused_block; }
const unsigned char* no_data_block() { return nullptr; }
LzwBlockLayer block_layer = {finish_no_block, take_unused_block, no_header_block, no_data_block};

// The input buffer is at least 4 bytes, the least the first-read magic test in fill_from_file
// accepts. The restore buffer is at least 1 byte.
long input_buffer_size() { return global_params.ZINBUFSIZE < 4 ? 4 : global_params.ZINBUFSIZE; }
long restore_buffer_size() { return global_params.ZOUTBUFSIZE < 1 ? 1 : global_params.ZOUTBUFSIZE; }

// --- Start routines ----------------------------------------------------------

void reset_counters(LzwStream& s) {
  // first_read makes fill_from_file test only the first chunk of a file for the magic bytes.
  s.first_read = true;
  s.stop_output = false;
  s.in_total = 0;
  s.bytes_written = 0;
  s.out_total = 0;
  s.in_count = 0;
  s.out_count = 0;
  s.sparse_seeks = 0;
}

void start_measure(LzwStream& s) {
  reset_counters(s);
  s.in_next = input_buffer.bytes.get();
  s.out_size = global_params.ZBUFSIZE;
  // When a stream outgrows ZBUFSIZE, flush_measure rewinds into this same buffer, so earlier
  // output is lost and only flush_count tells.
  s.out_buffer = output_buffer.bytes.get();
}

void start_archive(LzwStream& s) {
  reset_counters(s);
  s.in_next = input_buffer.bytes.get();
  // The header block counts as the file's first block. It is finished with the header kind, and
  // the stream starts in the data field of the next block.
  ++current_file->block_count;
  block_layer.finish_block(kLzwFileHeaderKind);
  s.out_buffer = block_layer.take_next_block() + kLzwBlockDataOffset;
  s.out_size = kLzwBlockDataSize;
}

bool sparse_restore_wanted(const LzwFile& file, long limit) {
  // With sparse compression in force, only the size decides: a file is restored sparse when it is
  // larger than the sparse threshold. Otherwise both bits of kAttributesSparse must be set in the
  // header.
  if (run_state().compression & kCompressionSparse)
    return static_cast<unsigned long>(limit) > run_options().sparse_threshold;
  return (file.attributes & kAttributesSparse) == kAttributesSparse;
}

void start_restore(LzwStream& s) {
  s.write_failed = false;
  s.input_exhausted = false;
  s.limit = current_file->file_size;
  reset_counters(s);
  // limit must be set before out_size, because out_size is capped at it. For example, a 100-byte
  // file with a 4096-byte buffer gets out_size 100.
  s.out_size = restore_buffer_size() <= s.limit ? restore_buffer_size() : s.limit;
  s.out_buffer = output_buffer.bytes.get();
  s.sparse_restore = sparse_restore_wanted(*current_file, s.limit);
  bool recorded_sparse = (current_file->attributes & kAttributesSparse) == kAttributesSparse;
  // Message 247 appears only when restoring a file whose header records it as sparse but which is
  // restored plainly, for example under sparse compression when the file is below the threshold.
  if (current_mode == LZW_RESTORE && recorded_sparse && !s.sparse_restore)
    report_message(247, current_file->name);
}

// --- Fill routines -----------------------------------------------------------

// Hands the first of `count` bytes at `data` to the codec, the rest to the cursor.
int hand_over(LzwStream& s, const unsigned char* data, long count) {
  // The codec gets byte 0 as the return value and reads the rest from in_next; 10 bytes return
  // byte 0 and leave in_count at 9.
  s.in_next = data + 1;
  s.in_count = count - 1;
  return data[0];
}

int fill_from_file(LzwStream& s) {
  unsigned char* buffer = input_buffer.bytes.get();
  bool first = s.first_read;
  s.first_read = false;
  ssize_t got;
  // Reads interrupted by a signal are retried. Any other error reports message 18 and fails the
  // stream, and end of file reaches the codec as -1.
  do {
    got = system_calls.read(current_file->fd, buffer, static_cast<std::size_t>(input_buffer_size()));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    report_message(18, current_file->name);
    lzw_fail(s, "read error");
    return -1;
  }
  if (got == 0) return -1;
  s.in_total += got;
  // Applies only to the first read of at least 4 bytes. A file that starts with the LZW magic is
  // refused as already compressed, and its counters are zeroed so it counts as nothing read.
  if (first && got >= 4 && buffer[0] == kLzwMagic1 && buffer[1] == kLzwMagic2) {
    put_text("c_lzw_fillinbuf: FILE is compressed - MAGIC");
    end_line();
    s.in_count = 0;
    s.out_count = 0;
    s.in_total = 0;
    lzw_fail(s, "file is compressed");
    return -1;
  }
  return hand_over(s, buffer, got);
}

// The data of a file held in its header block: behind the names in the
// extension area, never past the end of the block.
const unsigned char* data_in_header(long* room) {
  const unsigned char* block = block_layer.header_block();
  const unsigned char* data = block + kLzwHeaderExtensionOffset;
  const unsigned char* end = block + kLzwBlockSize;
  int names = ((current_file->flags & kFlagLongName) ? 1 : 0) + ((current_file->flags & kFlagLongLinkName) ? 1 : 0);
  // Skips one NUL-terminated name for each long-name flag. A name without a NUL leaves no room,
  // and count 0 then ends the input in fill_from_blocks.
  for (int i = 0; i < names && data < end; ++i) {
    const void* nul = std::memchr(data, 0, static_cast<std::size_t>(end - data));
    data = nul ? static_cast<const unsigned char*>(nul) + 1 : end;
  }
  *room = end - data;
  return data;
}

int fill_from_blocks(LzwStream& s) {
  // Ends the input once the blocks are exhausted, a difference was found, or the output (flushed
  // plus pending) has reached the uncompressed size, so a damaged stream cannot run on.
  if (s.input_exhausted || s.diff_found || s.out_total + s.out_count >= s.limit) return -1;
  const unsigned char* data;
  long count;
  if (current_file->flags & kFlagDataInHeader) {
    data = data_in_header(&count);
    s.input_exhausted = true;
  } else {
    const unsigned char* block = block_layer.read_next_data_block();
    if (block == nullptr) {
      s.input_exhausted = true;
      return -1;
    }
    data = block + kLzwBlockDataOffset;
    count = kLzwBlockDataSize;
  }
  long known = current_file->compressed_size;
  // Cuts the last chunk to the recorded compressed size. For example, a size of 2000 after one
  // 1792-byte block leaves 208 bytes. Count is 0 or less when in_total already equals that size.
  if (known > 0 && s.in_total + count >= known) {
    count = known - s.in_total;
    s.input_exhausted = true;
  }
  if (count <= 0) return -1;
  s.in_total += count;
  return hand_over(s, data, count);
}

// --- Flush routines ----------------------------------------------------------

void flush_measure(LzwStream& s) {
  // Nothing is kept. out_total counts every byte, and flush_count records that the buffer was
  // refilled.
  s.out_total += s.out_count;
  s.out_count = 0;
  ++s.flush_count;
}

void flush_archive(LzwStream& s) {
  long count = s.out_count;
  s.out_count = 0;
  if (s.stop_output) return;  // the file's blocks are done; later bytes are dropped
  s.out_total += count;
  // A data field that is not full means this is the file's last block; its tail is zeroed and
  // further output stops.
  if (count < kLzwBlockDataSize) {
    std::memset(s.out_buffer + count, 0, static_cast<std::size_t>(kLzwBlockDataSize - count));
    s.stop_output = true;
  }
  block_layer.finish_block(kLzwDataBlockKind);
  s.bytes_written += count;
  // Checked against the measured size. For example, 2000 bytes flush as 1792 (full, so the next
  // block is taken) and then 208 (short, with bytes_written 2000, so it ends). A short block
  // before the measured size, or any overshoot, means the file changed.
  if (s.bytes_written < current_file->compressed_size) {
    if (s.stop_output) {
      lzw_fail(s, "modified during compression");
    } else {
      ++current_file->block_count;
      s.out_buffer = block_layer.take_next_block() + kLzwBlockDataOffset;
      return;
    }
  } else {
    if (s.bytes_written > current_file->compressed_size) lzw_fail(s, "modified during compression");
    s.stop_output = true;
  }
  // Output after the last block lands in discard_area, so the finished block is not overwritten.
  s.out_buffer = discard_area;
  s.out_size = kLzwBlockDataSize;
}

// After a flush: no later flush may pass the uncompressed size.
void shrink_to_limit(LzwStream& s) {
  // For example, limit 5000 after a 4096-byte flush leaves out_size 904, so the next flush cannot
  // pass the file size.
  long left = s.limit - s.out_total;
  if (left < 0) left = 0;
  if (s.out_size > left) s.out_size = left;
}

bool all_zero(const unsigned char* bytes, long count) {
  for (long i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Bytes of a chunk that lie within the uncompressed size; what a damaged
// stream decodes beyond it is dropped.
long bytes_within_limit(const LzwStream& s, long chunk_start, long count) {
  // For example, limit 5000, chunk_start 4096 and count 4096 keep 904 bytes. A chunk that starts
  // past the limit keeps none.
  long left = s.limit - chunk_start;
  if (left < 0) return 0;
  return count < left ? count : left;
}

void write_chunk(LzwStream& s, const unsigned char* bytes, long count) {
  while (count > 0) {
    // Interrupted and partial writes continue. A result of zero or less reports message 40 and
    // sets write_failed, which stops all later writes of this stream.
    ssize_t done = system_calls.write(current_file->fd, bytes, static_cast<std::size_t>(count));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      report_message(40, current_file->name);
      s.write_failed = true;
      return;
    }
    s.bytes_written += done;
    bytes += done;
    count -= done;
  }
}

void flush_restore(LzwStream& s) {
  long chunk_start = s.out_total;
  long count = bytes_within_limit(s, chunk_start, s.out_count);
  // out_total grows by every decoded byte, even bytes past the limit, so later chunks lie wholly
  // beyond it and are dropped.
  s.out_total += s.out_count;
  s.out_count = 0;
  if (count > 0 && !s.write_failed) {
    // An all-zero chunk is skipped by seeking, except the chunk that reaches the limit; that chunk
    // is written, so the file ends at its full length. If the seek fails, message 38 is reported
    // and the chunk is written instead.
    bool hole = s.sparse_restore && s.out_total < s.limit && all_zero(s.out_buffer, count);
    if (hole && system_calls.lseek(current_file->fd, count, SEEK_CUR) < 0) {
      report_message(38, current_file->name);
      hole = false;
    }
    if (hole) {
      ++s.sparse_seeks;
      // Hole bytes count as written, so lzw_restore reports the full size either way.
      s.bytes_written += count;
    } else {
      write_chunk(s, s.out_buffer, count);
    }
  }
  shrink_to_limit(s);
}

// Reads `count` bytes of the disk file; false when fewer could be read.
bool read_disk_chunk(unsigned char* into, long count) {
  // Short reads are continued. Reaching end of file before count bytes returns false, which
  // flush_compare treats as a difference.
  while (count > 0) {
    ssize_t got = system_calls.read(compare_fd, into, static_cast<std::size_t>(count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) report_message(18, current_file->name);
    if (got <= 0) return false;
    into += got;
    count -= got;
  }
  return true;
}

void flush_compare(LzwStream& s) {
  long chunk_start = s.out_total;
  long count = bytes_within_limit(s, chunk_start, s.out_count);
  s.out_count = 0;
  // After the first difference, chunks are neither read nor compared. Unlike restoring, out_total
  // counts only bytes within the limit.
  if (s.diff_found) return;
  s.out_total = chunk_start + count;
  if (count > 0) {
    unsigned char* disk = compare_buffer.bytes.get();
    if (!read_disk_chunk(disk, count) || std::memcmp(disk, s.out_buffer, static_cast<std::size_t>(count)) != 0)
      s.diff_found = true;
  }
  shrink_to_limit(s);
}

const LzwModeRoutines kArchiveRoutines = {start_archive, fill_from_file, flush_archive};
const LzwModeRoutines kMeasureRoutines = {start_measure, fill_from_file, flush_measure};
const LzwModeRoutines kRestoreRoutines = {start_restore, fill_from_blocks, flush_restore};
// Restore and compare share the same start and fill routines and differ only in flush.
const LzwModeRoutines kCompareRoutines = {start_restore, fill_from_blocks, flush_compare};

// --- Buffers -----------------------------------------------------------------

bool make_input_buffer() {
  if (input_buffer.size >= input_buffer_size()) return true;
  if (input_buffer.make(input_buffer_size())) return true;
  report_message<unsigned>(35, static_cast<unsigned>(input_buffer_size()));
  return false;
}

bool make_buffer(RunBuffer& buffer, long wanted) {
  if (buffer.size >= wanted) return true;
  if (buffer.make(wanted)) return true;
  // Message 191 gives the wanted size in whole kilobytes, rounded down.
  report_message<long>(191, wanted / 1024);
  return false;
}

}  // namespace

void lzw_set_block_layer(const LzwBlockLayer& layer) { block_layer = layer; }

bool lzw_setmode(int mode) {
  if (mode == 1) mode = LZW_MEASURE;
  // Cleared first, so a mode whose buffer could not be made leaves no mode in force; ensure_mode
  // then tries again on the next call.
  current_mode = 0;
  switch (mode) {
    case LZW_ARCHIVE:
      stream.routines = &kArchiveRoutines;
      if (!make_input_buffer()) return false;
      break;
    case LZW_MEASURE:
      stream.routines = &kMeasureRoutines;
      if (!make_input_buffer() || !make_buffer(output_buffer, global_params.ZBUFSIZE)) return false;
      break;
    case LZW_RESTORE:
      stream.routines = &kRestoreRoutines;
      if (!make_buffer(output_buffer, restore_buffer_size())) return false;
      break;
    case LZW_COMPARE:
      stream.routines = &kCompareRoutines;
      // Both buffers are freed and made again at exactly the restore size, so a larger buffer kept
      // from measuring is not held.
      output_buffer.release();
      compare_buffer.release();
      if (!make_buffer(output_buffer, restore_buffer_size()) || !make_buffer(compare_buffer, restore_buffer_size()))
        return false;
      break;
    default:
      // Any other value clears the routines and succeeds with no mode in force.
      stream.routines = nullptr;
      return true;
  }
  current_mode = mode;
  return true;
}

int lzw_current_mode() { return current_mode; }

LzwStream& lzw_bind_file(LzwFile& file, int disk_fd) {
  current_file = &file;
  compare_fd = disk_fd;
  // Binding resets nothing; the start routine of the mode does that when the codec begins.
  return stream;
}

const unsigned char* lzw_output_buffer() { return output_buffer.bytes.get(); }

}  // namespace vor
