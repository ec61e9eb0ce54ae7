/*
 * Drives the codec for one file at a time. lzw_prepare measures a file when archive compression is
 * chosen, decides whether it is stored compressed, and records whether the stream is already in
 * memory or must be made again while writing. lzw_archive compresses into data blocks and checks
 * the bytes written against the codec's count. lzw_restore and lzw_compare decompress, selecting
 * their mode only when it is not already in force. Failures are reported as numbered messages
 * carrying the stream's reason, and the largest compressed size is kept in run_stats.
 */
#include "vor/compress/lzw_operations.h"

#include <unistd.h>

#include "vor/base/messages.h"
#include "vor/base/printf_format.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/compress/lzw_compressor.h"
#include "vor/compress/lzw_decompressor.h"
#include "vor/compress/lzw_modes.h"

namespace vor {
namespace {

void raise_max_compressed_size(long size) {
  if (size > run_stats.max_compressed_size) run_stats.max_compressed_size = size;
}

bool ensure_mode(int mode) { return lzw_current_mode() == mode || lzw_setmode(mode); }

const char* reason_text(const LzwStream& s, const char* otherwise) {
  return s.reason != nullptr ? s.reason : otherwise;
}

void rewind_file(const LzwFile& file) {
  if (system_calls.lseek(file.fd, 0, SEEK_SET) < 0) report_message(38, file.name);
}

}  // namespace

bool lzw_measure(LzwFile& file) {
  if (!lzw_setmode(LZW_MEASURE)) return false;
  LzwStream& s = lzw_bind_file(file);
  // Each flush_measure adds one. lzw_measure treats a count of 0 or less as the whole stream
  // having stayed in the output buffer.
  s.flush_count = -1;
  bool ok = lzw_compress(s, run_options().compress_bits);
  file.compressed_size = static_cast<long>(s.bytes_out);
  file.bytes_read = s.in_total;
  file.compressed_data = s.flush_count <= 0 ? lzw_output_buffer() : nullptr;
  return ok;
}

bool lzw_prepare(LzwFile& file) {
  // Cleared first, so a catalog entry or a failed measure leaves the file to be stored
  // uncompressed.
  file.flags &= ~kFlagCompressed;
  file.compress_while_writing = false;
  file.compressed_size = 0;
  file.compressed_data = nullptr;
  if (file.flags & kFlagCatalog) return true;
  bool ok = true;
  if (run_options().compression_mode == kCompressArchive) {
    ok = lzw_measure(file);
    if (ok) {
      raise_max_compressed_size(file.compressed_size);
      if (file.compressed_data == nullptr) {
        ++run_stats.compression_overflows;
        file.compress_while_writing = true;
      }
      // A stream larger than the file is dropped and the file is stored plainly; message 87
      // appears only at high verbosity without sparse compression.
      if (file.compressed_size > file.file_size) {
        if (run_options().verbosity > 3 && !(run_state().compression & kCompressionSparse))
          report_message(87, file.name);
        file.compress_while_writing = false;
        file.compressed_data = nullptr;
      } else {
        file.flags |= kFlagCompressed;
        // A stream held in memory does not need the file again. Every other path rewinds the file,
        // so it can be read from the start when stored or compressed again.
        if (file.compressed_data != nullptr) return true;
      }
    }
  }
  rewind_file(file);
  return ok;
}

long lzw_archive(LzwFile& file) {
  if (!lzw_setmode(LZW_ARCHIVE)) {
    report_message(192, file.name, std::string("no compression buffer"));
    return 0;
  }
  LzwStream& s = lzw_bind_file(file);
  bool ok = lzw_compress(s, run_options().compress_bits);
  // A stream that ended without reaching its recorded size (or was refused)
  // still finishes the block in hand.
  if (!s.stop_output) s.routines->flush(s);
  ok = ok && s.ok;
  bool counts_differ = static_cast<unsigned long>(s.bytes_written) != s.bytes_out;
  // The codec's count must match the bytes that reached the blocks. When no other reason was set,
  // both counts become the reason shown in message 192.
  if (s.reason == nullptr && counts_differ) {
    const FormatArg counts[] = {FormatArg(s.bytes_written), FormatArg(static_cast<long>(s.bytes_out))};
    format_into(s.reason_line, sizeof s.reason_line, "bytes_written = %d, bytes_out = %d", counts, 2);
    s.reason = s.reason_line;
  }
  if (!ok || counts_differ) report_message(192, file.name, reason_text(s, "unknown"));
  // The stored size is what actually reached the blocks, whatever the codec counted.
  file.compressed_size = s.bytes_written;
  raise_max_compressed_size(file.compressed_size);
  file.bytes_read = s.in_total;
  return s.in_total;
}

long lzw_restore(LzwFile& file) {
  if (!ensure_mode(LZW_RESTORE)) return 0;
  LzwStream& s = lzw_bind_file(file);
  s.diff_found = false;
  bool ok = lzw_decompress(s);
  // A write failure that left no stream reason is reported as "write error".
  if (!ok || s.write_failed) report_message(88, file.name, reason_text(s, "write error"));
  return s.bytes_written;
}

bool lzw_compare(LzwFile& archived, int disk_fd) {
  // When the compare buffers cannot be made, the file is reported as differing without decoding. A
  // decoding failure also counts as a difference.
  if (!ensure_mode(LZW_COMPARE)) return true;
  LzwStream& s = lzw_bind_file(archived, disk_fd);
  s.diff_found = false;
  if (!lzw_decompress(s)) {
    s.diff_found = true;
    report_message(193, archived.name, reason_text(s, "unknown"));
  }
  return s.diff_found;
}

}  // namespace vor
