// The compression operations as creation, extraction and difference mode use
// them: real files in a temporary folder, a fake block layer that records the
// blocks written and serves the blocks read, messages captured from the
// diagnostic and listing streams.
#include "vor/compress/lzw_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vor/base/base_state.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/compress/lzw_modes.h"
#include "vor/compress/lzw_test_support.h"

namespace vor {
namespace {

using Block = std::array<unsigned char, kLzwBlockSize>;

// --- The fake block layer ----------------------------------------------------

struct WrittenBlock {
  // The block as the operation left it; its data area starts at `kLzwBlockDataOffset`.
  Block bytes{};
  // `finish_block` sets it. A block still at 0 was taken but never finished, which the
  // changed-file test checks against.
  unsigned kind = 0;  // 0 while not finished
};
// `SetUp` seeds one entry standing for the header block the caller already holds. Because
// `finish_block` marks `back()`, the header's kind lands in `written[0]` only if it is finished
// before the first data block is taken.
std::vector<WrittenBlock> written;  // written[0] is the file header block
// Served in order; once all are used the reader gets `nullptr`, which is how a served stream ends.
std::vector<Block> to_read;         // data blocks served to the reader
// Counts the blocks served, so a test can prove that no data block was read.
std::size_t next_to_read = 0;
// What `header_block` returns; a test places names and stream bytes in it from offset 1024.
Block header{};

void finish_block(unsigned kind) { written.back().kind = kind; }
unsigned char* take_next_block() {
  written.emplace_back();
  // Fresh blocks are filled with 0xEE, so the padding check on the last data block sees only bytes
  // the operation actually wrote.
  written.back().bytes.fill(0xEE);
  return written.back().bytes.data();
}
const unsigned char* header_block() { return header.data(); }
const unsigned char* read_next_data_block() {
  return next_to_read < to_read.size() ? to_read[next_to_read++].data() : nullptr;
}

using lzw_test::read_file;
using lzw_test::write_file;

class LzwOperationsTest : public ::testing::Test {
 protected:
  // The block layer, run configuration, parameters and statistics are process-wide, so each test
  // resets them before its first operation.
  void SetUp() override {
    char dir_template[] = "/tmp/vorlzwops.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    reset_base_state();
    run_config.options.invocation_name = "vor";
    run_state().compression = kCompressionLzw;
    run_config.options.compression_mode = kCompressArchive;
    // `ZBUFSIZE` of 3584 is the in-memory limit the measuring tests work around: a stream of
    // exactly 3584 bytes stays in memory, a larger one must be made again while writing.
    global_params.ZBUFSIZE = 3584;
    // Diagnostics and listing go to files in `dir_`, which `diagnostics()` and `listing()` read
    // back.
    capture_ = std::make_unique<OutputCapture>(dir_);
    // The block routines are installed before any operation runs, as the header of the operations
    // requires.
    lzw_set_block_layer({finish_block, take_next_block, header_block, read_next_data_block});
    written.assign(1, WrittenBlock{});
    to_read.clear();
    next_to_read = 0;
    header.fill(0);
  }
  void TearDown() override {
    // Undoes a replaced write call and the mode a test selected, so the next test starts from the
    // real calls.
    system_calls = real_system_calls();
    lzw_setmode(0);
    capture_.reset();
    for (int fd : open_fds_) close(fd);
    reset_reporting_state();
    std::string command = "rm -rf " + dir_;
    (void)std::system(command.c_str());
  }

  std::string diagnostics() { return read_all(dir_ + "/stderr"); }
  std::string listing() {
    // The listing may still be buffered; it is flushed before the file is read.
    flush_listing();
    return read_all(dir_ + "/stdout");
  }

  // Records the descriptor so `TearDown` closes it; the tests never close their files themselves.
  int keep(int fd) {
    open_fds_.push_back(fd);
    return fd;
  }

  // A file on disk with `content`, open for reading, ready to be archived.
  LzwFile source_file(const std::string& content, const std::string& name = "src") {
    std::string path = dir_ + "/" + name;
    write_file(path, content);
    LzwFile file;
    file.name = path;
    // `file_size` is taken from the content; one test lowers it afterwards to make the same stream
    // one byte longer than the size.
    file.fd = keep(open(path.c_str(), O_RDONLY));
    file.file_size = static_cast<long>(content.size());
    return file;
  }

  // Creation of one file: prepare, then archive when needed.  Returns the
  // stored stream (from memory or from the data blocks).
  std::string create(LzwFile& file) {
    EXPECT_TRUE(lzw_prepare(file));
    // A stream kept in memory is returned directly; otherwise `lzw_prepare` must have asked for a
    // second pass, and `lzw_archive` must read exactly the file's size.
    if (file.compressed_data != nullptr)
      return std::string(reinterpret_cast<const char*>(file.compressed_data), static_cast<std::size_t>(file.compressed_size));
    EXPECT_TRUE(file.compress_while_writing);
    long read = lzw_archive(file);
    EXPECT_EQ(read, file.file_size);
    return blocks_data(file.compressed_size);
  }

  // The data of the finished data blocks, cut to `size` bytes.
  std::string blocks_data(long size) {
    std::string data;
    // `written[0]` is skipped; the full data areas are joined and cut to `size`, because the last
    // block is padded.
    for (std::size_t i = 1; i < written.size(); ++i)
      data.append(reinterpret_cast<const char*>(written[i].bytes.data()) + kLzwBlockDataOffset, kLzwBlockDataSize);
    return data.substr(0, static_cast<std::size_t>(size));
  }

  // Serves `stream` as data blocks.
  void serve_blocks(const std::string& stream) {
    to_read.clear();
    next_to_read = 0;
    // Each block holds up to `kLzwBlockDataSize` stream bytes at the data offset, with zeros after
    // them; an empty stream serves no blocks at all.
    for (std::size_t at = 0; at < stream.size(); at += kLzwBlockDataSize) {
      Block block{};
      std::size_t count = std::min<std::size_t>(kLzwBlockDataSize, stream.size() - at);
      std::memcpy(block.data() + kLzwBlockDataOffset, stream.data() + at, count);
      to_read.push_back(block);
    }
  }

  // The archived entry of a compressed file whose stream is served in blocks.
  LzwFile archived_entry(const std::string& stream, long size, unsigned attributes = 0) {
    serve_blocks(stream);
    LzwFile file;
    file.name = "restored";
    // `file_size` is the caller's, so it may differ from what the stream decodes to; the limit
    // tests rely on that.
    file.flags = kFlagCompressed;
    file.attributes = attributes;
    file.file_size = size;
    file.compressed_size = static_cast<long>(stream.size());
    return file;
  }

  // Extraction of `entry` into a new file; returns what the file holds.
  std::string restore(LzwFile& entry, long* written_count = nullptr) {
    std::string path = dir_ + "/restored";
    // All restores use one path; `O_TRUNC` empties it so each result holds only that restore.
    entry.fd = keep(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    long count = lzw_restore(entry);
    if (written_count) *written_count = count;
    return read_file(path);
  }

  std::string dir_;
  std::unique_ptr<OutputCapture> capture_;
  std::vector<int> open_fds_;
};

// Text first, then random bytes; the random tail is what drives the compressed size up.
std::string mixed_content(std::size_t text, std::size_t random, std::uint32_t seed) {
  return lzw_test::sample_text(text, seed) + lzw_test::random_bytes(random, seed);
}

// --- Measuring ---------------------------------------------------------------

TEST_F(LzwOperationsTest, SmallFileIsCompressedInMemory) {
  // 6000 bytes of sample text compress well under the 3584-byte buffer, so the stream stays in
  // memory and is compared with 16-bit reference compression.
  std::string content = lzw_test::sample_text(6000, 1);
  LzwFile file = source_file(content);
  std::string stream = create(file);
  EXPECT_TRUE(file.flags & kFlagCompressed);
  EXPECT_FALSE(file.compress_while_writing);
  EXPECT_TRUE(stream == lzw_test::compress_in_memory(content, 16).bytes);
  EXPECT_EQ(run_stats.max_compressed_size, file.compressed_size);
  EXPECT_EQ(run_stats.compression_overflows, 0);
}

// Text whose 16-bit stream is exactly `size` bytes long.
std::string content_with_stream_size(long size) {
  // Tries prefixes from `2 * size` bytes upwards for each seed until the stream is exactly `size`
  // bytes long. A seed is dropped once its stream overshoots; an empty result means no seed hit.
  for (std::uint32_t seed = 1; seed < 50; ++seed) {
    std::string bytes = lzw_test::sample_text(static_cast<std::size_t>(size) * 5, seed);
    for (std::size_t n = static_cast<std::size_t>(size) * 2; n < bytes.size(); ++n) {
      long got = static_cast<long>(lzw_test::compress_in_memory(std::string_view(bytes).substr(0, n), 16).bytes.size());
      if (got == size) return bytes.substr(0, n);
      if (got > size) break;
    }
  }
  return {};
}

TEST_F(LzwOperationsTest, StreamFillingTheBufferExactlyStaysInMemory) {
  // 3584 equals `ZBUFSIZE`, the boundary where a buffer filled to the last byte still counts as in
  // memory.
  std::string content = content_with_stream_size(3584);
  ASSERT_FALSE(content.empty());
  LzwFile file = source_file(content);
  ASSERT_TRUE(lzw_prepare(file));
  EXPECT_EQ(file.compressed_size, 3584);
  EXPECT_NE(file.compressed_data, nullptr);
  EXPECT_EQ(run_stats.compression_overflows, 0);
}

TEST_F(LzwOperationsTest, StreamLargerThanTheBufferIsMadeAgainWhileWriting) {
  // 30000 text bytes plus 500 random ones overflow the 3584-byte buffer. The overflow is counted,
  // and the file is back at offset 0 for the second pass.
  std::string content = mixed_content(30000, 500, 2);
  LzwFile file = source_file(content);
  ASSERT_TRUE(lzw_prepare(file));
  EXPECT_GT(file.compressed_size, 3584);
  EXPECT_EQ(file.compressed_data, nullptr);
  EXPECT_TRUE(file.compress_while_writing);
  EXPECT_TRUE(file.flags & kFlagCompressed);
  EXPECT_EQ(run_stats.compression_overflows, 1);
  EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 0);
}

TEST_F(LzwOperationsTest, AlreadyCompressedSourceIsRefused) {
  // A source that begins with these three bytes is refused: nothing is marked compressed, the
  // listing names the reason and the file is rewound.
  LzwFile file = source_file(std::string("\x1f\x9d\x90", 3) + lzw_test::sample_text(5000, 3));
  EXPECT_FALSE(lzw_prepare(file));
  EXPECT_FALSE(file.flags & kFlagCompressed);
  EXPECT_EQ(listing(), "c_lzw_fillinbuf: FILE is compressed - MAGIC\n");
  EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 0);
}

// With nothing after them the same three bytes are not refused. Their stream is 7 bytes, more than
// the 3-byte file, so it is stored plain with no MAGIC line even at verbosity 4.
TEST_F(LzwOperationsTest, ThreeByteSourceWithMagicIsCompressedNormally) {
  run_config.options.verbosity = 4;
  LzwFile file = source_file(std::string("\x1f\x9d\x90", 3));
  EXPECT_TRUE(lzw_prepare(file));
  EXPECT_EQ(listing().find("MAGIC"), std::string::npos);
  EXPECT_EQ(file.compressed_size, 7);
  EXPECT_FALSE(file.flags & kFlagCompressed);  // 7 bytes > 3: stored plain
}

TEST_F(LzwOperationsTest, LargerStreamIsStoredPlain) {
  struct Case {
    int verbosity;
    unsigned compression;
    bool message_87;
  };
  // Message 87 appears only at verbosity 4 with LZW compression, not at verbosity 3 and not with
  // sparse compression; its text is checked once after the loop.
  const Case cases[] = {{4, kCompressionLzw, true}, {3, kCompressionLzw, false}, {4, kCompressionSparse, false}};
  for (const Case& c : cases) {
    // Counters are reset per case so that `message_count` reflects that case alone.
    reset_reporting_state();
    run_config.options.verbosity = c.verbosity;
    run_state().compression = c.compression;
    LzwFile file = source_file(lzw_test::random_bytes(20000, 5));
    EXPECT_TRUE(lzw_prepare(file));
    EXPECT_FALSE(file.flags & kFlagCompressed);
    EXPECT_FALSE(file.compress_while_writing);
    EXPECT_EQ(file.compressed_data, nullptr);
    EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 0);
    EXPECT_EQ(message_count(87), c.message_87 ? 1 : 0) << c.verbosity << " " << c.compression;
  }
  EXPECT_NE(listing().find("compressed version was larger, stored uncompressed"), std::string::npos);
}

TEST_F(LzwOperationsTest, StreamOfTheFileSizeIsStoredCompressed) {
  std::string content;
  // Looks for a content whose stream length equals its own size, growing the random tail for each
  // text length and moving on when the stream overshoots.
  for (std::size_t text = 200; text < 2000 && content.empty(); text += 50) {
    for (std::size_t random = 0; random < 2500; ++random) {
      std::string candidate = mixed_content(text, random, 9);
      long size = static_cast<long>(lzw_test::compress_in_memory(candidate, 16).bytes.size());
      if (size == static_cast<long>(candidate.size())) {
        content = candidate;
        break;
      }
      if (size > static_cast<long>(candidate.size())) break;
    }
  }
  ASSERT_FALSE(content.empty());
  LzwFile equal = source_file(content);
  ASSERT_TRUE(lzw_prepare(equal));
  EXPECT_EQ(equal.compressed_size, equal.file_size);
  EXPECT_TRUE(equal.flags & kFlagCompressed);
  LzwFile one_more = source_file(content, "shorter");
  // The same 1-to-1 stream is now one byte longer than the recorded size, which shows the rule:
  // compressed only when the stream is not longer than the file.
  one_more.file_size -= 1;  // a stream one byte longer than the size
  ASSERT_TRUE(lzw_prepare(one_more));
  EXPECT_FALSE(one_more.flags & kFlagCompressed);
}

TEST_F(LzwOperationsTest, WidthOptionIsBoundedToTwelveAndSixteen) {
  // The third stream byte for each requested width. Widths below 12 give the same byte as 12, and
  // widths above 16 the same byte as 16.
  const std::pair<unsigned, int> cases[] = {{10, 0x8C}, {12, 0x8C}, {14, 0x8E}, {16, 0x90}, {20, 0x90}};
  for (auto [bits, flags] : cases) {
    run_config.options.compress_bits = bits;
    LzwFile file = source_file(lzw_test::sample_text(3000, 4));
    ASSERT_TRUE(lzw_prepare(file));
    ASSERT_NE(file.compressed_data, nullptr);
    EXPECT_EQ(file.compressed_data[2], flags) << bits;
  }
}

TEST_F(LzwOperationsTest, CatalogFileIsPassedAsIs) {
  LzwFile file = source_file(lzw_test::sample_text(3000, 4));
  // A catalog file is returned with only its catalog flag and no compressed size, and
  // `lzw_prepare` still reports success.
  file.flags = kFlagCatalog | kFlagCompressed;
  EXPECT_TRUE(lzw_prepare(file));
  EXPECT_EQ(file.flags, kFlagCatalog);
  EXPECT_EQ(file.compressed_size, 0);
}

TEST_F(LzwOperationsTest, MeasuringAfterRestoringGetsABufferOfItsSize) {
  ASSERT_TRUE(lzw_setmode(LZW_COMPARE));  // output buffer of ZOUTBUFSIZE (6144)
  // After compare mode set up its smaller output buffer, `ZBUFSIZE` is raised to 17920. A stream
  // longer than 6144 bytes must still be kept whole, so measuring sizes its buffer from
  // `ZBUFSIZE`.
  global_params.ZBUFSIZE = 10 * 1792;
  std::string content = mixed_content(20000, 8000, 18);
  LzwFile file = source_file(content);
  ASSERT_TRUE(lzw_prepare(file));
  ASSERT_GT(file.compressed_size, 6144);
  ASSERT_NE(file.compressed_data, nullptr);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(file.compressed_data), static_cast<std::size_t>(file.compressed_size)) ==
              lzw_test::compress_in_memory(content, 16).bytes);
}

// --- Archiving ---------------------------------------------------------------

TEST_F(LzwOperationsTest, SecondPassFillsExactlyTheAnnouncedBlocks) {
  std::string content = mixed_content(60000, 3000, 6);
  LzwFile file = source_file(content);
  std::string stream = create(file);
  // Block count is the stream size rounded up to whole data areas; for example a stream of 2.5
  // data areas takes 3 blocks.
  long blocks = (file.compressed_size + kLzwBlockDataSize - 1) / kLzwBlockDataSize;
  ASSERT_EQ(static_cast<long>(written.size()), 1 + blocks);
  EXPECT_EQ(written[0].kind, kLzwFileHeaderKind);
  for (std::size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i].kind, kLzwDataBlockKind) << i;
  EXPECT_EQ(file.block_count, blocks);
  EXPECT_TRUE(stream == lzw_test::compress_in_memory(content, 16).bytes);
  const WrittenBlock& last = written.back();
  long used = file.compressed_size - (blocks - 1) * kLzwBlockDataSize;
  // Every byte after the stream's end in the last block must be zero, not the 0xEE the fake layer
  // filled it with.
  for (long i = kLzwBlockDataOffset + used; i < kLzwBlockSize; ++i) ASSERT_EQ(last.bytes[i], 0) << i;
  EXPECT_EQ(message_count(192), 0);
}

TEST_F(LzwOperationsTest, FileChangedBetweenPassesGives192AndNoExtraBlocks) {
  struct Case {
    const char* name;
    long new_size;
  };
  // The file is rewritten at its path between the passes to grow, shrink or empty it.
  const Case cases[] = {{"grown", 90000}, {"shrunk", 20000}, {"emptied", 0}};
  for (const Case& c : cases) {
    reset_reporting_state();
    written.assign(1, WrittenBlock{});
    std::string content = mixed_content(45000, 3000, 7);
    LzwFile file = source_file(content, c.name);
    ASSERT_TRUE(lzw_prepare(file));
    ASSERT_TRUE(file.compress_while_writing);
    long announced = file.compressed_size;
    write_file(file.name, mixed_content(static_cast<std::size_t>(c.new_size) / 2, static_cast<std::size_t>(c.new_size) / 2, 8));
    lzw_archive(file);
    EXPECT_EQ(message_count(192), 1) << c.name;
    long data_blocks = static_cast<long>(written.size()) - 1;
    // However the file changed, no more data blocks are written than the measured size announced,
    // and every block taken is finished.
    EXPECT_LE(data_blocks, (announced + kLzwBlockDataSize - 1) / kLzwBlockDataSize) << c.name;
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_NE(written[i].kind, 0u) << c.name << " block " << i;
    EXPECT_LE(file.compressed_size, data_blocks * kLzwBlockDataSize) << c.name;
  }
  EXPECT_NE(diagnostics().find("compression error (modified during compression), data is corrupted"), std::string::npos);
}

// --- Restoring ---------------------------------------------------------------

TEST_F(LzwOperationsTest, RestoreGivesBackTheFile) {
  ASSERT_TRUE(lzw_setmode(LZW_RESTORE));
  // For size 1 the content is one text byte and no random ones (1 - 0, 1 / 10 = 0); the larger
  // sizes span one data area up to many blocks.
  for (std::size_t size : {std::size_t{1}, std::size_t{1792}, std::size_t{70000}, std::size_t{300000}}) {
    std::string content = mixed_content(size - size / 10, size / 10, 10);
    std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
    LzwFile entry = archived_entry(stream, static_cast<long>(content.size()));
    long count = 0;
    EXPECT_TRUE(restore(entry, &count) == content) << size;
    EXPECT_EQ(count, static_cast<long>(content.size()));
  }
  EXPECT_EQ(message_count(88), 0);
}

TEST_F(LzwOperationsTest, RestoreReadsDataHeldInTheHeaderBlock) {
  ASSERT_TRUE(lzw_setmode(LZW_RESTORE));
  std::string content = lzw_test::sample_text(2500, 12);
  std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
  // The stream must fit in the header block after the names placed at offset 1024.
  ASSERT_LT(stream.size(), 1000u);
  const char name[] = "some/long/name", link[] = "a/link";
  // `sizeof` counts the terminating NUL, so the name, the link name and the stream follow one
  // another directly, each string ending in its NUL.
  std::memcpy(header.data() + 1024, name, sizeof name);
  std::memcpy(header.data() + 1024 + sizeof name, link, sizeof link);
  std::memcpy(header.data() + 1024 + sizeof name + sizeof link, stream.data(), stream.size());
  // No blocks are served; the stream's real length is set by hand, and `next_to_read` staying 0
  // proves the header was the only source.
  LzwFile entry = archived_entry("", static_cast<long>(content.size()));
  entry.flags |= kFlagDataInHeader | kFlagLongName | kFlagLongLinkName;
  entry.compressed_size = static_cast<long>(stream.size());
  EXPECT_TRUE(restore(entry) == content);
  EXPECT_EQ(next_to_read, 0u);
}

TEST_F(LzwOperationsTest, RestoreStopsAtTheFileSize) {
  ASSERT_TRUE(lzw_setmode(LZW_RESTORE));
  std::string content = lzw_test::sample_text(40000, 13);
  std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
  // A recorded size of 15000, below the 40000 bytes the stream holds, cuts the output at 15000. A
  // size of 50000 ends at the stream's end, 40000.
  LzwFile longer = archived_entry(stream, 15000);
  long count = 0;
  EXPECT_TRUE(restore(longer, &count) == content.substr(0, 15000));
  EXPECT_EQ(count, 15000);
  LzwFile shorter = archived_entry(stream, 50000);
  EXPECT_TRUE(restore(shorter, &count) == content);
  EXPECT_EQ(count, 40000);
}

long allocated_bytes(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  // `st_blocks` counts 512-byte units, so this is the space really allocated, which reveals holes.
  return static_cast<long>(status.st_blocks) * 512;
}

TEST_F(LzwOperationsTest, SparseFileComesBackWithHoles) {
  ASSERT_TRUE(lzw_setmode(LZW_RESTORE));
  // 4000006 bytes, almost all zeros; with the sparse attribute, less than 200000 bytes end up
  // allocated.
  std::string content = std::string(2000000, '\0') + "middle" + std::string(2000000, '\0');
  std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
  LzwFile entry = archived_entry(stream, static_cast<long>(content.size()), kAttributesSparse);
  long count = 0;
  EXPECT_TRUE(restore(entry, &count) == content);
  EXPECT_EQ(count, static_cast<long>(content.size()));
  EXPECT_LT(allocated_bytes(dir_ + "/restored"), 200000);
  EXPECT_EQ(message_count(247), 0);

  // With -S the size decides; a file not above the threshold is restored
  // plain, with a warning when its header says it was sparse.
  run_state().compression = kCompressionSparse;
  // A threshold of 10000000 is above the 4000006-byte size, so the file is written in full and
  // message 247 warns about the lost sparseness.
  run_config.options.sparse_threshold = 10000000;
  LzwFile plain = archived_entry(stream, static_cast<long>(content.size()), kAttributesSparse);
  EXPECT_TRUE(restore(plain) == content);
  EXPECT_GT(allocated_bytes(dir_ + "/restored"), 3000000);
  EXPECT_EQ(message_count(247), 1);
  EXPECT_NE(diagnostics().find("sparse file \"restored\" restored as normal file"), std::string::npos);

  // With a threshold of 2560 a 3000005-byte file gets holes even without the sparse attribute. Its
  // last zero chunk is written, so the length stays whole.
  run_config.options.sparse_threshold = 2560;
  std::string trailing_zeros = "start" + std::string(3000000, '\0');
  LzwFile by_size = archived_entry(lzw_test::compress_in_memory(trailing_zeros, 16).bytes,
                                   static_cast<long>(trailing_zeros.size()));
  EXPECT_TRUE(restore(by_size) == trailing_zeros);  // the last chunk is written: full length
  EXPECT_LT(allocated_bytes(dir_ + "/restored"), 200000);
}

TEST_F(LzwOperationsTest, WriteFailureGives88) {
  ASSERT_TRUE(lzw_setmode(LZW_RESTORE));
  // The restored file's writes fail; the message streams still work.
  system_calls.write = [](int fd, const void* bytes, size_t count) -> ssize_t {
    // Standard streams and the listing descriptor keep the real call, so the messages can still be
    // read back.
    if (fd <= 2 || fd == run_config.options.listing_fd) return ::write(fd, bytes, count);
    errno = ENOSPC;
    return -1;
  };
  std::string content = lzw_test::sample_text(20000, 14);
  LzwFile entry = archived_entry(lzw_test::compress_in_memory(content, 16).bytes, 20000);
  long count = 0;
  restore(entry, &count);
  // A restore whose writes all fail reports no bytes written, with both message 40 and the
  // decompression failure.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(message_count(40), 1);
  EXPECT_NE(diagnostics().find("\"restored\": decompression failed (write error)"), std::string::npos) << diagnostics();
}

TEST_F(LzwOperationsTest, StreamDeclaringSeventeenBitsFailsWith92And88) {
  ASSERT_TRUE(lzw_setmode(LZW_RESTORE));
  std::string stream = lzw_test::compress_in_memory(lzw_test::sample_text(5000, 15), 16).bytes;
  // One more than the 0x90 that a 16-bit stream carries, so the header claims 17 bits.
  stream[2] = static_cast<char>(0x91);
  LzwFile entry = archived_entry(stream, 5000);
  EXPECT_TRUE(restore(entry).empty());
  EXPECT_NE(diagnostics().find("bad number of bits (17) for compression (max 16)"), std::string::npos);
  EXPECT_EQ(message_count(88), 1);
}

// --- Comparing ---------------------------------------------------------------

TEST_F(LzwOperationsTest, CompareFindsDifferences) {
  ASSERT_TRUE(lzw_setmode(LZW_COMPARE));
  std::string content = mixed_content(30000, 2000, 16);
  std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
  std::string changed = content;
  // Flips one bit at offset 25000. Cutting the disk file to 20000 bytes and zeroing the stream's
  // first byte give the other differences. Only the damaged header produces message 193.
  changed[25000] ^= 1;
  struct Case {
    const char* name;
    std::string disk;
    std::string stream;
    bool differs;
  };
  std::string damaged = stream;
  damaged[0] = 0;
  const Case cases[] = {{"same", content, stream, false},
                        {"one byte", changed, stream, true},
                        {"shorter on disk", content.substr(0, 20000), stream, true},
                        {"damaged stream", content, damaged, true}};
  for (const Case& c : cases) {
    // The disk file is written again at the same path for each case.
    LzwFile disk = source_file(c.disk, "disk");
    LzwFile entry = archived_entry(c.stream, static_cast<long>(content.size()));
    EXPECT_EQ(lzw_compare(entry, disk.fd), c.differs) << c.name;
  }
  EXPECT_EQ(message_count(193), 1);
  EXPECT_NE(diagnostics().find("\"restored\": decompression error (bad header)"), std::string::npos);
}

// --- Arbitrary input in all four modes ----------------------------------------

TEST_F(LzwOperationsTest, ArbitraryFilesSurviveMeasureArchiveAndRestore) {
  std::uint32_t x = 777;
  auto next = [&x] {
    // A fixed-seed linear congruential generator, so every run sees the same 40 rounds; the top 24
    // bits are used.
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  for (int round = 0; round < 40; ++round) {
    written.assign(1, WrittenBlock{});
    std::size_t size = 1 + next() % 30000;
    std::string content = round % 2 ? lzw_test::random_bytes(size, next()) : lzw_test::sample_text(size, next());
    // Every fifth round zeroes the first 500 bytes (or the whole file if smaller).
    if (round % 5 == 0) content.replace(0, std::min<std::size_t>(size, 500), std::min<std::size_t>(size, 500), '\0');
    // The mode is set to measure again each round because the round's restore switched it.
    lzw_setmode(LZW_MEASURE);
    LzwFile file = source_file(content);
    ASSERT_TRUE(lzw_prepare(file));
    // Files stored plain have no stream to restore and are skipped.
    if (!(file.flags & kFlagCompressed)) continue;
    std::string stream = file.compressed_data
                             ? std::string(reinterpret_cast<const char*>(file.compressed_data), static_cast<std::size_t>(file.compressed_size))
                             : (lzw_archive(file), blocks_data(file.compressed_size));
    lzw_setmode(LZW_RESTORE);
    LzwFile entry = archived_entry(stream, static_cast<long>(content.size()));
    ASSERT_TRUE(restore(entry) == content) << round;
  }
  EXPECT_EQ(message_count(192) + message_count(88), 0);
}

TEST_F(LzwOperationsTest, DamagedStreamsInRestoreAndCompareNeverOverrun) {
  std::string content = mixed_content(20000, 1000, 17) + std::string(7000, '\0');
  std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
  lzw_test::FixedSeedRandom next(4242);
  LzwFile disk = source_file(content, "disk");
  for (int round = 0; round < 600; ++round) {
    std::string damaged = stream;
    // One to six random bytes are overwritten; every fourth round also cuts the stream to a random
    // shorter length.
    for (int i = 0; i < 1 + static_cast<int>(next() % 6); ++i) damaged[next() % damaged.size()] = static_cast<char>(next());
    if (round % 4 == 0) damaged.resize(next() % damaged.size());
    lzw_setmode(round % 2 ? LZW_RESTORE : LZW_COMPARE);
    // Modes alternate between restore and compare, and every third round the entry is marked
    // sparse.
    LzwFile entry = archived_entry(damaged, static_cast<long>(content.size()), round % 3 ? 0 : kAttributesSparse);
    if (round % 2) {
      long count = 0;
      std::string restored = restore(entry, &count);
      ASSERT_LE(restored.size(), content.size()) << round;
      ASSERT_LE(count, static_cast<long>(content.size())) << round;
    } else {
      // The previous compare read the disk file, so it is rewound.
      lseek(disk.fd, 0, SEEK_SET);
      lzw_compare(entry, disk.fd);
    }
  }
  // Each failed stream was reported with its reason.
  EXPECT_GT(message_count(88) + message_count(193), 0);
}

TEST_F(LzwOperationsTest, TruncatedStreamsRestoreAPrefixInRestoreAndCompare) {
  std::string content = mixed_content(6000, 400, 19);
  std::string stream = lzw_test::compress_in_memory(content, 16).bytes;
  LzwFile disk = source_file(content, "disk");
  int failures = 0;
  // Every prefix of the stream shorter than the whole is tried, in both restore and compare.
  for (std::size_t length = 0; length < stream.size(); ++length) {
    std::string cut = stream.substr(0, length);
    lzw_setmode(LZW_RESTORE);
    LzwFile entry = archived_entry(cut, static_cast<long>(content.size()));
    long count = 0;
    int before = message_count(88);
    std::string restored = restore(entry, &count);
    // Whatever comes out must be a prefix of the content.
    ASSERT_TRUE(restored == content.substr(0, restored.size())) << length;
    ASSERT_LT(count, static_cast<long>(content.size())) << length;  // the last code is never whole
    failures += message_count(88) - before;

    lzw_setmode(LZW_COMPARE);
    lseek(disk.fd, 0, SEEK_SET);
    LzwFile compared = archived_entry(cut, static_cast<long>(content.size()));
    int reported = message_count(193);
    bool differs = lzw_compare(compared, disk.fd);
    if (message_count(193) > reported) {
      ASSERT_TRUE(differs) << length;  // a damaged stream counts as a difference
    }
  }
  // Only the streams without a first code fail; each mode reported them.
  EXPECT_EQ(failures, 5);
  EXPECT_EQ(message_count(193), failures);
}

}  // namespace
}  // namespace vor
