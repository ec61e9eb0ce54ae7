/*
 * Tests for ArchiveScan that build sample archives with ArchiveBuilder, damage or rearrange their
 * bytes, and feed them through a MemorySource (often via scan_bytes with a RecordingStep). Each
 * test then checks the handed-over paths, contents and flags, the run counters, and the exact
 * diagnostic lines captured. The run state, config and stats are shared globals, so every case
 * first calls reset_run_for_test() and usually clears the learned archive time and id.
 * MissingHeaderTest drives the operator dialogue for a headerless archive through reply and query
 * files in a temporary directory.
 */
#include "vor/format/archive_scan.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vor/format/archive_header.h"
#include "vor/format/file_header.h"
#include "vor/format/hex_field.h"
#include "vor/format/test_archive.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

// The bytes are deterministic for a given seed, so expected contents can be rebuilt on every call;
// different seeds keep files from sharing contents, and a block swapped between files would then
// be detected.
std::string pattern_data(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::minstd_rand random(seed);
  for (char& c : data) c = static_cast<char>(random() & 0xff);
  return data;
}

// One entry of each kind, by POSIX mode: a directory, regular files with short, multi-block,
// long-path and empty data, a symbolic link (0120777) whose target is in link_name, and an entry
// with link_name and no data. Fresh vectors are returned on each call so tests can compare against
// an untouched copy.
std::vector<TestFile> sample_files() {
  return {
      {"top", 0040755, "", "", 0},
      {"top/small.txt", 0100644, "tiny contents\n", "", 0},
      {"top/big.bin", 0100600, pattern_data(5000, 1), "", 0},
      {"top/exact", 0100644, pattern_data(1792, 2), "", 0},
      {"top/" + std::string(300, 'L') + "/deep.dat", 0100644, pattern_data(900, 3), "", 0},
      {"top/link", 0120777, "", "small.txt", 0},
      {"top/hard", 0100644, "", "top/small.txt", 0},
      {"top/empty", 0100644, "", "", 0},
  };
}

class ArchiveScanTest : public ::testing::Test {
 protected:
  // run_state(), run_config and run_stats persist across tests, so each test starts from the reset
  // values.
  void SetUp() override { reset_run_for_test(); }

  // The archive as the sample files make it, learned values forgotten.
  std::string sample_archive() {
    // The learned archive time and id are cleared after building, so the scan under test must take
    // them from the header rather than find them already set by the build.
    std::string bytes = ArchiveBuilder::with_files(sample_files()).bytes();
    forget_learned_values();
    return bytes;
  }
  void forget_learned_values() {
    run_state().archive_time = 0;
    run_state().archive_id.clear();
  }
  std::vector<std::string> paths(const RecordingStep& step) {
    std::vector<std::string> result;
    for (const FileRecord& record : step.files) result.push_back(record.path);
    return result;
  }
  std::vector<std::string> sample_paths() {
    std::vector<std::string> result;
    for (const TestFile& file : sample_files()) result.push_back(file.path);
    return result;
  }
  // ASSERT_EQ on the size comes first so the indexed loop stays in range. Data is compared only
  // for entries without a link name, since links carry no data. The last check requires that no
  // reader-only flag (checksum or sequence error) was set on any file.
  void expect_sample_contents(const RecordingStep& step) {
    std::vector<TestFile> files = sample_files();
    ASSERT_EQ(step.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(step.files[i].path, files[i].path);
      EXPECT_EQ(step.files[i].link_name, files[i].link_name) << files[i].path;
      if (files[i].link_name.empty()) {
        EXPECT_EQ(step.contents[i], files[i].data) << files[i].path;
      }
      EXPECT_EQ(step.files[i].flags & kReaderOnlyFlags, 0u) << files[i].path;
    }
  }
};

// The source hands bytes over in chunks of these sizes, so blocks arrive split at many offsets
// (one byte at a time, just over or under a block, several blocks at once). The records and
// contents must be the same whatever the chunking, and no diagnostic may appear.
TEST_F(ArchiveScanTest, ReadsBackEveryKindOfFileWhateverChunksTheSourceDelivers) {
  std::string bytes = sample_archive();
  const std::vector<std::vector<std::size_t>> chunkings = {
      {}, {1}, {7, 2048, 3}, {2049}, {1000, 1048}, {4096 * 3}, {2047, 1}};
  for (const auto& chunks : chunkings) {
    reset_run_for_test();
    forget_learned_values();
    DiagnosticCapture diagnostics;
    RecordingStep step = scan_bytes(bytes, chunks);
    expect_sample_contents(step);
    EXPECT_TRUE(diagnostics.lines().empty()) << diagnostics.lines().front();
  }
}

// The header is built with media size 777 and buffer size 10240; each case then changes the
// current values to 20480 and 50. The header's buffer size is requested (10240) unless -b was
// given or the archive is standard input ("-"), where 0 means nothing was asked. The header's
// media size replaces 50 unless -s was given. Archive time and id are taken in every case.
TEST_F(ArchiveScanTest, ArchiveHeaderGivesTimeMediaSizeBufferSizeAndId) {
  run_state().media_size = 777;
  run_state().buffer_size = 10240;
  std::string bytes = sample_archive();
  struct Case {
    const char* what;
    bool buffer_given;
    bool media_given;
    const char* archive;
    unsigned buffer_asked;
    unsigned long media_size;
  };
  const Case cases[] = {
      {"nothing given", false, false, "/dev/tape", 10240, 777},
      {"-b given", true, false, "/dev/tape", 0, 777},
      {"-s given", false, true, "/dev/tape", 10240, 50},
      {"standard input", false, false, "-", 0, 777},
  };
  for (const Case& c : cases) {
    reset_run_for_test();
    run_state().buffer_size = 20480;
    run_state().media_size = 50;
    run_config.options.buffer_size_given = c.buffer_given;
    run_config.options.media_size_given = c.media_given;
    run_state().archive = c.archive;
    MemorySource source(bytes);
    ArchiveScan scan(source);
    EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kArchiveHeader) << c.what;
    EXPECT_EQ(source.buffer_size_asked, c.buffer_asked) << c.what;
    EXPECT_EQ(run_state().media_size, c.media_size) << c.what;
    EXPECT_EQ(run_state().archive_time, 0x5f000000) << c.what;
    EXPECT_EQ(run_state().archive_id, "5f0000002345") << c.what;
  }
}

// The block-count field is zeroed and the byte size set to 5 blocks plus 1 byte: the expected 6
// shows that any remainder rounds up a whole block. stamp_block() recomputes the checksum so the
// edited header still passes.
TEST_F(ArchiveScanTest, MediaSizeInBytesIsRoundedUpToBlocks) {
  ArchiveBuilder builder = ArchiveBuilder::with_files({});
  char* header = builder.blocks()[0].data();
  write_hex(header, kMsizeBlocksField, 0);
  write_hex(header, kMsizeField, 2048 * 5 + 1);
  stamp_block(header, 0);
  MemorySource source(builder.bytes());
  ArchiveScan scan(source);
  scan.read_archive_header();
  EXPECT_EQ(run_state().media_size, 6u);
  EXPECT_TRUE(run_state().media_size_known);
}

struct HeaderBufferCase {
  unsigned long bufsize;
  bool damaged;
  unsigned buffer_asked;  // 0: the buffer size is not changed
};

// Accepted sizes are whole blocks up to 64 MiB: 2048, 10240 and 67108864 are asked for. 20480
// equals the buffer size already in use, and 0 gives none, so nothing is asked for either. 3000
// (not whole blocks), 1024 (under one block), 64 MiB plus one block and the two huge values make
// the header damaged: W039, kUnusable, and its media size of 500 is not taken. In every case the
// scan still hands over all sample files.
TEST_F(ArchiveScanTest, BufferSizeOfTheHeaderIsWholeBlocksUpTo64MiBOrTheHeaderIsDamaged) {
  const HeaderBufferCase cases[] = {
      {2048, false, 2048},         {10240, false, 10240},  {67108864, false, 67108864},
      {20480, false, 0},           {0, false, 0},          {3000, true, 0},
      {1024, true, 0},             {67110912, true, 0},    {0xfffff800UL, true, 0},
      {0xffffffffUL, true, 0},
  };
  for (const HeaderBufferCase& c : cases) {
    reset_run_for_test();
    ArchiveBuilder builder = ArchiveBuilder::with_files(sample_files());
    char* header = builder.blocks()[0].data();
    write_hex(header, kBufsizeField, static_cast<long>(c.bufsize));
    write_hex(header, kMsizeBlocksField, 500);
    stamp_block(header, 0);
    forget_learned_values();
    run_state().buffer_size = 20480;
    run_state().media_size = 0;
    run_state().archive = "/dev/tape";
    MemorySource source(builder.bytes());
    ArchiveScan scan(source);
    DiagnosticCapture diagnostics;
    EXPECT_EQ(scan.read_archive_header(), c.damaged ? HeaderOutcome::kUnusable : HeaderOutcome::kArchiveHeader)
        << c.bufsize;
    EXPECT_EQ(source.buffer_size_asked, c.buffer_asked) << c.bufsize;
    // Nothing of a damaged header is taken.
    EXPECT_EQ(run_state().media_size, c.damaged ? 0u : 500u) << c.bufsize;
    std::vector<std::string> expected;
    if (c.damaged) expected.push_back("vor: [W039] warning - info block checksum error");
    EXPECT_EQ(diagnostics.lines(), expected) << c.bufsize;
    RecordingStep step;
    scan.scan(step);
    EXPECT_EQ(paths(step), sample_paths()) << c.bufsize;
  }
}

// Three all-zero blocks precede the header; the source counts them, and no warning is given.
TEST_F(ArchiveScanTest, ZeroBlocksBeforeTheHeaderAreSkippedAndCounted) {
  std::string bytes = std::string(3 * kBlockSize, '\0') + sample_archive();
  MemorySource source(bytes);
  ArchiveScan scan(source);
  DiagnosticCapture diagnostics;
  EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kArchiveHeader);
  EXPECT_EQ(source.zero_blocks, 3);
  RecordingStep step;
  scan.scan(step);
  EXPECT_EQ(paths(step), sample_paths());
  EXPECT_TRUE(diagnostics.lines().empty());
}

// The whole archive is rearranged into each non-native byte order. The scan must detect that order
// from the header, read identical records and contents, and stay silent.
TEST_F(ArchiveScanTest, ArchivesOfTheOtherByteOrdersAreRead) {
  for (ByteOrder order :
       {ByteOrder::kPairsSwapped, ByteOrder::kWordsReversed, ByteOrder::kHalvesSwapped}) {
    reset_run_for_test();
    std::string bytes = sample_archive();
    rearrange_bytes(order, bytes.data(), bytes.size());
    DiagnosticCapture diagnostics;
    RecordingStep step = scan_bytes(bytes, {1000});
    EXPECT_EQ(reading_byte_order(), order);
    expect_sample_contents(step);
    EXPECT_TRUE(diagnostics.lines().empty());
  }
}

// No reset between the three scans, so the run's byte-order state carries over. The damaged header
// (last byte flipped) uses up the one detection attempt. The swapped archive that follows is then
// read as native, and its header fails with W039.
TEST_F(ArchiveScanTest, ByteOrderIsTriedOncePerRun) {
  std::string bytes = sample_archive();
  std::string swapped = bytes;
  rearrange_bytes(ByteOrder::kPairsSwapped, swapped.data(), swapped.size());
  scan_bytes(bytes);
  std::string damaged = bytes;
  damaged[kBlockSize - 1] ^= 1;
  {
    DiagnosticCapture diagnostics;
    scan_bytes(damaged);  // a failing header: the detection is used up here
    EXPECT_TRUE(byte_order_tried());
  }
  DiagnosticCapture diagnostics;
  scan_bytes(swapped);
  EXPECT_EQ(reading_byte_order(), ByteOrder::kNative);
  EXPECT_EQ(diagnostics.lines().front(), "vor: [W039] warning - info block checksum error");
}

// Changing the label breaks the header's checksum. The W069 hint about -F follows W039, and the
// files are still read from the first block on.
TEST_F(ArchiveScanTest, DamagedHeaderIsReportedAndTheFilesAreStillRead) {
  std::string bytes = sample_archive();
  bytes[kArchiveLabelField.offset] = 'X';
  DiagnosticCapture diagnostics;
  RecordingStep step = scan_bytes(bytes);
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{
                "vor: [W039] warning - info block checksum error",
                "vor: [W069] warning - may have to use -F option to read archive"}));
  EXPECT_EQ(paths(step), sample_paths());
}

// The block is zero except for a checksum field and three bytes chosen so that block_checksum()
// yields 0, as the ASSERT confirms. With a zero sum only W039 is printed, without the -F hint.
// Quirk V keeps the missing-header dialogue from starting.
TEST_F(ArchiveScanTest, DamagedHeaderWhoseSumIsZeroGetsNoHintAboutMinusF) {
  std::string bytes(kBlockSize, '\0');
  std::memcpy(&bytes[kChecksumField.offset], "       1", 8);  // the sum below is 0, not 1
  bytes[1000] = bytes[1001] = static_cast<char>(-128);
  bytes[1002] = static_cast<char>(-16);
  ASSERT_EQ(block_checksum(bytes.data()), 0);
  run_config.options.quirk['V'] = true;
  DiagnosticCapture diagnostics;
  MemorySource source(bytes);
  ArchiveScan scan(source);
  EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kUnusable);
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"vor: [W039] warning - info block checksum error"});
}

// With checksums off, neither the damaged label nor a flipped byte in a later block is reported,
// and every file is still handed over.
TEST_F(ArchiveScanTest, ChecksumsOffReadsADamagedArchiveSilently) {
  std::string bytes = sample_archive();
  bytes[kArchiveLabelField.offset] = 'X';
  bytes[3 * kBlockSize + 1500] ^= 0x55;
  run_config.options.no_checksums = true;
  DiagnosticCapture diagnostics;
  RecordingStep step = scan_bytes(bytes);
  EXPECT_EQ(paths(step), sample_paths());
  EXPECT_TRUE(diagnostics.lines().empty());
}

// Index of the first block of the sample archive holding `path`'s header.
std::size_t header_index(const std::string& bytes, const std::string& path) {
  // Blocks are matched by file-header magic and by name in its short form, so long paths are found
  // too. When nothing matches, 0 is returned, which is the archive header's index.
  for (std::size_t i = 0; i * kBlockSize < bytes.size(); ++i) {
    const char* block = bytes.data() + i * kBlockSize;
    if (has_magic(block, kFileHeaderMagic) && read_text(block, kNameField) == short_form(path))
      return i;
  }
  return 0;
}

// Block big+1 is big.bin's first data block, so big+2 is its second. One flipped byte gives one
// checksum error for the file and the run, reported as W033 once the file is finished, with only
// kFlagChecksumError set. files[2] is big.bin in sample order.
TEST_F(ArchiveScanTest, DamagedDataBlockIsReportedAtTheEndOfItsFile) {
  std::string bytes = sample_archive();
  std::size_t big = header_index(bytes, "top/big.bin");
  bytes[(big + 2) * kBlockSize + 600] ^= 0x20;
  DiagnosticCapture diagnostics;
  RecordingStep step = scan_bytes(bytes);
  EXPECT_EQ(paths(step), sample_paths());
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"vor: [W033] \"top/big.bin\": warning - 1 block checksum errors"});
  EXPECT_EQ(step.files[2].flags & kReaderOnlyFlags, kFlagChecksumError);
  EXPECT_EQ(step.files[2].checksum_errors, 1);
  EXPECT_EQ(run_stats.checksum_errors, 1);
}

// The two swapped data blocks each keep a good checksum but arrive out of order, so only the
// sequence check fails: W010 once for the file, with kFlagSequenceError. The learned values are
// cleared after the second bytes() call, the one whose result is scanned.
TEST_F(ArchiveScanTest, BlockOutOfSequenceIsReportedAtTheEndOfItsFile) {
  ArchiveBuilder builder = ArchiveBuilder::with_files(sample_files());
  std::string bytes = builder.bytes();
  std::size_t big = header_index(bytes, "top/big.bin");
  std::swap(builder.blocks()[big + 1], builder.blocks()[big + 2]);
  DiagnosticCapture diagnostics;
  forget_learned_values();
  RecordingStep step = scan_bytes(builder.bytes());
  EXPECT_EQ(paths(step), sample_paths());
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"vor: [W010] \"top/big.bin\": warning - block sequence error"});
  EXPECT_EQ(step.files[2].flags & kReaderOnlyFlags, kFlagSequenceError);
}

// The restamped data block passes its checksum but carries another archive time. That is counted
// as a sequence error, which shows that the archive time is part of the expected sequence.
TEST_F(ArchiveScanTest, BlockOfAnotherArchiveIsASequenceError) {
  ArchiveBuilder builder = ArchiveBuilder::with_files(sample_files());
  std::size_t big = header_index(builder.bytes(), "top/big.bin");
  char* data = builder.blocks()[big + 1].data();
  write_hex(data, kArtimeField, 0x5f000001);
  stamp_block(data, 0);
  forget_learned_values();
  DiagnosticCapture diagnostics;
  RecordingStep step = scan_bytes(builder.bytes());
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"vor: [W010] \"top/big.bin\": warning - block sequence error"});
}

// Flipping one bit of the mode field breaks the header's checksum, so big.bin is never handed
// over. W011 is given when synchronisation is lost and its data blocks are passed over until
// top/exact's header. W033 still names big.bin, and the run counts one checksum error.
TEST_F(ArchiveScanTest, DamagedFileHeaderLosesSynchronisationUntilTheNextHeader) {
  std::string bytes = sample_archive();
  std::size_t big = header_index(bytes, "top/big.bin");
  bytes[big * kBlockSize + kModeField.offset] ^= 0x01;
  DiagnosticCapture diagnostics;
  RecordingStep step = scan_bytes(bytes);
  std::vector<std::string> expected = sample_paths();
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(paths(step), expected);
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{
                "vor: [W011] warning - file synchronization error; attempting recovery ...",
                "vor: [W033] \"top/big.bin\": warning - 1 block checksum errors"}));
  EXPECT_EQ(run_stats.checksum_errors, 1);
}

// A block failing its checksum is neither the end of the archive nor a file
// header, whatever its magic and archive time read: it is counted, reported
// under the name it carries, and the scan goes on with the next good header.
TEST_F(ArchiveScanTest, DamagedBlockIsNeverTheEndNorAHeader) {
  const std::string sync = "vor: [W011] warning - file synchronization error; attempting recovery ...";
  struct Case {
    const char* what;
    std::string damaged_file;  // "" for the end block
    std::size_t block_of_file;   // 0 for its header, n for its n-th data block
    BlockField field;
    const char* new_text;
    bool big_lost;
    std::vector<std::string> messages;
  };
  // The magic text "7890" tries to make a block read as an end block. The archive-time case makes
  // a header look like it belongs to another archive. The last case damages the volume field of
  // the end block itself, which leads to W011, W033 under an empty name and then W062, since the
  // archive ends without a good end block.
  const std::vector<Case> cases = {
      {"header reading as the end block", "top/big.bin", 0, kMagicField, "7890", true,
       {sync, "vor: [W033] \"top/big.bin\": warning - 1 block checksum errors"}},
      {"header naming another archive", "top/big.bin", 0, kArtimeField, "6f000000", true,
       {sync, "vor: [W033] \"top/big.bin\": warning - 1 block checksum errors"}},
      {"data block reading as the end block", "top/big.bin", 2, kMagicField, "7890", false,
       {"vor: [W033] \"top/big.bin\": warning - 1 block checksum errors"}},
      {"end block at the end", "", 0, kVolumeField, "   7", false,
       {sync, "vor: [W033] \"\": warning - 1 block checksum errors",
        "vor: [W062] warning - premature end of volume 1"}},
  };
  const std::string bytes = sample_archive();
  for (const Case& c : cases) {
    reset_run_for_test();
    forget_learned_values();
    std::string damaged = bytes;
    // The last block of the built archive is its end-of-archive block.
    std::size_t index = c.damaged_file.empty() ? bytes.size() / kBlockSize - 1
                                               : header_index(bytes, c.damaged_file) + c.block_of_file;
    std::memcpy(&damaged[index * kBlockSize + c.field.offset], c.new_text, c.field.size);
    DiagnosticCapture diagnostics;
    RecordingStep step = scan_bytes(damaged);
    std::vector<std::string> expected = sample_paths();
    if (c.big_lost) expected.erase(expected.begin() + 2);
    EXPECT_EQ(paths(step), expected) << c.what;
    EXPECT_EQ(diagnostics.lines(), c.messages) << c.what;
    EXPECT_EQ(run_stats.checksum_errors, 1) << c.what;
  }
}

// Each nameless entry is inserted third. expect_sample_contents() still passes, so the nameless
// entry and its data blocks are dropped without disturbing the next file. The only warning is one
// W011.
TEST_F(ArchiveScanTest, AHeaderNamingNoFileIsDamagedAndItsDataIsPassedOver) {
  // The name may be empty in the header, or become empty once a compressed
  // file's ".Z" is taken off.
  struct Case {
    const char* what;
    TestFile nameless;
  } cases[] = {
      {"empty name with data blocks", {"", 0100644, pattern_data(5000, 4), "", 0}},
      {"empty directory name", {"", 0040755, "", "", 0}},
      {"name that is only the suffix", {".Z", 0100644, pattern_data(40, 5), "", kFlagCompressed, 0x5e000000, 0, 0, 0, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_run_for_test();
    std::vector<TestFile> files = sample_files();
    files.insert(files.begin() + 2, c.nameless);
    std::string bytes = ArchiveBuilder::with_files(files).bytes();
    forget_learned_values();
    DiagnosticCapture diagnostics;
    RecordingStep step = scan_bytes(bytes);
    expect_sample_contents(step);
    EXPECT_EQ(diagnostics.lines(),
              std::vector<std::string>{
                  "vor: [W011] warning - file synchronization error; attempting recovery ..."});
    EXPECT_EQ(run_stats.warning_count, 1);
  }
}

// An all-zero block inserted before top/exact's header is not taken as the end of the archive: it
// costs one W011, and every file is still read.
TEST_F(ArchiveScanTest, ZeroBlockInTheMiddleLosesSynchronisation) {
  std::string bytes = sample_archive();
  std::size_t exact = header_index(bytes, "top/exact");
  bytes.insert(exact * kBlockSize, std::string(kBlockSize, '\0'));
  DiagnosticCapture diagnostics;
  RecordingStep step = scan_bytes(bytes);
  EXPECT_EQ(paths(step), sample_paths());
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{
                "vor: [W011] warning - file synchronization error; attempting recovery ..."});
}

// With quirk V, a volume that starts inside big.bin's data gives neither W011 nor W047. Damage
// found after a file has been handled still gives W011 once.
TEST_F(ArchiveScanTest, WithQuirkVNoSynchronisationWarningBeforeTheFirstFileIsHandled) {
  ArchiveBuilder builder = ArchiveBuilder::with_files(sample_files());
  std::string bytes = builder.bytes();
  std::size_t big = header_index(bytes, "top/big.bin");
  // A later volume: it starts in the middle of a file.
  std::string later_volume = bytes.substr((big + 1) * kBlockSize);
  std::string damaged = bytes;
  damaged[big * kBlockSize + kModeField.offset] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"later volume", later_volume, 0},
      {"damage after the first file", damaged, 1},
  };
  for (const Case& c : cases) {
    reset_run_for_test();
    forget_learned_values();
    run_config.options.quirk['V'] = true;
    DiagnosticCapture diagnostics;
    MemorySource source(c.bytes);
    ArchiveScan scan(source);
    scan.read_archive_header();
    RecordingStep step;
    scan.scan(step);
    EXPECT_EQ(message_count(11), static_cast<int>(c.warnings)) << c.what;
    EXPECT_EQ(message_count(47), 0) << c.what;
    EXPECT_FALSE(step.files.empty()) << c.what;
  }
}

// Two whole archives back to back: only the first archive's files are handed over, because its end
// block stops the scan.
TEST_F(ArchiveScanTest, EndOfArchiveBlockStopsTheScanEvenWhenBlocksFollow) {
  std::string bytes = sample_archive() + sample_archive();
  DiagnosticCapture diagnostics;
  MemorySource source(bytes);
  ArchiveScan scan(source);
  scan.read_archive_header();
  RecordingStep step;
  scan.scan(step);
  EXPECT_EQ(paths(step), sample_paths());
  EXPECT_TRUE(scan.reached_end_block());
  EXPECT_TRUE(diagnostics.lines().empty());
}

// Selection counts every record it sees and returns verdict_for_third for the third one only,
// handling all the others.
struct VerdictStep : RecordingStep {
  StepVerdict verdict_for_third = StepVerdict::kHandle;
  int seen = 0;
  StepVerdict select(FileRecord&) override {
    return ++seen == 3 ? verdict_for_third : StepVerdict::kHandle;
  }
};

// kSkip passes over the third file: 7 of 8 are handled, and top/exact moves up to index 2.
// kHandleAndStop handles the third and ends the scan. kEndScan ends it before the third is
// handled, so 2 are handled and 3 seen. Chunks of 333 bytes split the blocks at odd offsets.
TEST_F(ArchiveScanTest, StepVerdictsSkipStopOrEndTheScan) {
  struct Case {
    StepVerdict verdict;
    std::size_t handled;
    int selected;
  };
  const Case cases[] = {{StepVerdict::kSkip, 7, 8},
                        {StepVerdict::kHandleAndStop, 3, 3},
                        {StepVerdict::kEndScan, 2, 3}};
  std::string bytes = sample_archive();
  for (const Case& c : cases) {
    reset_run_for_test();
    MemorySource source(bytes, {333});
    ArchiveScan scan(source);
    scan.read_archive_header();
    VerdictStep step;
    step.verdict_for_third = c.verdict;
    scan.scan(step);
    EXPECT_EQ(step.files.size(), c.handled);
    EXPECT_EQ(step.seen, c.selected);
    if (c.verdict == StepVerdict::kSkip) {
      EXPECT_EQ(step.files[2].path, "top/exact");
    }
  }
}

// Skipping a file's data without reading it lands on the next header.
struct ListingStep : FileStep {
  std::vector<std::string> names;
  void handle(FileRecord& record, ArchiveScan&) override { names.push_back(record.path); }
};

// Five-byte chunks make that pass-over cross many source deliveries while the scan looks for the
// next header.
TEST_F(ArchiveScanTest, DataNotReadByTheOperationIsPassedOver) {
  MemorySource source(sample_archive(), {5});
  ArchiveScan scan(source);
  scan.read_archive_header();
  ListingStep step;
  DiagnosticCapture diagnostics;
  scan.scan(step);
  EXPECT_EQ(step.names, sample_paths());
  EXPECT_TRUE(diagnostics.lines().empty());
}

// The archive is cut at every length from 0 up to one byte short of complete. Each cut must give
// exactly one W062, and the handled files must form a prefix of the full list in order.
TEST_F(ArchiveScanTest, TruncatedArchiveEndsWithAMessageAtEveryLength) {
  const std::vector<TestFile> files = {{"small", 0100644, "tiny\n", "", 0},
                                       {"big", 0100644, pattern_data(2500, 4), "", 0},
                                       {"link", 0120777, "", "small", 0}};
  std::string bytes = ArchiveBuilder::with_files(files).bytes();
  std::vector<std::string> all = {"small", "big", "link"};
  DiagnosticCapture diagnostics;
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    reset_run_for_test();
    RecordingStep step = scan_bytes(bytes.substr(0, length), {1500});
    ASSERT_EQ(message_count(62), 1) << length;
    ASSERT_LE(step.files.size(), all.size());
    for (std::size_t i = 0; i < step.files.size(); ++i) EXPECT_EQ(step.files[i].path, all[i]);
  }
  std::vector<std::string> lines = diagnostics.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "vor: [W062] warning - premature end of volume 1");
}

// Each round damages max(1, blocks/100) blocks, never block 0, so the archive header stays good.
// Each damaged block gets four XORs with values from 1 to 255, so every flip changes its byte. The
// handled count may shift by at most two files for each damaged block, and some diagnostic must
// always appear.
TEST_F(ArchiveScanTest, MutatedBlocksAreReportedAndTheScanGoesOn) {
  std::vector<TestFile> files;
  for (int i = 0; i < 40; ++i)
    files.push_back({"dir/file" + std::to_string(i), 0100644, pattern_data(i * 400, i), "", 0});
  std::string bytes = sample_archive();
  reset_run_for_test();
  bytes = ArchiveBuilder::with_files(files).bytes();
  std::size_t blocks = bytes.size() / kBlockSize;
  std::mt19937 random(20261212);
  for (int round = 0; round < 300; ++round) {
    reset_run_for_test();
    forget_learned_values();
    std::string mutated = bytes;
    std::size_t damaged_blocks = std::max<std::size_t>(1, blocks / 100);
    for (std::size_t i = 0; i < damaged_blocks; ++i) {
      std::size_t block = 1 + random() % (blocks - 1);
      for (int flips = 0; flips < 4; ++flips)
        mutated[block * kBlockSize + random() % kBlockSize] ^= static_cast<char>(1 + random() % 255);
    }
    DiagnosticCapture diagnostics;
    RecordingStep step = scan_bytes(mutated, {4096});
    EXPECT_GE(step.files.size(), files.size() - 2 * damaged_blocks) << round;
    EXPECT_LE(step.files.size(), files.size() + 2 * damaged_blocks) << round;
    EXPECT_FALSE(diagnostics.lines().empty()) << "damage went unreported in round " << round;
  }
}

// Reply and prompt files for the missing-header dialogue.
class MissingHeaderTest : public ArchiveScanTest {
 protected:
  void SetUp() override {
    ArchiveScanTest::SetUp();
    char dir_template[] = "/tmp/vorreply.XXXXXX";
    // mkdtemp() fills the XXXXXX of the template in place and creates a unique directory; TearDown
    // removes it along with the reply and query files.
    dir_ = mkdtemp(dir_template);
    full_ = sample_archive();
    std::size_t small = header_index(full_, "top/small.txt");
    headless_ = full_.substr(small * kBlockSize);
  }
  void TearDown() override {
    close_interaction_devices();
    std::string command = "rm -rf " + dir_;
    (void)std::system(command.c_str());
  }
  // Interaction is turned on and pointed at a reply file holding the given answers and an empty
  // query file. close_interaction_devices() makes the next dialogue open these new files.
  void answer(const std::string& replies) {
    run_state().no_interaction = false;
    run_config.options.replies_path = dir_ + "/replies";
    run_config.options.queries_path = dir_ + "/queries";
    std::ofstream(run_config.options.replies_path) << replies;
    std::ofstream(run_config.options.queries_path).flush();
    close_interaction_devices();
  }
  // The query file collects every prompt written, so the number of prompts and bells can be
  // counted.
  std::string prompts() {
    std::ifstream in(dir_ + "/queries");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir_, full_, headless_;
};

constexpr char kMissingHeaderWarning[] =
    "vor: [W047] warning - missing archive header block; starting at volume 1";
constexpr char kChoicePrompt[] = "vor: [Q120] (Q)uit  (C)ontinue  (R)eload  (S)hell [default: Q] >> ";

// "c" accepts the headerless archive: kOtherBlock after one prompt and W047, and the scan starts
// with the first block, top/small.txt.
TEST_F(MissingHeaderTest, ContinueScansFromTheFirstBlock) {
  answer("c\n");
  DiagnosticCapture diagnostics;
  MemorySource source(headless_);
  ArchiveScan scan(source);
  EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kOtherBlock);
  RecordingStep step;
  scan.scan(step);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{kMissingHeaderWarning});
  EXPECT_EQ(prompts(), kChoicePrompt);
  ASSERT_FALSE(step.files.empty());
  EXPECT_EQ(step.files[0].path, "top/small.txt");
}

// "s" does not end the dialogue; it asks again, and "R" reloads. The source then yields the full
// archive, whose header is read as kArchiveHeader.
TEST_F(MissingHeaderTest, ReloadReadsTheHeaderAgainAndShellAsksAgain) {
  answer("s\nR\n");
  DiagnosticCapture diagnostics;
  MemorySource source(headless_);
  source.after_reload = full_;
  ArchiveScan scan(source);
  EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kArchiveHeader);
  EXPECT_EQ(source.reloads, 1);
  EXPECT_EQ(prompts(), std::string(kChoicePrompt) + kChoicePrompt);
  RecordingStep step;
  scan.scan(step);
  EXPECT_EQ(step.files.size(), sample_files().size());
}

// Each invalid answer is followed by a bell and the prompt again; the uppercase "C" is accepted
// like "c".
TEST_F(MissingHeaderTest, InvalidAnswersRingTheBellUntilAValidOne) {
  answer("x\nzz\nC\n");
  MemorySource source(headless_);
  ArchiveScan scan(source);
  EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kOtherBlock);
  EXPECT_EQ(prompts(), std::string(kChoicePrompt) + "\a" + kChoicePrompt + "\a" + kChoicePrompt);
}

TEST_F(MissingHeaderTest, QuitEndsTheRunNamingBadMagic) {
  answer("q\n");
  MemorySource source(headless_);
  ArchiveScan scan(source);
  EXPECT_EXIT(scan.read_archive_header(), ::testing::ExitedWithCode(2),
              "\\[E201\\] user entered Q => QUIT in routine \\[bad_magic\\]");
}

// An empty line takes the default, Q, and ends the run like an explicit "q".
TEST_F(MissingHeaderTest, EmptyAnswerIsTheDefaultQuit) {
  answer("\n");
  MemorySource source(headless_);
  ArchiveScan scan(source);
  EXPECT_EXIT(scan.read_archive_header(), ::testing::ExitedWithCode(2), "\\[bad_magic\\]");
}

// Eleven invalid answers exceed the attempt limit, and the run ends with E196 rather than asking
// again.
TEST_F(MissingHeaderTest, ElevenWrongAnswersEndTheRun) {
  std::string replies;
  for (int i = 0; i < 11; ++i) replies += "x\n";
  answer(replies);
  MemorySource source(headless_);
  ArchiveScan scan(source);
  EXPECT_EXIT(scan.read_archive_header(), ::testing::ExitedWithCode(2),
              "\\[E196\\] error - attempt limit exceeded ... VOR terminated");
}

// answer() is not called, so no_interaction keeps the value reset_run_for_test() gives it, and the
// run ends with E070.
TEST_F(MissingHeaderTest, NoInteractionEndsTheRun) {
  MemorySource source(headless_);
  ArchiveScan scan(source);
  EXPECT_EXIT(scan.read_archive_header(), ::testing::ExitedWithCode(2),
              "\\[E070\\] interaction needed, aborted by -B option");
}

// Variant 0 sets info level 1, the header-information pass; variant 1 sets quirk V. Neither asks
// or warns: the outcome is kOtherBlock, and first_block() holds the file header.
TEST_F(MissingHeaderTest, HeaderInformationAndQuirkVGoOnWithoutAsking) {
  for (int variant = 0; variant < 2; ++variant) {
    reset_run_for_test();
    if (variant == 0) run_config.options.info_level = 1;
    else run_config.options.quirk['V'] = true;
    DiagnosticCapture diagnostics;
    MemorySource source(headless_);
    ArchiveScan scan(source);
    EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kOtherBlock);
    EXPECT_TRUE(has_magic(scan.first_block(), kFileHeaderMagic));
    EXPECT_TRUE(diagnostics.lines().empty());
  }
}

// A source with no bytes at all yields kEmpty and reports W062 for volume 1.
TEST_F(ArchiveScanTest, EmptySourceIsAPrematureEnd) {
  DiagnosticCapture diagnostics;
  MemorySource source("");
  ArchiveScan scan(source);
  EXPECT_EQ(scan.read_archive_header(), HeaderOutcome::kEmpty);
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"vor: [W062] warning - premature end of volume 1"});
}

}  // namespace
}  // namespace vor
