/*
 * Checks the block layer against hand-worked sums and cases: stamping and checksum acceptance,
 * both byte sums against a byte-at-a-time reference, the magic and file-header tests, null-block
 * diagnostics, text slots and byte rearrangement. Each test starts from a reset run, and most
 * build a real file header through file_header, which sets the run's archive time before composing
 * and stamping.
 */
#include "vor/format/block_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vor/format/file_header.h"
#include "vor/format/test_archive.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

class BlockFormatTest : public ::testing::Test {
 protected:
  // Resets run state so an option set by one test, such as no_checksums, is not what the next one
  // starts from.
  void SetUp() override { reset_run_for_test(); }

  // The artime goes into run state before composing, so the block carries that time; the header is
  // stamped for volume 0, so its checksum holds.
  BlockBytes file_header(time_t artime = 0x5f000000) {
    run_state().archive_time = artime;
    FileRecord record;
    record.path = "dir/file";
    record.status.mode = 0100644;
    form_names(record);
    BlockBytes block{};
    compose_file_header(block.data(), record, 1);
    stamp_block(block.data(), 0);
    return block;
  }
};

// Returns the whole slot, padding and NULs included, so volume 2 compares as "   2".
std::string field_text(const BlockBytes& block, BlockField field) {
  return std::string(block.data() + field.offset, field.size);
}

TEST_F(BlockFormatTest, StampWritesVolumeThenAChecksumTheReaderAccepts) {
  BlockBytes block = file_header();
  // Restamping with another volume must refresh the checksum as well.
  stamp_block(block.data(), 2);
  EXPECT_EQ(field_text(block, kVolumeField), "   2");
  EXPECT_TRUE(chksum_ok(block.data()));
  BlockBytes damaged = block;
  // One flipped bit changes the signed and the unsigned sum alike, so neither matches.
  damaged[700] ^= 0x10;
  EXPECT_FALSE(chksum_ok(damaged.data()));
}

TEST_F(BlockFormatTest, ChecksumIsTheSignedSumWithTheFieldTakenAsZero) {
  BlockBytes block{};
  block[0] = 'a';
  block[2047] = static_cast<char>(0xff);
  // 'a' is 97, 0xff counts -1 signed, and the field counts as seven spaces (32) and '0' (48): 97 -
  // 1 + 224 + 48 = 368.
  long expected = 'a' - 1 + 7 * ' ' + '0';
  EXPECT_EQ(block_checksum(block.data()), expected);
  std::memcpy(block.data() + kChecksumField.offset, "zzzzzzzz", 8);
  EXPECT_EQ(block_checksum(block.data()), expected) << "stored value does not count";
  // Unsigned, 0xff counts 255 instead of -1, so 256 more.
  EXPECT_EQ(block_unsigned_sum(block.data()), expected + 256);
}

TEST_F(BlockFormatTest, HighBytesAcceptedWithEitherTheSignedOrTheUnsignedSum) {
  BlockBytes block = file_header();
  // Bytes 0x80 to 0xa7 each count 256 less signed than unsigned, so the sums differ by 40 * 256 =
  // 10240.
  for (int i = 0; i < 40; ++i) block[kDataField.offset + 100 + i] = static_cast<char>(0x80 + i);
  long signed_sum = block_checksum(block.data());
  long unsigned_sum = block_unsigned_sum(block.data());
  ASSERT_NE(signed_sum, unsigned_sum);
  const long stored_values[] = {signed_sum, unsigned_sum};
  for (long stored : stored_values) {
    write_hex(block.data(), kChecksumField, stored);
    EXPECT_TRUE(chksum_ok(block.data())) << stored;
  }
  // A value one off from the signed sum is refused.
  write_hex(block.data(), kChecksumField, signed_sum + 1);
  EXPECT_FALSE(chksum_ok(block.data()));
}

// The byte sums, added one byte at a time the slow way.
long reference_sum(const BlockBytes& block, bool as_signed) {
  long sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    // The checksum field's bytes are replaced by the zero literal, as the real sums do.
    char byte = kChecksumField.offset <= i && i < kChecksumField.end()
                    ? "       0"[i - kChecksumField.offset]
                    : block[i];
    sum += as_signed ? static_cast<signed char>(byte) : static_cast<unsigned char>(byte);
  }
  return sum;
}

TEST_F(BlockFormatTest, SumsMatchByteByByteAdditionOnAnyContent) {
  // A fixed seed gives the same random blocks on every run.
  std::mt19937 random(20261212);
  std::vector<BlockBytes> blocks(3);
  // All 0x80, all 0xff and all 0x7f are the extremes of the signed and unsigned readings.
  blocks[0].fill(static_cast<char>(0x80));
  blocks[1].fill(static_cast<char>(0xff));
  blocks[2].fill(0x7f);
  for (int i = 0; i < 50; ++i) {
    BlockBytes block;
    for (char& byte : block) byte = static_cast<char>(random());
    blocks.push_back(block);
  }
  for (const BlockBytes& block : blocks) {
    EXPECT_EQ(block_checksum(block.data()), reference_sum(block, true));
    EXPECT_EQ(block_unsigned_sum(block.data()), reference_sum(block, false));
  }
}

TEST_F(BlockFormatTest, NegativeSumIsWrittenAsTwosComplement) {
  BlockBytes block{};
  // 100 bytes of 0xf0 count -16 each: -1600 plus 272 for the field gives -1328, written as
  // fffffad0.
  for (int i = 300; i < 400; ++i) block[i] = static_cast<char>(0xf0);
  stamp_block(block.data(), 0);
  ASSERT_LT(block_checksum(block.data()), 0);
  EXPECT_EQ(block[kChecksumField.offset], 'f');
  EXPECT_TRUE(chksum_ok(block.data()));
}

TEST_F(BlockFormatTest, WithoutChecksumsZeroIsWrittenAndEveryBlockAccepted) {
  // Set before the header is built, so stamp_block writes 0.
  run_config.options.no_checksums = true;
  BlockBytes block = file_header();
  EXPECT_EQ(field_text(block, kChecksumField), "       0");
  // Damage after stamping is still accepted, as nothing is checked.
  block[900] = 'x';
  EXPECT_TRUE(chksum_ok(block.data()));
}

TEST_F(BlockFormatTest, MagicTestsKnowTheFourKinds) {
  struct Case {
    const char* magic;
    bool ok;
    bool end;
  };
  // Near misses are one digit off, four NULs and a shifted string; only "7890" is also an end
  // block.
  const Case cases[] = {{"1234", true, false}, {"2345", true, false}, {"3456", true, false},
                        {"7890", true, true},  {"1235", false, false}, {"\0\0\0\0", false, false},
                        {" 123", false, false}};
  for (const Case& c : cases) {
    BlockBytes block{};
    std::memcpy(block.data() + kMagicField.offset, c.magic, 4);
    EXPECT_EQ(magic_ok(block.data()), c.ok) << c.magic;
    EXPECT_EQ(eoablk(block.data()), c.end) << c.magic;
  }
}

TEST_F(BlockFormatTest, NoBlockIsAnInternalErrorNamingTheRoutine) {
  DiagnosticCapture diagnostics;
  EXPECT_FALSE(chksum_ok(nullptr));
  EXPECT_FALSE(magic_ok(nullptr));
  // With no block eoablk answers true while the other two answer false, and each names itself in
  // the message.
  EXPECT_TRUE(eoablk(nullptr));
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{"vor: [E034] internal bug in routine \"chksum_ok\"",
                                      "vor: [E034] internal bug in routine \"magic_ok\"",
                                      "vor: [E034] internal bug in routine \"eoablk\""}));
}

TEST_F(BlockFormatTest, ArtimeMatchesTheArchiveTimeOrAnUnknownOne) {
  BlockBytes block = file_header(0x5f000000);
  EXPECT_TRUE(artime_matches(block.data(), 0x5f000000));
  EXPECT_TRUE(artime_matches(block.data(), 0));
  EXPECT_FALSE(artime_matches(block.data(), 0x5f000001));
}

TEST_F(BlockFormatTest, FileHeaderTestDecidesWhereAFileStarts) {
  BlockBytes good = file_header(0x5f000000);
  BlockBytes bad_checksum = good;
  // Byte 656 starts the zero spare area, so setting it breaks the checksum without touching a
  // field.
  bad_checksum[kFileSpareField.offset] = 1;
  // Another archive time still passes, since file_header_test does not read artime.
  BlockBytes other_archive = file_header(0x60000000);
  BlockBytes other_archive_bad_checksum = other_archive;
  other_archive_bad_checksum[kFileSpareField.offset] = 1;
  BlockBytes data_block = good;
  std::memcpy(data_block.data() + kMagicField.offset, kDataBlockMagic, 4);
  // Restamped, so only the magic differs from a good header.
  stamp_block(data_block.data(), 0);
  BlockBytes zero{};
  BlockBytes nearly_zero{};
  // One set byte at the very end is enough to make a block not all zero.
  nearly_zero[2047] = 1;
  struct Case {
    const char* what;
    const BlockBytes& block;
    int expected;
  };
  const Case cases[] = {
      {"good header", good, 1},
      {"good header of another archive", other_archive, 1},
      {"bad checksum", bad_checksum, -1},
      {"bad checksum, another archive", other_archive_bad_checksum, -1},
      {"data block", data_block, -1},
      {"all zero", zero, 0},
      {"one byte set", nearly_zero, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(file_header_test(c.block.data()), c.expected) << c.what;
}

TEST_F(BlockFormatTest, AllZeroSeesAnySetByte) {
  char buffer[4096] = {};
  EXPECT_TRUE(is_all_zero(buffer, sizeof buffer));
  EXPECT_TRUE(is_all_zero(buffer, 0));
  for (std::size_t at : {std::size_t{0}, std::size_t{1791}, sizeof buffer - 1}) {
    buffer[at] = 1;
    EXPECT_FALSE(is_all_zero(buffer, sizeof buffer)) << at;
    buffer[at] = 0;
  }
}

TEST_F(BlockFormatTest, TextFieldsKeepTheirTerminatorAndReadBounded) {
  BlockBytes block{};
  write_text(block.data(), kNoteField, std::string(60, 'n'));
  // 60 bytes into the 52-byte note keep 51 plus the NUL.
  EXPECT_EQ(read_text(block.data(), kNoteField), std::string(51, 'n'));
  EXPECT_EQ(block[kNoteField.end() - 1], '\0');
  std::memset(block.data() + kNameField.offset, 'a', kNameField.size);
  // A full slot with no NUL reads to its end.
  EXPECT_EQ(read_text(block.data(), kNameField), std::string(128, 'a'));
}

TEST_F(BlockFormatTest, RearrangementsMoveTheBytesOfEveryWord) {
  struct Case {
    ByteOrder order;
    const char* result;
  };
  const Case cases[] = {{ByteOrder::kNative, "abcdefgh"},
                        {ByteOrder::kPairsSwapped, "badcfehg"},
                        {ByteOrder::kWordsReversed, "dcbahgfe"},
                        {ByteOrder::kHalvesSwapped, "cdabghef"}};
  for (const Case& c : cases) {
    char data[] = "abcdefgh";
    rearrange_bytes(c.order, data, 8);
    EXPECT_STREQ(data, c.result);
    // Applying the same order twice restores the original.
    rearrange_bytes(c.order, data, 8);
    EXPECT_STREQ(data, "abcdefgh") << "each rearrangement undoes itself";
  }
}

}  // namespace
}  // namespace vor
