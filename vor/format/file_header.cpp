/*
 * Composes 2048-byte archive blocks (file headers, data blocks and the end block) from a
 * FileRecord and decodes a file header back into one. form_names must run first, since it clears
 * the extension area, places any long name and then long link name there, and sets the flags and
 * the room left that small-file storage and compose_file_header rely on. Every block's common
 * header copies a span of run constants from a static block that is composed again only when one
 * of those values changes. decode_file_header reads long names back in the same order and records
 * where small-file data begins, for small_file_data.
 */
#include "vor/format/file_header.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "vor/format/block_format.h"
#include "vor/format/hex_field.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

// Prefix of the short form of a long name whose tail holds a slash.
constexpr char kShortFormPrefix[] = "vortmp/";
// 7 prefix characters plus at most 120 characters after a slash found in the last 121 keep the
// short form within 127 bytes.
constexpr std::size_t kShortFormTail = 121;  // characters looked at from the end
constexpr std::size_t kLongestPath = 1023;

// Test mode is quirk 'T'; it zeroes the archive time and id suffix and writes mtime as atime, so
// test archives come out the same each run.
bool test_mode() { return run_options().quirk[static_cast<unsigned char>('T')]; }

// Appends text and its NUL to the extension area; false when it does not fit.
bool append_to_extension(FileRecord& record, const std::string& text) {
  // The +1 is the NUL; comparing against the space left, rather than adding to extension_used,
  // cannot overflow. A 100-byte name needs 101 bytes.
  if (text.size() + 1 > record.extension.size() - record.extension_used) return false;
  std::memcpy(record.extension.data() + record.extension_used, text.c_str(), text.size() + 1);
  record.extension_used += text.size() + 1;
  // room_left stays in step so small_file_fits and store_small_file_data see the space after the
  // names.
  record.room_left = record.extension.size() - record.extension_used;
  return true;
}

// Clearing the three content flags with the area means a reused record never keeps long-name or
// in-header-data flags from an earlier file.
void clear_extension(FileRecord& record) {
  record.extension.fill(0);
  record.extension_used = 0;
  record.room_left = record.extension.size();
  record.flags &= ~(kFlagLongName | kFlagLongLinkName | kFlagDataInHeader);
}

// Inverse of encode_rdev: 0x0803 becomes makedev(8, 3).
unsigned long decode_rdev(unsigned long field) { return makedev(field >> 8 & 0xff, field & 0xff); }

// The text starting at `offset` of the extension area, ending at its NUL or
// at the end of the area; `offset` moves past the NUL.
std::string take_extension_text(const char* area, std::size_t* offset) {
  // An offset at or past the end, as after a name that filled the area, gives an empty name.
  if (*offset >= kExtensionAreaSize) return "";
  const char* start = area + *offset;
  // strnlen stops at the end of the area when the text has no NUL, and the offset is clamped to
  // the area size.
  std::size_t length = strnlen(start, kExtensionAreaSize - *offset);
  *offset = std::min(kExtensionAreaSize, *offset + length + 1);
  return std::string(start, length);
}

void remove_compressed_suffix(std::string& name) {
  // Drops the two characters of ".Z".
  if (has_compressed_suffix(name)) name.resize(name.size() - 2);
}

// The run's constants of the common header, from artime to the id suffix
// (the magic and the volume in between are left for the block to fill), as
// text ready to copy; composed again only when one of them has changed.
constexpr std::size_t kRunConstantsStart = kArtimeField.offset;
// The span ends at the id suffix, so fill_common_header copies every run constant with one memcpy.
constexpr std::size_t kRunConstantsSize = kIdSuffixField.end() - kRunConstantsStart;

// The values the cached run-constant text depends on; the defaulted comparison checks all five.
struct RunConstants {
  long artime = 0;
  long buffer_size = 0;
  unsigned long media_size = 0;
  long writes = 0;
  long id_suffix = 0;
  bool operator==(const RunConstants&) const = default;
};

RunConstants current_run_constants() {
  const RunOptions& c = run_options();
  RunConstants now;
  now.artime = static_cast<long>(written_archive_time());
  now.buffer_size = static_cast<long>(run_state().buffer_size);
  now.media_size = run_state().media_size;
  now.writes = run_state().media_write_count;
  // The id suffix is the low 16 bits of the process id, 0 in test mode.
  now.id_suffix = test_mode() ? 0 : static_cast<long>(c.pid & 0xffff);
  return now;
}

}  // namespace

time_t written_archive_time() { return test_mode() ? 0 : run_state().archive_time; }

namespace {

// Returns a pointer into a static block shared by every caller; its text is composed again only on
// the first call or when any run constant differs from the last composition.
const char* run_constants_text() {
  static RunConstants composed_for;
  static char block[kBlockSize];
  static bool composed = false;
  RunConstants now = current_run_constants();
  if (composed && now == composed_for) return block + kRunConstantsStart;
  // Zeroing first leaves the magic and volume between the constants as zeros; fill_common_header
  // overwrites the magic afterwards.
  std::memset(block, 0, sizeof block);
  write_hex(block, kArtimeField, now.artime);
  write_hex(block, kBufsizeField, now.buffer_size);
  // The media size is written both in bytes and in blocks: 1000 blocks give 2048000 bytes here.
  write_hex(block, kMsizeField, static_cast<long>(now.media_size * kBlockSize));
  write_hex(block, kReleaseField, kFormatRelease);
  write_hex(block, kLevelField, kFormatLevel);
  write_hex(block, kVariantField, kFormatVariant);
  write_hex(block, kMsizeBlocksField, static_cast<long>(now.media_size));
  write_hex(block, kWritesField, now.writes);
  write_hex(block, kIdSuffixField, now.id_suffix);
  composed_for = now;
  composed = true;
  return block + kRunConstantsStart;
}

}  // namespace

// Only the low 8 bits of each number are kept: major 8, minor 3 give 0x0803, and a major of 300
// would be stored as 44.
unsigned long encode_rdev(unsigned long rdev) {
  return (major(rdev) & 0xff) << 8 | (minor(rdev) & 0xff);
}

std::string short_form(const std::string& name) {
  if (name.size() <= kLongestSlotName) return name;
  // The name is longer than 127 bytes here, so this cannot underflow; the search covers its last
  // 121 characters.
  std::size_t look = name.size() - kShortFormTail;
  std::size_t slash = name.find('/', look);
  // For a 200-byte name with a slash at index 150, the short form is "vortmp/" plus the 49
  // characters after it.
  if (slash != std::string::npos) return kShortFormPrefix + name.substr(slash + 1);
  // With no slash in the tail, the last 127 bytes are kept.
  return name.substr(name.size() - kLongestSlotName);
}

// The order matters: the area is cleared first, an overlong path is refused before anything is
// placed, and the long name is appended before the long link name, which is the order
// decode_file_header reads them back.
NamesResult form_names(FileRecord& record) {
  clear_extension(record);
  if (record.path.size() > kLongestPath) {
    report_message(14, record.path, static_cast<int>(kLongestPath));
    return NamesResult::kNameTooLong;
  }
  record.short_name = short_form(record.path);
  record.short_link_name = short_form(record.link_name);
  if (record.path.size() > kLongestSlotName) {
    append_to_extension(record, record.path);
    record.flags |= kFlagLongName;
  }
  if (record.link_name.size() <= kLongestSlotName) return NamesResult::kStored;
  // The link name goes after the name, so it fails only when the room the name left is too small.
  if (append_to_extension(record, record.link_name)) {
    record.flags |= kFlagLongLinkName;
    return NamesResult::kStored;
  }
  report_message(136, record.path, record.link_name);
  // A symbolic link is nothing without its target, so it is skipped; a hard link loses its link
  // name and is archived as a copy.
  if (S_ISLNK(record.status.mode)) return NamesResult::kSymlinkDropped;
  record.link_name.clear();
  record.short_link_name.clear();
  return NamesResult::kLinkBroken;
}

void settle_stored_size(FileRecord& record, unsigned long raw_size) {
  // Compression wins over raw device archival, which wins over a regular file's size; anything
  // else stores no data.
  if (record.flags & kFlagCompressed) record.stored_size = record.compressed_size;
  else if (record.flags & kFlagRawDevice) record.stored_size = raw_size;
  else if (S_ISREG(record.status.mode)) record.stored_size = record.status.size;
  else record.stored_size = 0;
}

bool has_compressed_suffix(const std::string& name) {
  // The length check keeps compare from starting before the name.
  return name.size() >= 2 && name.compare(name.size() - 2, 2, ".Z") == 0;
}

bool small_file_fits(const FileRecord& record) {
  // room_left is what form_names left after the names.
  return !run_options().quirk[static_cast<unsigned char>('H')] && record.stored_size <= record.room_left;
}

void store_small_file_data(FileRecord& record, const char* data, std::size_t length) {
  // The data goes right after the names; extension_used is left as it is, and compose_file_header
  // adds the data bytes itself from stored_size and room_left.
  std::size_t copied = std::min(length, record.room_left);
  std::memcpy(record.extension.data() + record.extension_used, data, copied);
  record.flags |= kFlagDataInHeader;
}

// The magic is copied after the run constants, since the cached span covers the magic field with
// zeros and would otherwise overwrite it.
void fill_common_header(char* block, const FileRecord* record, const char* magic, long address) {
  write_text(block, kNameField, record != nullptr ? record->short_name : "");
  write_hex(block, kAddressField, address);
  write_hex(block, kSequenceField, record != nullptr ? record->block_sequence : 0);
  std::memcpy(block + kRunConstantsStart, run_constants_text(), kRunConstantsSize);
  std::memcpy(block + kMagicField.offset, magic, kMagicField.size);
  write_hex(block, kFileNumberField, record != nullptr ? record->file_number : 0);
}

namespace {

// A size field holds 32 bits.  A size of 2^31 or more also gets its high
// 32 bits in the overflow field after it: a reader that knows no more than
// "a non-zero overflow byte means out of range" refuses such a file instead
// of taking the low bits for its size, and our own readers put the two halves
// together again.
void write_size(char* block, BlockField field, BlockField overflow, unsigned long size) {
  write_hex(block, field, static_cast<long>(size));
  // The overflow field is written for any size above kLargestSize, even when its high half is 0
  // (sizes below 2^32), because decode_file_header counts such a size as out of range when the
  // overflow field is still NUL.
  if (size > kLargestSize) write_hex(block, overflow, static_cast<long>(size >> 32));
}

// A size and its overflow field: nullopt when the overflow field is marked
// with anything but a number (the size is then beyond what can be read).
std::optional<unsigned long> read_size(const char* block, BlockField field, BlockField overflow) {
  unsigned long size = read_hex(block, field);
  // A NUL first byte means the overflow field was never written, so the low 32 bits are the whole
  // size.
  if (block[overflow.offset] == 0) return size;
  if (!holds_hex_number(block + overflow.offset, static_cast<int>(overflow.size))) return std::nullopt;
  return size | read_hex(block, overflow) << 32;
}

}  // namespace

// Expects a record that went through form_names and settle_stored_size; fields that do not apply
// (compression, raw device) stay zero from the memset.
void compose_file_header(char* block, const FileRecord& record, long address) {
  const FileStatus& s = record.status;
  std::memset(block, 0, kBlockSize);
  fill_common_header(block, &record, kFileHeaderMagic, address);
  write_text(block, kLinkNameField, record.short_link_name);
  write_hex(block, kModeField, s.mode & 0xffff);
  write_hex(block, kInodeField, static_cast<long>(s.inode));
  write_hex(block, kDeviceNumberField, static_cast<long>(s.device));
  write_hex(block, kRdevField, static_cast<long>(encode_rdev(s.rdev)));
  write_hex(block, kNlinkField, static_cast<long>(s.nlink));
  write_hex(block, kUidField, s.uid);
  write_hex(block, kGidField, s.gid);
  write_size(block, kStoredSizeField, kSizeOverflowField, record.stored_size);
  // In test mode atime is written as mtime.
  write_hex(block, kAtimeField, static_cast<long>(test_mode() ? s.mtime : s.atime));
  write_hex(block, kMtimeField, static_cast<long>(s.mtime));
  write_hex(block, kCtimeField, static_cast<long>(s.ctime));
  // Reader-only flags are masked out, so they never reach the archive.
  write_hex(block, kFlagsField, static_cast<long>(record.flags & ~kReaderOnlyFlags));
  write_hex(block, kReservedField, 0);
  if (record.flags & kFlagCompressed) {
    write_size(block, kUncompressedSizeField, kUncompressedOverflowField, static_cast<unsigned long>(s.size));
    write_hex(block, kCompressionBitsField, record.compression_bits);
  }
  if (record.flags & kFlagRawDevice) {
    write_hex(block, kRawStartField, static_cast<long>(record.raw_start));
    write_hex(block, kRawChunkField, static_cast<long>(record.raw_chunk));
  }
  write_hex(block, kAttributesField, s.fs_marks);
  std::size_t extension_bytes = record.extension_used;
  // Names plus, when the data is in the header, at most room_left bytes of it.
  if (record.flags & kFlagDataInHeader)
    extension_bytes += std::min<unsigned long>(record.stored_size, record.room_left);
  std::memcpy(block + kExtensionField.offset, record.extension.data(), extension_bytes);
}

char* compose_data_block_header(char* block, const FileRecord& record, long address,
                                std::size_t length) {
  // Only the common header is zeroed here; the data area is zeroed below from `length` on.
  std::memset(block, 0, kCommonHeaderSize);
  fill_common_header(block, &record, kDataBlockMagic, address);
  char* data = block + kDataField.offset;
  // `length` is clamped to the data field, so at most 1792 bytes count and the memset never runs
  // past it.
  length = std::min(length, kDataField.size);
  std::memset(data + length, 0, kDataField.size - length);
  return data;
}

void compose_data_block(char* block, const FileRecord& record, long address, const char* data,
                        std::size_t length) {
  // Clamped again, so the memcpy cannot exceed the data field either.
  length = std::min(length, kDataField.size);
  std::memcpy(compose_data_block_header(block, record, address, length), data, length);
}

void compose_end_block(char* block, long address) {
  std::memset(block, 0, kBlockSize);
  // With no record, the name is empty and the sequence and file number are 0.
  fill_common_header(block, nullptr, kEndOfArchiveMagic, address);
}

void decode_file_header(const char* block, FileRecord& record) {
  FileStatus& s = record.status;
  s.mode = static_cast<unsigned>(read_hex(block, kModeField) & 0xffff);
  s.inode = read_hex(block, kInodeField);
  s.device = read_hex(block, kDeviceNumberField);
  s.rdev = decode_rdev(read_hex(block, kRdevField));
  s.nlink = read_hex(block, kNlinkField);
  s.uid = static_cast<unsigned>(read_hex(block, kUidField));
  s.gid = static_cast<unsigned>(read_hex(block, kGidField));
  s.atime = static_cast<time_t>(read_hex(block, kAtimeField));
  s.mtime = static_cast<time_t>(read_hex(block, kMtimeField));
  s.ctime = static_cast<time_t>(read_hex(block, kCtimeField));
  s.fs_marks = static_cast<unsigned>(read_hex(block, kAttributesField));
  // The block's flags without reader-only bits, plus the reader-only bits the record already had.
  record.flags = (read_hex(block, kFlagsField) & ~kReaderOnlyFlags) |
                 (record.flags & kReaderOnlyFlags);
  record.reserved_number = read_hex(block, kReservedField);
  record.note = read_text(block, kNoteField);
  std::optional<unsigned long> stored = read_size(block, kStoredSizeField, kSizeOverflowField);
  // When the overflow field holds no number, the stored size falls back to the low 32 bits;
  // size_out_of_range then marks the file below.
  record.stored_size = stored.value_or(read_hex(block, kStoredSizeField));

  bool compressed = record.flags & kFlagCompressed;
  // For compressed data the file's size is the uncompressed size, read with its own overflow
  // field.
  std::optional<unsigned long> size = stored;
  record.compressed_size = 0;
  record.compression_bits = 0;
  if (compressed) {
    record.compressed_size = record.stored_size;
    size = read_size(block, kUncompressedSizeField, kUncompressedOverflowField);
    record.compression_bits = static_cast<unsigned>(read_hex(block, kCompressionBitsField));
  }
  record.raw_start = record.raw_chunk = 0;
  if (record.flags & kFlagRawDevice) {
    record.raw_start = read_hex(block, kRawStartField);
    record.raw_chunk = read_hex(block, kRawChunkField);
  }
  // A size of 2^31 or more counts only with its overflow field written: the
  // low 32 bits alone are not the size of a larger file.
  const BlockField overflow = compressed ? kUncompressedOverflowField : kSizeOverflowField;
  // Out of range is an unreadable overflow field, or a size above kLargestSize without one; such a
  // size is then set to kLargestSize.
  record.size_out_of_range = !size || (*size > kLargestSize && block[overflow.offset] == 0);
  s.size = static_cast<off_t>(record.size_out_of_range ? kLargestSize : *size);

  const char* area = block + kExtensionField.offset;
  std::size_t offset = 0;
  record.short_name = read_text(block, kNameField);
  record.short_link_name = read_text(block, kLinkNameField);
  // The long name is read before the long link name, the order form_names appended them.
  record.path = (record.flags & kFlagLongName) ? take_extension_text(area, &offset)
                                               : record.short_name;
  record.link_name = (record.flags & kFlagLongLinkName) ? take_extension_text(area, &offset)
                                                        : record.short_link_name;
  // Small-file data begins right after the names.
  record.data_offset = offset;
  record.extension_used = offset;
  record.room_left = kExtensionAreaSize - offset;
  // Either compression flag strips ".Z" from both names.
  if (record.flags & (kFlagCompressed | kFlagCompressedAlternate)) {
    remove_compressed_suffix(record.path);
    remove_compressed_suffix(record.link_name);
  }
}

const char* small_file_data(const char* block, const FileRecord& record, std::size_t* length) {
  // Offset and length are clamped so the result never points past the extension area: with names
  // ending at 40, a stored size of 5000 gives the area size minus 40.
  std::size_t offset = std::min(record.data_offset, kExtensionAreaSize);
  *length = std::min<unsigned long>(record.stored_size, kExtensionAreaSize - offset);
  return block + kExtensionField.offset + offset;
}

long data_blocks_of(const FileRecord& record) {
  // A file with its data in the header, or any link, has no data blocks.
  if ((record.flags & kFlagDataInHeader) || !record.link_name.empty()) return 0;
  // Rounds up: 1793 bytes need 2 blocks, 1792 need 1, and 0 need none.
  return static_cast<long>((record.stored_size + kDataBytesPerBlock - 1) / kDataBytesPerBlock);
}

}  // namespace vor
