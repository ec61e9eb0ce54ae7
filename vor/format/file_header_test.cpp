/*
 * Tests the file header codec: how long names get a short form and move into the 1024-byte
 * extension area, how link names, small-file data and the status fields travel through
 * compose_file_header and decode_file_header, how sizes out of range are capped and marked, and
 * what data and end blocks hold. Most tests follow the same order: form_names, then
 * settle_stored_size where sizes matter, then compose into a zeroed BlockBytes and decode into a
 * fresh FileRecord. The fixture resets the shared run state before each test, and some loops reset
 * it again per case.
 */
#include "vor/format/file_header.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vor/format/block_format.h"
#include "vor/format/hex_field.h"
#include "vor/format/test_archive.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

class FileHeaderTest : public ::testing::Test {
 protected:
  // Quirk options set by one test (H, T) live in the global run_config, so they must be cleared
  // before the next test starts.
  void SetUp() override { reset_run_for_test(); }
};

// A path of `length` bytes made of 9-character directory names.
std::string path_of_length(std::size_t length) {
  // The path grows nine bytes at a time and is then cut. For example, length 10 gives
  // "dir45678/d", and length 9 gives "dir45678x".
  std::string path;
  while (path.size() < length) path += "dir45678/";
  // Cutting to `length` can leave a slash at the end; the next step changes it so the path never
  // ends in '/'.
  path.resize(length);
  if (path.back() == '/') path.back() = 'x';
  return path;
}

// The mode 0100644 is a regular file with rw-r--r--, and every other field keeps its default.
FileRecord regular_file(const std::string& path, unsigned long size) {
  FileRecord record;
  record.path = path;
  record.status.mode = 0100644;
  record.status.size = size;
  return record;
}

TEST_F(FileHeaderTest, ShortFormsOfLongNames) {
  struct Case {
    const char* what;
    std::string name;
    std::string short_form;
  };
  // The cases show the rule. A name of up to 127 bytes is kept. A longer name keeps what follows
  // the first slash in its last 121 bytes, after "vortmp/". If that window has no slash, the name
  // keeps its last 127 bytes. For the 1023-byte path, the window starts at 902, inside a directory
  // name; the next slash is at 908, so the tail is substr(909), and 7 + 114 = 121 bytes.
  const Case cases[] = {
      {"127 bytes stay whole", std::string(127, 'a'), std::string(127, 'a')},
      {"slash exactly at the first of the last 121", std::string(7, 'a') + "/" + std::string(120, 'b'),
       "vortmp/" + std::string(120, 'b')},
      {"next slash further on", std::string(60, 'd') + "/" + std::string(67, 'f'),
       "vortmp/" + std::string(67, 'f')},
      {"no slash in the tail", std::string(10, 'a') + "/" + std::string(200, 'b'),
       std::string(127, 'b')},
      {"1023 bytes, the tail starting inside a directory name", path_of_length(1023),
       "vortmp/" + path_of_length(1023).substr(909)},
  };
  for (const Case& c : cases) {
    std::string result = short_form(c.name);
    EXPECT_EQ(result, c.short_form) << c.what;
    // Whatever the case, the short form has to fit the 128-byte slot with room to spare.
    EXPECT_LE(result.size(), 127u) << c.what;
  }
}

TEST_F(FileHeaderTest, NamesUpTo127BytesStayInTheSlotLongerOnesGoToTheExtensionArea) {
  struct Case {
    std::size_t length;
    bool long_name;
  };
  // A 127-byte name stays in the slot and leaves the extension area free. A 128-byte name moves
  // there, together with its terminating NUL.
  for (const Case& c : {Case{127, false}, Case{128, true}, Case{1023, true}}) {
    FileRecord record = regular_file(path_of_length(c.length), 0);
    ASSERT_EQ(form_names(record), NamesResult::kStored);
    EXPECT_EQ(bool(record.flags & kFlagLongName), c.long_name) << c.length;
    // For example, with 128 bytes, 1024 - 128 - 1 leaves 895 bytes free. With 1023 bytes, nothing
    // is left.
    EXPECT_EQ(record.room_left, c.long_name ? 1024 - c.length - 1 : 1024u) << c.length;
    BlockBytes block{};
    compose_file_header(block.data(), record, 1);
    FileRecord decoded;
    decode_file_header(block.data(), decoded);
    EXPECT_EQ(decoded.path, record.path) << c.length;
    EXPECT_EQ(decoded.short_name, record.short_name) << c.length;
    if (c.long_name) {
      // Every path_of_length name has a slash in its last 121 bytes, so each long one here takes
      // the prefix.
      EXPECT_EQ(record.short_name.compare(0, 7, "vortmp/"), 0) << c.length;
    }
  }
}

TEST_F(FileHeaderTest, LongLinkNamesAreStoredWhenBothNamesFit) {
  struct Case {
    const char* what;
    std::size_t name_length;
    std::size_t link_length;
    unsigned mode;
    NamesResult result;
  };
  // Only names that go to the extension area count against its 1024 bytes, each with a NUL. So 600
  // + 1 + 422 + 1 fills it exactly, and one more byte of link fails. A name of 127 bytes or less
  // takes no room there, so a 1023-byte link still fits next to a 20-byte name. Overflow drops a
  // symbolic link but breaks a hard link.
  const Case cases[] = {
      {"short name, long symlink target", 100, 300, 0120777, NamesResult::kStored},
      {"both long, exactly 1024 with NULs", 600, 422, 0120777, NamesResult::kStored},
      {"symlink one byte too long", 600, 423, 0120777, NamesResult::kSymlinkDropped},
      {"hard link one byte too long", 600, 423, 0100644, NamesResult::kLinkBroken},
      {"short name, link as long as a path can be", 20, 1023, 0100644, NamesResult::kStored},
  };
  for (const Case& c : cases) {
    // Each case captures its own diagnostics, so each one starts from fresh run state.
    reset_run_for_test();
    DiagnosticCapture diagnostics;
    FileRecord record = regular_file(path_of_length(c.name_length), 10);
    record.status.mode = c.mode;
    record.link_name = path_of_length(c.link_length);
    // The link is copied first because form_names clears record.link_name when it breaks a hard
    // link.
    std::string link = record.link_name;
    EXPECT_EQ(form_names(record), c.result) << c.what;
    if (c.result == NamesResult::kStored) {
      EXPECT_TRUE(record.flags & kFlagLongLinkName) << c.what;
      EXPECT_TRUE(diagnostics.lines().empty()) << c.what;
      BlockBytes block{};
      compose_file_header(block.data(), record, 1);
      FileRecord decoded;
      decode_file_header(block.data(), decoded);
      EXPECT_EQ(decoded.link_name, link) << c.what;
      EXPECT_EQ(decoded.path, record.path) << c.what;
      continue;
    }
    // Both failure results give the same W136 warning, which names the path and the original link.
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{"vor: [W136] \"" + record.path + "\": warning - link to \"" +
                                       link + "\" broken, saved as duplicate"})
        << c.what;
    if (c.result == NamesResult::kLinkBroken) {
      EXPECT_TRUE(record.link_name.empty());
      EXPECT_FALSE(record.flags & kFlagLongLinkName);
    }
  }
}

TEST_F(FileHeaderTest, SmallFilesFitInTheRoomLeftAfterTheNames) {
  struct Case {
    const char* what;
    std::size_t name_length;
    unsigned long size;
    std::size_t room;
    bool fits;
    long data_blocks;
  };
  // The room is 1024 bytes, less any name stored in the extension area plus its NUL. For a
  // 200-byte name, 1024 - 201 = 823. A file fits in the header when its size is at most the room.
  // Otherwise it needs one data block per 1792 bytes, rounded up.
  const Case cases[] = {
      {"1792 bytes take one data block", 10, 1792, 1024, false, 1},
      {"1024 bytes fit in the header", 10, 1024, 1024, true, 0},
      {"1025 bytes do not", 10, 1025, 1024, false, 1},
      {"200-byte name leaves 823", 200, 823, 823, true, 0},
      {"200-byte name, 824 bytes", 200, 824, 823, false, 1},
      {"1793 bytes take two blocks", 10, 1793, 1024, false, 2},
      {"empty file", 10, 0, 1024, true, 0},
  };
  for (const Case& c : cases) {
    FileRecord record = regular_file(path_of_length(c.name_length), c.size);
    // The room depends on the names, so form_names has to run before the fit is judged.
    form_names(record);
    settle_stored_size(record);
    EXPECT_EQ(record.room_left, c.room) << c.what;
    EXPECT_EQ(small_file_fits(record), c.fits) << c.what;
    std::string data(c.size, 'q');
    // Data is placed only when it fits, and that is why data_blocks_of then reports zero blocks.
    if (c.fits) store_small_file_data(record, data.data(), data.size());
    EXPECT_EQ(data_blocks_of(record), c.data_blocks) << c.what;
    BlockBytes block{};
    compose_file_header(block.data(), record, 3);
    FileRecord decoded;
    decode_file_header(block.data(), decoded);
    EXPECT_EQ(data_blocks_of(decoded), c.data_blocks) << c.what;
    if (c.fits) {
      std::size_t length = 0;
      // small_file_data finds the bytes inside the composed block from the decoded record, and
      // returns their length through the pointer.
      const char* start = small_file_data(block.data(), decoded, &length);
      EXPECT_EQ(std::string(start, length), data) << c.what;
    }
  }
}

TEST_F(FileHeaderTest, QuirkHKeepsSmallFilesInDataBlocks) {
  // With quirk H on, even a 10-byte file that would fit goes into a data block.
  run_config.options.quirk['H'] = true;
  FileRecord record = regular_file("tiny", 10);
  form_names(record);
  settle_stored_size(record);
  EXPECT_FALSE(small_file_fits(record));
  EXPECT_EQ(data_blocks_of(record), 1);
}

TEST_F(FileHeaderTest, EveryFieldRoundTrips) {
  struct Case {
    const char* what;
    unsigned mode;
    unsigned long flags;
    const char* link;
  };
  const Case cases[] = {
      {"regular file", 0100644, kFlagShowNote | kFlagCatalog, ""},
      {"compressed file", 0100600, kFlagCompressed | kFlagCompressionRequested, ""},
      {"raw device", 0060660, kFlagRawDevice, ""},
      {"character device", 0020620, 0, ""},
      {"directory", 0040755, 0, ""},
      {"symbolic link", 0120777, 0, "target/of/link"},
      {"hard link", 0100444, 0, "earlier/path"},
      {"fifo with every mode bit", 0017777, 0, ""},
  };
  for (const Case& c : cases) {
    FileRecord record = regular_file("some/path/file.c", 123456);
    FileStatus& s = record.status;
    s.mode = c.mode;
    s.inode = 0xfedcba98;
    s.device = 0x803;
    s.rdev = makedev(8, 17);
    s.nlink = 3;
    s.uid = 1001;
    s.gid = 0xfffe;
    s.atime = 0x61000001;
    s.mtime = 0x61000002;
    s.ctime = 0x61000003;
    // These two values together set bits 0x61.
    s.fs_marks = 0x41 | 0x21;
    record.link_name = c.link;
    // The checksum and sequence error flags are set only on the record. The test checks below that
    // the written flags word leaves them out.
    record.flags = c.flags | kFlagChecksumError | kFlagSequenceError;
    record.compressed_size = 4000;
    record.compression_bits = 16;
    record.raw_start = 512;
    record.raw_chunk = 65536;
    record.file_number = 42;
    form_names(record);
    // The explicit size 99999 shows up after decoding only for the raw-device case; the regular
    // file decodes its status size.
    settle_stored_size(record, 99999);
    BlockBytes block{};
    compose_file_header(block.data(), record, 77);
    // Reading straight from the flags field proves that only the caller's flags were written.
    EXPECT_EQ(fromhex(block.data() + kFlagsField.offset, 8), c.flags) << "reader flags are not written";
    FileRecord d;
    decode_file_header(block.data(), d);
    EXPECT_EQ(d.status.mode, c.mode) << c.what;
    EXPECT_EQ(d.status.inode, s.inode) << c.what;
    EXPECT_EQ(d.status.device, s.device) << c.what;
    EXPECT_EQ(d.status.rdev, s.rdev) << c.what;
    EXPECT_EQ(d.status.nlink, s.nlink) << c.what;
    EXPECT_EQ(d.status.uid, s.uid) << c.what;
    EXPECT_EQ(d.status.gid, s.gid) << c.what;
    EXPECT_EQ(d.status.atime, s.atime) << c.what;
    EXPECT_EQ(d.status.mtime, s.mtime) << c.what;
    EXPECT_EQ(d.status.ctime, s.ctime) << c.what;
    EXPECT_EQ(d.status.fs_marks, s.fs_marks) << c.what;
    EXPECT_EQ(d.flags, c.flags) << c.what;
    EXPECT_EQ(d.path, "some/path/file.c") << c.what;
    EXPECT_EQ(d.link_name, c.link) << c.what;
    EXPECT_EQ(d.stored_size, record.stored_size) << c.what;
    EXPECT_FALSE(d.size_out_of_range) << c.what;
    EXPECT_EQ(fromhex(block.data() + kFileNumberField.offset, 8), 42u) << c.what;
    EXPECT_EQ(fromhex(block.data() + kAddressField.offset, 8), 77u) << c.what;
    // A size within range leaves both overflow fields holding a NUL first byte.
    EXPECT_EQ(block[kSizeOverflowField.offset], '\0') << c.what;
    EXPECT_EQ(block[kUncompressedOverflowField.offset], '\0') << c.what;
    if (c.flags & kFlagCompressed) {
      EXPECT_EQ(d.compressed_size, 4000u);
      EXPECT_EQ(d.status.size, 123456u);
      EXPECT_EQ(d.compression_bits, 16u);
    } else if (c.flags & kFlagRawDevice) {
      EXPECT_EQ(d.stored_size, 99999u);
      EXPECT_EQ(d.raw_start, 512u);
      EXPECT_EQ(d.raw_chunk, 65536u);
    } else {
      // Only regular files store their size as data; directories, devices, fifos and links store
      // 0.
      EXPECT_EQ(d.stored_size, S_ISREG(c.mode) ? 123456u : 0u) << c.what;
      EXPECT_EQ(d.compression_bits, 0u) << c.what;
      EXPECT_EQ(d.raw_chunk, 0u) << c.what;
    }
  }
}

TEST_F(FileHeaderTest, DeviceNumbersAreWrittenAsMajorAndMinorBytes) {
  FileRecord record = regular_file("dev/sda1", 0);
  record.status.mode = 0060660;
  record.status.rdev = makedev(8, 1);
  form_names(record);
  BlockBytes block{};
  compose_file_header(block.data(), record, 1);
  // The device number 8,1 is written as major byte 08 and minor byte 01 in one hex field, so the
  // field holds 0x801.
  EXPECT_EQ(std::string(block.data() + kRdevField.offset, 8), "     801");
}

TEST_F(FileHeaderTest, TestModeWritesTheModificationTimeAsAccessTime) {
  run_config.options.quirk['T'] = true;
  FileRecord record = regular_file("f", 0);
  record.status.atime = 111;
  record.status.mtime = 222;
  form_names(record);
  BlockBytes block{};
  compose_file_header(block.data(), record, 1);
  // With quirk T on, the mtime 222 (0xde) is written in place of the atime 111. The artime and id
  // suffix fields read zero.
  EXPECT_EQ(std::string(block.data() + kAtimeField.offset, 8), "      de");
  EXPECT_EQ(std::string(block.data() + kArtimeField.offset, 8), "       0");
  EXPECT_EQ(std::string(block.data() + kIdSuffixField.offset, 4), "   0");
}

TEST_F(FileHeaderTest, SizesBeyondRangeAreCappedAndMarked) {
  struct Case {
    const char* what;
    unsigned long flags;
    unsigned long stored;
    unsigned long uncompressed;
    // The field given a non-zero first byte: for a plain file the size overflow field counts, and
    // for a compressed one the uncompressed overflow field counts.
    const BlockField* overflow_set;  // overflow field given a non-zero first byte
    bool out_of_range;
    unsigned long size;
  };
  const Case cases[] = {
      {"largest size in range", 0, 0x7fffffff, 0, nullptr, false, 0x7fffffff},
      {"2^31", 0, 0x80000000, 0, nullptr, true, 2147483647},
      {"overflow byte set", 0, 10, 0, &kSizeOverflowField, true, 2147483647},
      {"other overflow byte ignored", 0, 10, 0, &kUncompressedOverflowField, false, 10},
      {"compressed, overflow byte set", kFlagCompressed, 10, 20, &kUncompressedOverflowField,
       true, 2147483647},
      {"compressed, plain overflow ignored", kFlagCompressed, 10, 20, &kSizeOverflowField, false,
       20},
      {"compressed, large plain size", kFlagCompressed, 10, 0xffffffff, nullptr, true,
       2147483647},
  };
  for (const Case& c : cases) {
    FileRecord record = regular_file("big", 0);
    form_names(record);
    BlockBytes block{};
    compose_file_header(block.data(), record, 1);
    // The fields are overwritten after composing, so that decoding sees values compose_file_header
    // would not write itself.
    write_hex(block.data(), kFlagsField, static_cast<long>(c.flags));
    write_hex(block.data(), kStoredSizeField, static_cast<long>(c.stored));
    write_hex(block.data(), kUncompressedSizeField, static_cast<long>(c.uncompressed));
    // A lone '1' followed by NULs is not a hex number as tohex writes it.
    if (c.overflow_set != nullptr) block[c.overflow_set->offset] = '1';
    FileRecord d;
    decode_file_header(block.data(), d);
    EXPECT_EQ(d.size_out_of_range, c.out_of_range) << c.what;
    EXPECT_EQ(d.status.size, c.size) << c.what;
  }
}

// Unlike the lone '1' of the earlier test, an overflow field written by compose holds a proper hex
// number. Decoding takes it as the high 32 bits, so the size is not marked out of range.
TEST_F(FileHeaderTest, SizesOf2GiBAndMoreTravelWithTheirHighBitsInTheOverflowField) {
  const struct {
    unsigned long size;
    const char* overflow;  // what the overflow field holds
  } cases[] = {
      {0x7fffffffUL, ""},  // in range: the field stays zero
      {0x80000000UL, "       0"},
      {0xffffffffUL, "       0"},
      {0x100000005UL, "       1"},
      {0x48c27395000UL, "     48c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    FileRecord record = regular_file("big", c.size);
    form_names(record);
    settle_stored_size(record);
    BlockBytes block{};
    compose_file_header(block.data(), record, 1);
    // The stored size field keeps only the low 32 bits. For example, 0x100000005 writes 5 there
    // and 1 in the overflow field.
    EXPECT_EQ(fromhex(block.data() + kStoredSizeField.offset, 8), c.size & 0xffffffffUL);
    // strnlen stops at the first NUL, so an unwritten overflow field compares as "".
    EXPECT_EQ(std::string(block.data() + kSizeOverflowField.offset, strnlen(block.data() + kSizeOverflowField.offset, 8)),
              c.overflow);
    FileRecord d;
    decode_file_header(block.data(), d);
    EXPECT_FALSE(d.size_out_of_range);
    EXPECT_EQ(static_cast<unsigned long>(d.status.size), c.size);
    EXPECT_EQ(d.stored_size, c.size);
    // The block count is the size divided by 1792, rounded up.
    EXPECT_EQ(data_blocks_of(d), static_cast<long>((c.size + 1791) / 1792));
  }
}

TEST_F(FileHeaderTest, CompressedNamesLoseATrailingDotZ) {
  struct Case {
    unsigned long flags;
    const char* path;
    const char* link;
    const char* read_path;
    const char* read_link;
  };
  // On reading, either compressed flag removes a trailing ".Z" from the path and the link. A name
  // that is only ".Z" becomes empty, and with no flag the names are kept.
  const Case cases[] = {
      {kFlagCompressed, "a/b.Z", "c.Z", "a/b", "c"},
      {kFlagCompressedAlternate, "a/b.Z", "", "a/b", ""},
      {kFlagCompressed, "a/b", "", "a/b", ""},
      {0, "a/b.Z", "c.Z", "a/b.Z", "c.Z"},
      {kFlagCompressed, ".Z", "", "", ""},
  };
  for (const Case& c : cases) {
    FileRecord record = regular_file(c.path, 0);
    record.link_name = c.link;
    form_names(record);
    BlockBytes block{};
    compose_file_header(block.data(), record, 1);
    // The flag is written only after composing, so the record itself was never compressed.
    write_hex(block.data(), kFlagsField, static_cast<long>(c.flags));
    FileRecord d;
    decode_file_header(block.data(), d);
    EXPECT_EQ(d.path, c.read_path) << c.path;
    EXPECT_EQ(d.link_name, c.read_link) << c.path;
  }
}

TEST_F(FileHeaderTest, NoteIsReadAndWrittenEmpty) {
  FileRecord record = regular_file("n", 0);
  record.note = "ignored when writing";
  form_names(record);
  BlockBytes block{};
  compose_file_header(block.data(), record, 1);
  // compose_file_header leaves the note field zeroed even though the record has a note.
  EXPECT_TRUE(is_all_zero(block.data() + kNoteField.offset, kNoteField.size));
  write_text(block.data(), kNoteField, "a note");
  FileRecord d;
  decode_file_header(block.data(), d);
  EXPECT_EQ(d.note, "a note");
}

TEST_F(FileHeaderTest, DataAndEndBlocks) {
  FileRecord record = regular_file("data/file", 5000);
  form_names(record);
  record.file_number = 7;
  record.block_sequence = 2;
  BlockBytes block{};
  std::string data(1000, 'z');
  // The block is written at address 12 and holds 1000 of the file's bytes.
  compose_data_block(block.data(), record, 12, data.data(), data.size());
  EXPECT_TRUE(has_magic(block.data(), kDataBlockMagic));
  EXPECT_EQ(read_text(block.data(), kNameField), "data/file");
  EXPECT_EQ(read_hex(block.data(), kSequenceField), 2u);
  EXPECT_EQ(read_hex(block.data(), kFileNumberField), 7u);
  EXPECT_EQ(std::string(block.data() + kDataField.offset, 1000), data);
  // Past the data, the block is zero up to kDataBytesPerBlock.
  EXPECT_TRUE(is_all_zero(block.data() + kDataField.offset + 1000, kDataBytesPerBlock - 1000));
  compose_end_block(block.data(), 99);
  EXPECT_TRUE(eoablk(block.data()));
  EXPECT_EQ(read_text(block.data(), kNameField), "");
  EXPECT_EQ(read_hex(block.data(), kAddressField), 99u);
  EXPECT_EQ(read_hex(block.data(), kSequenceField), 0u);
  EXPECT_EQ(read_hex(block.data(), kFileNumberField), 0u);
}

TEST_F(FileHeaderTest, NameTooLongForTheArchiveIsRefused) {
  DiagnosticCapture diagnostics;
  // A 1024-byte name cannot fit the extension area with its NUL, so form_names refuses it with
  // E014.
  FileRecord record = regular_file(std::string(1024, 'a'), 0);
  EXPECT_EQ(form_names(record), NamesResult::kNameTooLong);
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_NE(diagnostics.lines()[0].find("[E014] pathname \""), std::string::npos);
}

}  // namespace
}  // namespace vor
