// The archive block: layout, checksum and the tests a reader applies.
//
// An archive is a sequence of 2048-byte blocks.  Bytes 0-255 of every block
// are the common block header; the rest depends on the kind named by the
// magic field.  Every block is zero-filled before its fields are written, so
// any byte not named below is zero.  Numbers are hexadecimal text (see
// hex_field.h); texts are NUL-terminated inside their slot.
//
// Common block header (every kind):
//     0 128  name           short form of the path of the file the block
//                           belongs to; empty in archive header and end block
//   128   8  chksum         block checksum (below)
//   136   8  block address  archive-wide block index, archive header = 0
//   144   8  sequence       0 in a file header, 1, 2, ... in its data blocks
//   152   8  artime         archive creation time (seconds since 1970)
//   160   8  bufsize        buffer size in bytes used when writing
//   168   8  msize          media size in bytes (msize_blks * 2048 mod 2^32)
//   176   4  magic          "1234" archive header, "2345" file header,
//                           "3456" data block, "7890" end of archive
//   180   4  volume         volume number, 0 for the first
//   184   4  release        format release of the writer (15)
//   188   4  level          release level of the writer (1)
//   192   4  variant        writer variant (1)
//   196   8  file number    1, 2, ... per archived file; 0 in archive header
//                           and end block
//   204   8  msize_blks     media size in 2048-byte blocks, 0 = unknown
//   212   4  writes         times this medium was written, this time included
//   216   4  id suffix      low 16 bits of the writer's process id
//   220  36  (zero)
//
// Archive header ("1234"):
//   256   8  user, 264 8 group     ids of the person who made the archive
//   272 128  device                archive device name as given
//   400  64  writer identification
//   464  64  label
//   528 9x5  system                uname: sysname, nodename, release,
//                                  version, machine (8 characters each)
//   573 100  banner                "*** VOR BACKUP DATA ***" ...
//   673 100  command line
//   773  17  serial number         byte 789 is always zero
//
// File header ("2345"):
//   256 128  link name (short form)    384 8 mode      392 8 ino
//   400   8  dev                       408 8 rdev      416 8 nlink
//   424   8  uid                       432 8 gid       440 8 stored size
//   448   8  atime    456 8 mtime      464 8 ctime     472 8 file flags
//   480   8  reserved number           488 52 note     540 64 label
//   604   8  uncompressed size         612 4 compression bits
//   616   8  raw start                 624 8 raw chunk
//   632   8  size overflow (NUL bytes)  640 8 uncompressed size overflow
//   648   8  attributes                656 368 (zero)
//  1024 1024 extension area: full name, full link name, small-file data
//
// Data block ("3456"): bytes 256-2047 carry the next 1792 bytes of data.
// End of archive ("7890"): the common header only.
// The label of the first block of a volume sits at 464 in an archive header,
// 540 in a file header and 64 (inside the name slot) in a data block.
//
// Checksum: with the checksum field taken as "       0", the 2048 bytes are
// added as signed 8-bit values into a 32-bit sum.  A reader accepts either
// the signed or the unsigned byte sum; with -F nothing is checked and 0 is
// written.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace vor {

inline constexpr std::size_t kBlockSize = 2048;
inline constexpr std::size_t kDataBytesPerBlock = 1792;
inline constexpr std::size_t kExtensionAreaSize = 1024;

// A field of a block: where it starts and how many bytes it takes.
struct BlockField {
  std::size_t offset;
  std::size_t size;
  constexpr std::size_t end() const { return offset + size; }
};

// Common block header.
inline constexpr BlockField kNameField{0, 128};
inline constexpr BlockField kChecksumField{128, 8};
inline constexpr BlockField kAddressField{136, 8};
inline constexpr BlockField kSequenceField{144, 8};
inline constexpr BlockField kArtimeField{152, 8};
inline constexpr BlockField kBufsizeField{160, 8};
inline constexpr BlockField kMsizeField{168, 8};
inline constexpr BlockField kMagicField{176, 4};
inline constexpr BlockField kVolumeField{180, 4};
inline constexpr BlockField kReleaseField{184, 4};
inline constexpr BlockField kLevelField{188, 4};
inline constexpr BlockField kVariantField{192, 4};
inline constexpr BlockField kFileNumberField{196, 8};
inline constexpr BlockField kMsizeBlocksField{204, 8};
inline constexpr BlockField kWritesField{212, 4};
inline constexpr BlockField kIdSuffixField{216, 4};
inline constexpr BlockField kCommonSpareField{220, 36};
inline constexpr std::size_t kCommonHeaderSize = 256;

// Archive header.
inline constexpr BlockField kUserField{256, 8};
inline constexpr BlockField kGroupField{264, 8};
inline constexpr BlockField kDeviceField{272, 128};
inline constexpr BlockField kWriterIdField{400, 64};
inline constexpr BlockField kArchiveLabelField{464, 64};
inline constexpr BlockField kSystemField{528, 45};
inline constexpr std::size_t kSystemSlotSize = 9;
inline constexpr int kSystemSlots = 5;
inline constexpr BlockField kBannerField{573, 100};
inline constexpr BlockField kCommandLineField{673, 100};
inline constexpr BlockField kSerialNumberField{773, 17};

// File header.
inline constexpr BlockField kLinkNameField{256, 128};
inline constexpr BlockField kModeField{384, 8};
inline constexpr BlockField kInodeField{392, 8};
inline constexpr BlockField kDeviceNumberField{400, 8};
inline constexpr BlockField kRdevField{408, 8};
inline constexpr BlockField kNlinkField{416, 8};
inline constexpr BlockField kUidField{424, 8};
inline constexpr BlockField kGidField{432, 8};
inline constexpr BlockField kStoredSizeField{440, 8};
inline constexpr BlockField kAtimeField{448, 8};
inline constexpr BlockField kMtimeField{456, 8};
inline constexpr BlockField kCtimeField{464, 8};
inline constexpr BlockField kFlagsField{472, 8};
inline constexpr BlockField kReservedField{480, 8};
inline constexpr BlockField kNoteField{488, 52};
inline constexpr BlockField kFileLabelField{540, 64};
inline constexpr BlockField kUncompressedSizeField{604, 8};
inline constexpr BlockField kCompressionBitsField{612, 4};
inline constexpr BlockField kRawStartField{616, 8};
inline constexpr BlockField kRawChunkField{624, 8};
inline constexpr BlockField kSizeOverflowField{632, 8};
inline constexpr BlockField kUncompressedOverflowField{640, 8};
inline constexpr BlockField kAttributesField{648, 8};
inline constexpr BlockField kFileSpareField{656, 368};
inline constexpr BlockField kExtensionField{1024, kExtensionAreaSize};

// Data block.
inline constexpr BlockField kDataField{256, kDataBytesPerBlock};
inline constexpr BlockField kDataLabelField{64, 64};

namespace block_layout_checks {
constexpr bool follows(BlockField a, BlockField b) { return a.end() == b.offset; }
static_assert(follows(kNameField, kChecksumField) && follows(kChecksumField, kAddressField) &&
              follows(kAddressField, kSequenceField) && follows(kSequenceField, kArtimeField) &&
              follows(kArtimeField, kBufsizeField) && follows(kBufsizeField, kMsizeField) &&
              follows(kMsizeField, kMagicField) && follows(kMagicField, kVolumeField) &&
              follows(kVolumeField, kReleaseField) && follows(kReleaseField, kLevelField) &&
              follows(kLevelField, kVariantField) && follows(kVariantField, kFileNumberField) &&
              follows(kFileNumberField, kMsizeBlocksField) &&
              follows(kMsizeBlocksField, kWritesField) && follows(kWritesField, kIdSuffixField) &&
              follows(kIdSuffixField, kCommonSpareField) &&
              kCommonSpareField.end() == kCommonHeaderSize,
              "common block header fields are contiguous and take 256 bytes");
static_assert(kUserField.offset == kCommonHeaderSize && follows(kUserField, kGroupField) &&
              follows(kGroupField, kDeviceField) && follows(kDeviceField, kWriterIdField) &&
              follows(kWriterIdField, kArchiveLabelField) &&
              follows(kArchiveLabelField, kSystemField) &&
              kSystemField.size == kSystemSlotSize * kSystemSlots &&
              follows(kSystemField, kBannerField) && follows(kBannerField, kCommandLineField) &&
              follows(kCommandLineField, kSerialNumberField) && kSerialNumberField.end() == 790,
              "archive header fields are contiguous, the serial number ends at byte 789");
static_assert(kLinkNameField.offset == kCommonHeaderSize && follows(kLinkNameField, kModeField) &&
              follows(kModeField, kInodeField) && follows(kInodeField, kDeviceNumberField) &&
              follows(kDeviceNumberField, kRdevField) && follows(kRdevField, kNlinkField) &&
              follows(kNlinkField, kUidField) && follows(kUidField, kGidField) &&
              follows(kGidField, kStoredSizeField) && follows(kStoredSizeField, kAtimeField) &&
              follows(kAtimeField, kMtimeField) && follows(kMtimeField, kCtimeField) &&
              follows(kCtimeField, kFlagsField) && follows(kFlagsField, kReservedField) &&
              follows(kReservedField, kNoteField) && follows(kNoteField, kFileLabelField) &&
              follows(kFileLabelField, kUncompressedSizeField) &&
              follows(kUncompressedSizeField, kCompressionBitsField) &&
              follows(kCompressionBitsField, kRawStartField) &&
              follows(kRawStartField, kRawChunkField) && follows(kRawChunkField, kSizeOverflowField) &&
              follows(kSizeOverflowField, kUncompressedOverflowField) &&
              follows(kUncompressedOverflowField, kAttributesField) &&
              follows(kAttributesField, kFileSpareField) && follows(kFileSpareField, kExtensionField) &&
              kExtensionField.end() == kBlockSize,
              "file header fields are contiguous and the extension area ends the block");
static_assert(kDataField.offset == kCommonHeaderSize && kDataField.end() == kBlockSize,
              "a data block carries 1792 bytes after the common header");
static_assert(kDataLabelField.end() == kNameField.end(), "a data block's label ends the name slot");
}  // namespace block_layout_checks

// Block kinds, as the magic field spells them.
inline constexpr char kArchiveHeaderMagic[] = "1234";
inline constexpr char kFileHeaderMagic[] = "2345";
inline constexpr char kDataBlockMagic[] = "3456";
inline constexpr char kEndOfArchiveMagic[] = "7890";

// The writer's format release, level and variant.
inline constexpr int kFormatRelease = 15;
inline constexpr int kFormatLevel = 1;
inline constexpr int kFormatVariant = 1;
// The first release.level whose blocks may carry a label (14.2).
inline constexpr long kFirstLabelledRelease = 14002;

// File flags (file header offset 472).
inline constexpr unsigned long kFlagChecksumError = 0x001;   // reader only
inline constexpr unsigned long kFlagSequenceError = 0x002;   // reader only
inline constexpr unsigned long kFlagShowNote = 0x004;
inline constexpr unsigned long kFlagCompressed = 0x008;
inline constexpr unsigned long kFlagCompressionRequested = 0x010;
inline constexpr unsigned long kFlagLongName = 0x020;
inline constexpr unsigned long kFlagLongLinkName = 0x040;
inline constexpr unsigned long kFlagRawDevice = 0x080;
inline constexpr unsigned long kFlagCompressedAlternate = 0x100;
inline constexpr unsigned long kFlagDataInHeader = 0x200;
inline constexpr unsigned long kFlagCatalog = 0x400;
inline constexpr unsigned long kReaderOnlyFlags = kFlagChecksumError | kFlagSequenceError;

// --- Fields ---------------------------------------------------------------

void write_hex(char* block, BlockField field, long value);
unsigned long read_hex(const char* block, BlockField field);
/// Copies at most field.size - 1 bytes of `text` into the slot, NUL-terminated.
void write_text(char* block, BlockField field, const std::string& text);
/// The text of a slot, ending at its first NUL or at the end of the slot.
std::string read_text(const char* block, BlockField field);
/// True when the magic field spells `magic` (one of the four kinds above).
bool has_magic(const char* block, const char* magic);
/// Release times 1000 plus level, as written in the block.
long release_level(const char* block);

// --- Checksum -------------------------------------------------------------

/// The block's checksum as a writer stores it: the signed byte sum.
long block_checksum(const char* block);
/// The same sum over the bytes taken as unsigned.
long block_unsigned_sum(const char* block);
/// True when the stored checksum is the signed or the unsigned sum, or when
/// checksums are off (-F).  No block is an internal error ("chksum_ok").
bool chksum_ok(const char* block);
/// Stamps a block just before it is written: volume number, then checksum
/// (0 with -F).
void stamp_block(char* block, int volume);

// --- Tests ----------------------------------------------------------------

/// True for the four block kinds.  No block: internal error, false.
bool magic_ok(const char* block);
/// True for an end-of-archive block.  No block: internal error, true.
bool eoablk(const char* block);
/// True when the block's artime is `archive_time`, or that time is 0 (unknown).
bool artime_matches(const char* block, time_t archive_time);
/// 1: usable as a file header (a "2345" block whose checksum holds); 0: all
/// zero bytes; -1: anything else.
int file_header_test(const char* block);
/// True when every one of the `length` bytes at `data` is 0.
bool is_all_zero(const char* data, std::size_t length);

// --- Byte order -----------------------------------------------------------

// How the bytes of an archive written on another machine are rearranged.
enum class ByteOrder {
  kNative,
  kPairsSwapped,     // the two bytes of every 16-bit pair exchanged
  kWordsReversed,    // the four bytes of every 32-bit word reversed
  kHalvesSwapped,    // the two 16-bit halves of every 32-bit word exchanged
};
/// Rearranges `length` bytes (a multiple of 4) in place.
void rearrange_bytes(ByteOrder order, char* data, std::size_t length);

}  // namespace vor
