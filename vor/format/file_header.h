// File headers, data blocks and the end-of-archive block: composing them from
// a file record and decoding a file header back into one.
//
// Also owns how names are stored: a name or link name of up to 127 bytes sits
// whole in its 128-byte slot; a longer one goes whole into the extension area
// of the file header and its slot gets a short form ("vortmp/..." or the last
// 127 bytes).  Small files whose data fits in what is left of the extension
// area are stored there instead of in data blocks.
#pragma once

#include <ctime>

#include <cstddef>
#include <string>

#include "vor/format/file_record.h"

namespace vor {

inline constexpr std::size_t kLongestSlotName = 127;

/// The short form of a name longer than 127 bytes (shorter names unchanged).
std::string short_form(const std::string& name);

enum class NamesResult {
  kStored,         // names and short forms are in the record
  kLinkBroken,     // a hard link whose long link name did not fit: archive a copy
  kSymlinkDropped, // a symbolic link whose long link name did not fit: skip it
  kNameTooLong,    // the name itself cannot be stored
};

/// The device number of a special file as the header holds it: major number
/// in bits 8 to 15, minor in bits 0 to 7.
unsigned long encode_rdev(unsigned long rdev);

/// Forms the short names and the extension area (full name, full link name)
/// of a record whose path and link name are set, and the room left after
/// them.  A long link name that does not fit beside the name is warning 136;
/// a hard link is then turned into a plain file (its link name cleared).
NamesResult form_names(FileRecord& record);

/// The largest size a 32-bit size field holds on its own; a larger one also
/// takes the overflow field after it.
inline constexpr unsigned long kLargestSize = 2147483647UL;

/// Sets the stored size from the status, flags and sizes of the record: the
/// compressed size for compressed data, the raw size for raw device archival
/// (`raw_size`), the file size for a regular file, 0 otherwise.
void settle_stored_size(FileRecord& record, unsigned long raw_size = 0);

/// True when the stored size fits in the room left in the extension area
/// (never with -Q H, which keeps every file's data in data blocks).
bool small_file_fits(const FileRecord& record);

/// True when `name` ends in ".Z", the suffix readers drop from the names of
/// compressed members.
bool has_compressed_suffix(const std::string& name);

/// Copies a small file's data after the names and sets flag 0x200.  The data
/// must fit (small_file_fits); what does not fit is not copied.
void store_small_file_data(FileRecord& record, const char* data, std::size_t length);

/// Writes the common block header: the record's short name, block sequence
/// and file number (none for the archive header and the end block: pass no
/// record), the block address, the kind, and the run's constants.
// The archive time every block of this run carries: the run's archive time,
// 0 in test mode (so test archives compare byte for byte).
time_t written_archive_time();

void fill_common_header(char* block, const FileRecord* record, const char* magic, long address);

/// Composes a file header into a 2048-byte block (zero-filled first).
void compose_file_header(char* block, const FileRecord& record, long address);
/// Composes a data block's common header and zero-fills its data area from
/// `length` (at most 1792) on; returns the data area, whose first `length`
/// bytes the caller fills.
char* compose_data_block_header(char* block, const FileRecord& record, long address,
                                std::size_t length);
/// Composes a data block carrying `length` (at most 1792) bytes of `data`.
void compose_data_block(char* block, const FileRecord& record, long address, const char* data,
                        std::size_t length);
/// Composes the end-of-archive block.
void compose_end_block(char* block, long address);

/// Decodes a file header into the record (the reader's counters are left as
/// they are; the reader-only flags of the record are kept).
void decode_file_header(const char* block, FileRecord& record);

/// A decoded small file's data inside its header block: where it starts and,
/// in `length`, how many of its bytes the block really holds.
const char* small_file_data(const char* block, const FileRecord& record, std::size_t* length);

/// Blocks of data that follow a header: ceil(stored size / 1792), or 0 when
/// the data is in the header or the header has a link name.
long data_blocks_of(const FileRecord& record);

}  // namespace vor
