/*
 * Builds the one line shown for each file a mode handles, and works out how many blocks the file
 * takes in the archive. archive_blocks_of counts a header block plus ceil(stored size / data bytes
 * per block) for data kept outside the header. activity_text picks the columns by verbosity from
 * summary_columns and trailing_texts. write_activity_line first records a compressed file's sizes
 * for the run's totals, then writes the line to the listing and the log. The mode letter in
 * run_state sets the line's first letter, and 'c' also counts the end block.
 */
#include "vor/archive/activity_line.h"

#include <sys/stat.h>

#include <string>

#include "vor/format/block_format.h"
#include "vor/archive/listing_columns.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/device/archive_device.h"

namespace vor {
namespace {

bool is_compressed(const FileRecord& record) {
  return (record.flags & (kFlagCompressed | kFlagCompressedAlternate)) != 0;
}

long data_blocks_for(unsigned long stored_size) {
  // Ceiling division: with 1792 data bytes a block, 1792 bytes give 1 block and 1793 give
  // (1793+1791)/1792 = 2; a size of 0 gives 0.
  return static_cast<long>((stored_size + kDataBytesPerBlock - 1) / kDataBytesPerBlock);
}

// The compressed size as the header tells it (the stored size for the
// alternate compression flag).
unsigned long compressed_size_of(const FileRecord& record) {
  return record.compressed_size != 0 ? record.compressed_size : record.stored_size;
}

// Mode letter, saving, size, archive size so far and volume.
std::string summary_columns(const FileRecord& record, long blocks_before) {
  const int verbosity = run_options().verbosity;
  const long blocks = archive_blocks_of(record);
  // Kilobytes are blocks times 2. A 5000-byte file takes 3 data blocks plus its header, 4 in all,
  // shown as 8k. With blocks_before 5 it ends at block 9 (18k), or 10 (20k) in creation, which
  // adds the end block.
  const long end_of_file = blocks_before + blocks + (run_state().current_mode == 'c' ? 1 : 0);
  std::string text = format_string("%c", run_state().current_mode);
  if (record.flags & kFlagCompressionRequested)
    text += format_string(" (%2ld%%)", static_cast<long>(percent_saved(record)));
  // Only at verbosity 5 or more, and only for data held in the header, is the size unit a capital
  // K; the running total always uses k.
  char unit = (verbosity >= 5 && (record.flags & kFlagDataInHeader)) ? 'K' : 'k';
  text += format_string(" %3lu%c", static_cast<unsigned long>(blocks) * 2, unit);
  text += format_string(" of %3lu%c", static_cast<unsigned long>(end_of_file) * 2, 'k');
  return text + format_string(" [%d]", archive_device.volume + 1);
}

std::string trailing_texts(const FileRecord& record) {
  std::string text = link_text(record);
  if (is_raw_device_archive(record)) text += " raw-device archive";
  // Both bits of 0x41 must be set, and compression must have been requested, for "sparse file" to
  // be added.
  bool sparse = (record.status.fs_marks & 0x41) == 0x41;
  if (sparse && (record.flags & kFlagCompressionRequested)) text += " sparse file";
  return text;
}

std::string activity_text(const FileRecord& record, long blocks_before) {
  const int verbosity = run_options().verbosity;
  // At verbosity 1 the line is the name only: no sizes, link text or other trailing notes.
  if (verbosity == 1) return activity_name(record);
  std::string line = summary_columns(record, blocks_before);
  if (verbosity >= 4) line += " " + long_columns(record);
  if (verbosity >= 5) line += format_string(" %5d", static_cast<int>(record.status.inode));
  return line + " " + activity_name(record) + trailing_texts(record);
}

}  // namespace

long archive_blocks_of(const FileRecord& record) {
  // A regular file with a link name (a repeated hard link) falls through to 1 block, whatever its
  // size.
  if (S_ISREG(record.status.mode) && record.link_name.empty()) {
    if (record.flags & kFlagDataInHeader) return 1;
    return data_blocks_for(record.stored_size) + 1;
  }
  if (is_raw_device_archive(record)) return data_blocks_for(record.stored_size) + 1;
  return 1;
}

int percent_saved(const FileRecord& record) {
  if (!is_compressed(record)) return 0;
  return compression_percent(static_cast<unsigned long>(record.status.size),
                             compressed_size_of(record));
}

void write_activity_line(const FileRecord& record, long blocks_before) {
  // Noted before the verbosity check, so the summary totals are collected even when nothing is
  // shown.
  if (is_compressed(record))
    note_compression(static_cast<unsigned long>(record.status.size), compressed_size_of(record));
  if (run_options().verbosity <= 0) return;
  std::string line = activity_text(record, blocks_before);
  put_text("%s", line);
  end_line();
  log_line("%s", line);
}

}  // namespace vor
