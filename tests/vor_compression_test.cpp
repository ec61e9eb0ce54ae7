// End-to-end tests of compressed archives: vor -cZ and -cS archive real
// trees, the archives are decoded block by block and restored with -x, the
// compressed members are checked against the classic compress programs of
// the ncompress package, and the listing, activity lines and summary show
// what compression did.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive_contents.h"
#include "archive_files.h"
#include "file_tree.h"
#include "vor/format/block_format.h"
#include "vor/compress/lzw_test_support.h"
#include "vor_test.h"

namespace {

using testsupport::ArchivedFile;
using testsupport::DecodedArchive;
using testsupport::RunRequest;
using testsupport::RunResult;

// Path of the ncompress compressor; filter() runs it to cross-check each compressed member byte
// for byte.
constexpr const char* kCompress = "/usr/bin/compress";
constexpr const char* kUncompress = "/usr/bin/uncompress.real";
// Bits of a member's flags word: the tests expect kCompressionAsked on every file chosen for
// compression, and kCompressed only on those whose data was actually stored as a stream.
constexpr unsigned long kCompressed = 0x008, kCompressionAsked = 0x010;

// A named source file; the name becomes the file name under tree/ and the member name tree/<name>.
struct Input {
  std::string name;
  std::string bytes;
};

// The codec's sample inputs (empty, one byte, "abc", text, random bytes, long
// runs, a file that fills the 16-bit table and makes the compressor clear
// it), and sources that already are compressed streams.
std::vector<Input> inputs() {
  // Built again on each call, so loops over inputs() and write_inputs() see the same list in the
  // same order.
  std::vector<Input> list;
  std::size_t count = 0;
  const vor::lzw_test::SampleInput* samples = vor::lzw_test::sample_inputs(&count);
  for (std::size_t i = 0; i < count; ++i) list.push_back({samples[i].name, samples[i].bytes});
  // Four bytes that pass starts_as_stream though they are no real stream.
  list.push_back({"magic_four_bytes", std::string("\x1f\x9d\x90\x61", 4)});
  // A genuine 16-bit stream, so archiving it means compressing something already compressed.
  list.push_back({"magic_stream", vor::lzw_test::compress_in_memory(vor::lzw_test::sample_text(9000, 4), 16).bytes});
  return list;
}

// Needs at least four bytes, so a two- or three-byte source that begins with the same two bytes
// counts as plain data; only the first two bytes are compared.
bool starts_as_stream(const std::string& bytes) {
  return bytes.size() >= 4 && bytes[0] == '\x1f' && bytes[1] == '\x9d';
}

// The percentage saved as the activity lines print it, truncated by integer division and padded to
// two digits: size 30000, compressed 12000 gives 100 - 40, shown "(60%)"; 5% shows as "( 5%)"; an
// empty source shows 0.
std::string percent_text(unsigned long size, unsigned long compressed) {
  long percent = size == 0 ? 0 : 100 - static_cast<long>(compressed * 100 / size);
  char text[32];
  std::snprintf(text, sizeof text, "(%2ld%%)", percent);
  return text;
}

class VorCompressionTest : public testsupport::VorTest {
 protected:
  // Each run gets its own temporary folder and the vorxpat path in the scratch folder; a caller's
  // env entries override these defaults key by key.
  RunResult run_in(const std::string& cwd, std::vector<std::string> args, const Env& env = {}) {
    Env full = {{"VORTMPDIR", dir_.path()}, {"VORXPAT", dir_.file("vorxpat")}};
    for (const auto& [k, v] : env) full[k] = v;
    RunRequest r = vor_request(std::move(args), full);
    r.cwd = cwd;
    return testsupport::run_program(r);
  }
  // "vor <args> -f archive.vor tree" in the scratch folder.
  RunResult create(std::vector<std::string> args, const Env& env = {}) {
    // The names are relative, so members are recorded as tree/<name>, which every member() lookup
    // below expects.
    args.insert(args.end(), {"-f", "archive.vor", "tree"});
    return run_in(dir_.path(), std::move(args), env);
  }
  DecodedArchive decoded() {
    // A decoding problem fails the test but the decoded archive is still returned, so later checks
    // can report what they find.
    DecodedArchive decoded = testsupport::decode_archive(testsupport::read_file(archive()).value_or(""));
    // The streamed message is only evaluated when the expectation fails, so front() is called only
    // on a non-empty list.
    EXPECT_TRUE(decoded.problems.empty()) << decoded.problems.front();
    return decoded;
  }
  // Extracts the archive into a fresh folder "restore" (extra arguments
  // first); the result of the run.
  RunResult restore(std::vector<std::string> args = {}) {
    std::string restore = dir_.file("restore");
    // Removing and recreating the folder means each restore starts empty and cannot pass on files
    // left by an earlier case.
    std::string command = "rm -rf '" + restore + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    mkdir(restore.c_str(), 0755);
    args.insert(args.begin(), "-x");
    args.insert(args.end(), {"-f", archive()});
    // VORSMARTREST points into the scratch folder.
    return run_in(restore, std::move(args), {{"VORSMARTREST", dir_.file("vorsmartrest")}});
  }
  // A copy of the member `path` of `archive` (an empty one when missing).
  ArchivedFile member(const DecodedArchive& archive, const std::string& path) {
    // A missing member records a failure but returns an empty file, so the remaining checks of the
    // case still run and report.
    const ArchivedFile* file = archive.find(path);
    if (file != nullptr) return *file;
    ADD_FAILURE() << path << " not archived";
    return ArchivedFile{};
  }
  // Standard output of one of the ncompress programs run on `input`.
  static std::string filter(const char* program, const std::string& input) {
    RunRequest r;
    r.program = program;
    // With -c the program writes to standard output; input comes from stdin_text and PATH is kept
    // to the system folders.
    r.args = {"-c"};
    r.env = {{"PATH", "/usr/bin:/bin"}};
    r.stdin_text = input;
    RunResult result = testsupport::run_program(r);
    // compress ends with 2 when the stream is larger than its input.
    bool larger = program == std::string(kCompress) && result.exit_code == 2;
    // Any other exit code fails the expectation, but the output is returned anyway.
    EXPECT_TRUE(result.exit_code == 0 || larger) << program << ": " << result.err;
    return result.out;
  }
  static std::string uncompress(const std::string& stream) { return filter(kUncompress, stream); }
  static std::string compress(const std::string& bytes) { return filter(kCompress, bytes); }
  void write_inputs() {
    // Writes every sample into tree/, the folder create() archives.
    for (const Input& input : inputs()) testsupport::put_file(dir_.file("tree/" + input.name), input.bytes);
  }
};

struct RoundTripCase {
  const char* label;
  std::vector<std::string> args;
  unsigned long threshold;  // files above it are compressed (room in the header for -Z)
  std::size_t buffer;       // streams larger than this are made again while writing
  std::map<std::string, std::string> env;
};

// The sample inputs are archived under each case, checked member by member against an in-memory
// codec and the ncompress programs, compared with -d and restored.
TEST_F(VorCompressionTest, RoundTripsOfTheSampleInputs) {
  // Both programs must be present before anything is written, since every compressed member is
  // checked with them.
  ASSERT_EQ(access(kUncompress, X_OK), 0) << "install the ncompress package";
  ASSERT_EQ(access(kCompress, X_OK), 0) << "install the ncompress package";
  write_inputs();
  // Taken before any run, so the restored tree is compared with the untouched originals.
  testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));
  const RoundTripCase cases[] = {
      {"-Z", {"-cZV"}, 1024, 1050112, {}},
      // Above 2 bytes: "abc" and a three-byte source that begins like a
      // stream are measured too (and stored as they are, being larger).
      {"-S 2", {"-cV", "-S", "2"}, 2, 1050112, {}},
      // A compression buffer of two blocks: larger streams are made a second
      // time while their blocks are written.
      {"-Z, small buffer", {"-cZV"}, 1024, 3584, {{"ZBUFSIZE", "3584"}}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case writes a fresh archive; create() would otherwise find the previous case's file.
    unlink(archive().c_str());
    RunResult created = create(c.args, c.env);
    EXPECT_EQ(created.exit_code, 1) << created.err;  // the sources that are streams already
    DecodedArchive archive = decoded();
    int refused = 0;
    int overflows = 0;
    // The expected state of each member follows from three rules: chosen when larger than the
    // threshold, refused when chosen and starting like a stream, compressed when chosen, not
    // refused and the 16-bit stream is no longer than the source. With -S 2, "abc" is chosen (3 >
    // 2) but its stream is longer, so it carries only kCompressionAsked.
    for (const Input& input : inputs()) {
      SCOPED_TRACE(input.name);
      const ArchivedFile file = member(archive, "tree/" + input.name);
      const std::string stream = vor::lzw_test::compress_in_memory(input.bytes, 16).bytes;
      const bool chosen = input.bytes.size() > c.threshold;
      const bool refuses = chosen && starts_as_stream(input.bytes);
      const bool compressed = chosen && !refuses && stream.size() <= input.bytes.size();
      refused += refuses;
      // An overflow is counted for each chosen, unrefused source whose stream exceeds the
      // compression buffer, even when it is then stored plain.
      overflows += chosen && !refuses && stream.size() > c.buffer;
      EXPECT_EQ(file.flags & kCompressionAsked, chosen ? kCompressionAsked : 0);
      EXPECT_EQ(file.flags & kCompressed, compressed ? kCompressed : 0);
      EXPECT_EQ(file.size, input.bytes.size());
      if (compressed) {
        EXPECT_TRUE(file.data == stream) << file.data.size() << " bytes, expected " << stream.size();
        EXPECT_EQ(file.compression_bits, 16u);
        // The member must also be exactly what compress -c makes and what uncompress turns back
        // into the source.
        EXPECT_TRUE(file.data == compress(input.bytes)) << "the member is what compress -c writes";
        EXPECT_TRUE(uncompress(file.data) == input.bytes) << "uncompress of the archived member";
      } else {
        EXPECT_TRUE(file.data == input.bytes);
      }
      std::string warning = "[W091] \"tree/" + input.name + "\": warning - compression failed, stored uncompressed\n";
      // The W091 warning appears for exactly the refused sources.
      EXPECT_EQ(created.err.find(warning) != std::string::npos, refuses);
    }
    EXPECT_GE(refused, 1);
    // Every line on standard error must be one of those warnings, so the line count equals the
    // number refused.
    EXPECT_EQ(std::count(created.err.begin(), created.err.end(), '\n'), refused) << created.err;
    std::size_t notices = 0;
    // Steps one past each match so that no notice is counted twice.
    for (std::size_t at = 0; (at = created.out.find("c_lzw_fillinbuf: FILE is compressed - MAGIC\n", at)) != std::string::npos; ++at)
      ++notices;
    EXPECT_EQ(notices, static_cast<std::size_t>(refused));
    std::string overflow_line = "Compression Overflows:\t" + std::to_string(overflows) + "\n";
    EXPECT_NE(created.out.find(overflow_line), std::string::npos) << overflow_line << created.out;

    // Compares the archive against the tree still on disk; a difference would change the exit
    // code.
    RunResult compared = run_in(dir_.path(), {"-d", "-f", "archive.vor"});
    EXPECT_EQ(compared.exit_code, 0) << compared.out << compared.err;

    RunResult restored = restore();
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    testsupport::TreeSnapshot after = testsupport::snapshot_tree(dir_.file("restore/tree"));
    // Each difference between the original and restored trees is its own failure.
    for (const std::string& difference : testsupport::compare_trees(before, after)) ADD_FAILURE() << difference;
  }
}

// Only the sample named table_fill_and_clear is archived; the other inputs are skipped.
TEST_F(VorCompressionTest, TheLargeSampleMakesTheCompressorClearItsTable) {
  for (const Input& input : inputs()) {
    if (input.name != "table_fill_and_clear") continue;
    testsupport::put_file(dir_.file("tree/big"), input.bytes);
    RunResult created = create({"-cZ"});
    EXPECT_EQ(created.exit_code, 0) << created.err;
    const ArchivedFile file = member(decoded(), "tree/big");
    ASSERT_NE(file.flags & kCompressed, 0u);
    vor::lzw_test::CodecResult decoded_stream = vor::lzw_test::decompress_in_memory(file.data);
    // At least one clear code shows that the table filled and was reset inside the stream.
    EXPECT_GT(decoded_stream.clear_codes, 0);
    EXPECT_TRUE(decoded_stream.bytes == input.bytes);
  }
}

// The code width follows -N within a range: 10 is raised to 12, 20 is lowered to 16, and without
// -N the width is 16.
TEST_F(VorCompressionTest, MaximumCodeWidthFollowsDashN) {
  const std::string text = vor::lzw_test::sample_text(120000, 21);
  testsupport::put_file(dir_.file("tree/text"), text);
  struct Case {
    std::vector<std::string> args;
    unsigned width;
  };
  const Case cases[] = {
      {{"-cZ"}, 16},
      {{"-cZ", "-N", "10"}, 12},
      {{"-cZ", "-N", "12"}, 12},
      {{"-cZ", "-N", "14"}, 14},
      {{"-cZ", "-N", "20"}, 16},
  };
  for (const Case& c : cases) {
    // With -N the width is the third argument; the label only names the case.
    std::string label = c.args.size() > 1 ? c.args[2] : "default";
    SCOPED_TRACE(label);
    unlink(archive().c_str());
    RunResult created = create(c.args);
    EXPECT_EQ(created.exit_code, 0) << created.err;
    const ArchivedFile file = member(decoded(), "tree/text");
    ASSERT_GE(file.data.size(), 3u);
    // The first two bytes are the stream magic; the third carries 0x80 ORed with the code width,
    // so width 14 gives 0x8e.
    EXPECT_EQ(static_cast<unsigned char>(file.data[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(file.data[1]), 0x9d);
    EXPECT_EQ(static_cast<unsigned char>(file.data[2]), 0x80 | c.width);
    EXPECT_EQ(file.compression_bits, c.width);
    EXPECT_TRUE(file.data == vor::lzw_test::compress_in_memory(text, c.width).bytes);
    EXPECT_TRUE(uncompress(file.data) == text);
    RunResult restored = restore();
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_TRUE(testsupport::read_file(dir_.file("restore/tree/text")) == text);
  }
}

TEST_F(VorCompressionTest, NoCompressionPatternsKeepFilesPlain) {
  const std::string text = vor::lzw_test::sample_text(20000, 8);
  for (const char* name : {"app.log", "app.dat", "keep.bin", "big.iso", "other"})
    testsupport::put_file(dir_.file(std::string("tree/") + name), text);
  // Each pattern line names one of app.log, keep.bin and big.iso; app.dat and other match none.
  testsupport::write_file(dir_.file("vorxpat"), "# never compressed\nzs *.log\nzl tree/keep.bin\nzr \\.iso$\n");
  RunResult created = create({"-cZ"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.err, "");
  DecodedArchive archive = decoded();
  for (const char* name : {"app.log", "keep.bin", "big.iso"}) {
    const ArchivedFile file = member(archive, std::string("tree/") + name);
    // An excluded file is not even chosen: neither flag is set and its bytes are stored unchanged.
    EXPECT_EQ(file.flags & (kCompressed | kCompressionAsked), 0u) << name;
    EXPECT_TRUE(file.data == text) << name;
  }
  for (const char* name : {"app.dat", "other"}) {
    EXPECT_NE(member(archive, std::string("tree/") + name).flags & kCompressed, 0u) << name;
  }
}

// Random bytes give a stream longer than the source, so the file is stored plain with only
// kCompressionAsked set.
TEST_F(VorCompressionTest, LargerStreamIsStoredPlainAndSaidSoAtVerbosityFour) {
  const std::string random = vor::lzw_test::random_bytes(20000, 77);
  testsupport::put_file(dir_.file("tree/random"), random);
  const std::string info = "vor: [I087] \"tree/random\": compressed version was larger, stored uncompressed\n";
  struct Case {
    std::vector<std::string> args;
    bool said;
  };
  // The I087 note is expected only from -Z at verbosity four; with -S 100, even at that verbosity,
  // it is not shown.
  const Case cases[] = {
      {{"-cZ"}, false},
      {{"-cZvvv"}, false},
      {{"-cZvvvv"}, true},
      {{"-cvvvv", "-S", "100"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    unlink(archive().c_str());
    RunResult created = create(c.args);
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.out.find(info) != std::string::npos || created.err.find(info) != std::string::npos, c.said)
        << created.out << created.err;
    const ArchivedFile file = member(decoded(), "tree/random");
    EXPECT_EQ(file.flags & (kCompressed | kCompressionAsked), kCompressionAsked);
    EXPECT_TRUE(file.data == random);
  }
}

// Readers drop a trailing ".Z" from the names of compressed members, so a
// file whose name ends so is stored as it is: it comes back under its own
// name, beside the file named without the suffix, and links to it hold.
TEST_F(VorCompressionTest, AFileNamedWithTheCompressedSuffixKeepsItsName) {
  const std::string suffixed = vor::lzw_test::sample_text(20000, 41);
  const std::string plain = vor::lzw_test::sample_text(20000, 42);
  testsupport::put_file(dir_.file("tree/notes.Z"), suffixed);
  testsupport::put_file(dir_.file("tree/notes"), plain);
  // A hard link, so the restored link must share the suffixed file's contents.
  ASSERT_EQ(link(dir_.file("tree/notes.Z").c_str(), dir_.file("tree/link").c_str()), 0);
  for (const char* option : {"-cZ", "-cS"}) {
    SCOPED_TRACE(option);
    unlink(archive().c_str());
    std::vector<std::string> args = {option};
    // -S takes a size threshold argument; 100 bytes is far below both 20000-byte files.
    if (option[2] == 'S') args.push_back("100");
    RunResult created = create(args);
    EXPECT_EQ(created.exit_code, 0) << created.err;
    DecodedArchive archive = decoded();
    // The .Z-named file is not even chosen, while its plain-named neighbour is compressed.
    EXPECT_EQ(member(archive, "tree/notes.Z").flags & (kCompressed | kCompressionAsked), 0u);
    EXPECT_NE(member(archive, "tree/notes").flags & kCompressed, 0u);
    RunResult restored = restore();
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_TRUE(testsupport::read_file(dir_.file("restore/tree/notes.Z")) == suffixed);
    EXPECT_TRUE(testsupport::read_file(dir_.file("restore/tree/notes")) == plain);
    EXPECT_TRUE(testsupport::read_file(dir_.file("restore/tree/link")) == suffixed);
  }
}

// A stream that fits in the header's room after the names is kept there.
TEST_F(VorCompressionTest, ASmallStreamIsHeldInItsHeader) {
  // One repeated byte compresses to a stream small enough for the header.
  const std::string runs(100000, 'r');
  testsupport::put_file(dir_.file("tree/runs"), runs);
  RunResult created = create({"-cZ"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  const ArchivedFile file = member(decoded(), "tree/runs");
  // Both bits must be set together, and no data blocks are announced for the member.
  EXPECT_EQ(file.flags & (kCompressed | vor::kFlagDataInHeader), kCompressed | vor::kFlagDataInHeader);
  EXPECT_EQ(file.announced_blocks, 0);
  EXPECT_TRUE(uncompress(file.data) == runs);
  RunResult restored = restore();
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_TRUE(testsupport::read_file(dir_.file("restore/tree/runs")) == runs);
}

// A sparse file: data at the start, in the middle and at the end of 12 MB.
class VorSparseTest : public VorCompressionTest {
 protected:
  // 12 MiB, that is 12582912 bytes.
  static constexpr off_t kSize = 12 << 20;
  void SetUp() override {
    std::string path = dir_.file("tree/sparse");
    // Created empty, then written at offsets 0, 5 MiB (5242880) and kSize - 3; everything between
    // stays a hole.
    testsupport::put_file(path, "");
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string middle = vor::lzw_test::sample_text(10000, 6);
    ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
    ASSERT_EQ(pwrite(fd, middle.data(), middle.size(), 5 << 20), static_cast<ssize_t>(middle.size()));
    ASSERT_EQ(pwrite(fd, "end", 3, kSize - 3), 3);
    close(fd);
    // The holes read back as zero bytes, so contents_ is the full 12 MiB image to compare against.
    contents_ = testsupport::read_file(path).value_or("");
    allocated_ = allocated(path);
    // Holes are assumed kept only when fewer than 6 MiB are allocated; otherwise both tests are
    // skipped.
    if (allocated_ >= kSize / 2) GTEST_SKIP() << "this file system does not keep holes";
  }
  static off_t allocated(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    // st_blocks counts 512-byte units whatever the file system's block size.
    return st.st_blocks * 512;
  }
  std::string contents_;
  off_t allocated_ = 0;
};

TEST_F(VorSparseTest, ComesBackWithHolesAndTheSameContents) {
  // -S 1m chooses the 12 MiB file for compression; -vv shows the activity line that names it
  // sparse.
  RunResult created = create({"-cvv", "-S", "1m"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  const ArchivedFile file = member(decoded(), "tree/sparse");
  EXPECT_EQ(file.flags & (kCompressed | kCompressionAsked), kCompressed | kCompressionAsked);
  // Both bits of 0x41 must be set in the member's attributes.
  EXPECT_EQ(file.attributes & 0x41, 0x41u);
  EXPECT_NE(created.out.find(" tree/sparse sparse file\n"), std::string::npos) << created.out;

  RunResult restored = restore();
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  std::string path = dir_.file("restore/tree/sparse");
  EXPECT_TRUE(testsupport::read_file(path) == contents_);
  // The restored file's holes are whole output chunks of zero bytes, so it
  // takes at most a few more blocks than the original.
  EXPECT_LE(allocated(path), allocated_ + 64 * 1024) << "original " << allocated_;
  // Also under an eighth of its size (1.5 MiB), so most holes must come back as holes.
  EXPECT_LT(allocated(path), kSize / 8);
}

// Restoring with a threshold of 100 MiB, above the file's 12 MiB, writes every zero byte: warning
// W247, exit 1, and at least kSize bytes allocated.
TEST_F(VorSparseTest, AThresholdAboveItsSizeRestoresItAsANormalFile) {
  RunResult created = create({"-c", "-S", "1m"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  RunResult restored = restore({"-S", "100m"});
  EXPECT_EQ(restored.exit_code, 1) << restored.err;
  EXPECT_EQ(restored.err, "vor: [W247] sparse file \"tree/sparse\" restored as normal file\n");
  std::string path = dir_.file("restore/tree/sparse");
  EXPECT_TRUE(testsupport::read_file(path) == contents_);
  EXPECT_GE(allocated(path), kSize);
}

TEST_F(VorCompressionTest, ADamagedStreamIsReportedWhenExtracting) {
  const std::string text = vor::lzw_test::sample_text(50000, 31);
  testsupport::put_file(dir_.file("tree/text"), text);
  RunResult created = create({"-cZ"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  // Block 0 is the archive header, 1 the directory, 2 the file's header:
  // block 3 begins with the stream's magic bytes.
  std::string bytes = testsupport::read_file(archive()).value_or("");
  // The archive must reach past block 3 for the write below to land in it.
  ASSERT_GT(bytes.size(), 4u * vor::kBlockSize);
  // Overwrites the first byte of block 3's data field, so the stream's header no longer starts
  // with its magic.
  bytes[3 * vor::kBlockSize + vor::kDataField.offset] = 'X';
  testsupport::write_file(archive(), bytes);
  RunResult restored = restore();
  // A stream that cannot be decoded is an error, so the restore exits 2.
  EXPECT_EQ(restored.exit_code, 2) << restored.err;
  EXPECT_NE(restored.err.find("[E088] \"tree/text\": decompression failed (bad header)\n"), std::string::npos)
      << restored.err;
}

// A stream that decodes to more than the size its header gives is cut at that
// size; one that decodes to less leaves a short file and a warning.  Either
// way the file after it comes back whole.
TEST_F(VorCompressionTest, StreamsLongerOrShorterThanTheirSizeOnRestore) {
  const std::string text = vor::lzw_test::sample_text(40000, 51);
  const std::string stream = vor::lzw_test::compress_in_memory(text, 16).bytes;
  // The stream spans more than two blocks' data, so cutting or running short happens across block
  // boundaries.
  ASSERT_GT(stream.size(), 2u * vor::kDataBytesPerBlock);
  struct Case {
    const char* label;
    unsigned long size;
    std::string restored;
    int exit_code;
    std::string err;
  };
  // The header size is all that changes: 5000 keeps the first 5000 decoded bytes; text.size() +
  // 3000 leaves the decoded 40000 bytes and warning W019.
  const Case cases[] = {
      {"longer", 5000, text.substr(0, 5000), 0, ""},
      {"exact", text.size(), text, 0, ""},
      {"shorter", text.size() + 3000, text, 1, "vor: [W019] \"tree/text\": warning - file was truncated\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The archive is composed directly, with the stream flagged as compressed and a size chosen
    // per case, independent of what vor -c would write.
    testsupport::ComposedFile compressed{"tree/text", 0100640, stream};
    compressed.flags = kCompressed;
    compressed.size = c.size;
    testsupport::ComposedFile after{"tree/after", 0100644, "the next file\n"};
    testsupport::write_archive(archive(), {compressed, after});
    RunResult restored = restore();
    EXPECT_EQ(restored.exit_code, c.exit_code) << restored.err;
    EXPECT_EQ(restored.err, c.err);
    EXPECT_TRUE(testsupport::read_file(dir_.file("restore/tree/text")) == c.restored);
    // The next member must restore intact, so reading stops exactly at the end of the damaged
    // member's blocks.
    EXPECT_EQ(testsupport::read_file(dir_.file("restore/tree/after")), "the next file\n");
    struct stat st{};
    EXPECT_EQ(stat(dir_.file("restore/tree/text").c_str(), &st), 0);
    // Mode and time still come from the member's header, whether the data was cut or short.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1600000000);
  }
}

TEST_F(VorCompressionTest, ListingShowsCompressedNamesOnlyWhenTheListingCompresses) {
  const std::string text = vor::lzw_test::sample_text(30000, 12);
  testsupport::put_file(dir_.file("tree/text"), text);
  testsupport::put_file(dir_.file("tree/small"), "small\n");
  RunResult created = create({"-cZ"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  const ArchivedFile file = member(decoded(), "tree/text");
  ASSERT_NE(file.flags & kCompressed, 0u);
  struct Case {
    std::vector<std::string> args;
    std::string text_line;
  };
  // Sizes right-aligned in seven columns, as the verbose listing prints them.
  char compressed_size[32], plain_size[32];
  std::snprintf(compressed_size, sizeof compressed_size, "%7lu", file.stored_size);
  std::snprintf(plain_size, sizeof plain_size, "%7zu", text.size());
  // The names show ".Z" with -Z or with a -S threshold the member exceeds; -tv shows the source
  // size and -tvZ the stored size.
  const Case cases[] = {
      {{"-t"}, "tree/text\n"},
      {{"-tZ"}, "tree/text.Z\n"},
      {{"-t", "-S", "1m"}, "tree/text.Z\n"},
      {{"-tv"}, std::string(plain_size) + " "},
      {{"-tvZ"}, std::string(compressed_size) + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", archive()});
    RunResult listed = run_in(dir_.path(), args);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find(c.text_line), std::string::npos) << listed.out;
    // Either Z in the first argument or an extra -S pair makes the listing compress.
    bool compressing = c.args[0].find('Z') != std::string::npos || c.args.size() > 1;
    std::string name_end = compressing ? "tree/text.Z\n" : "tree/text\n";
    EXPECT_NE(listed.out.find(name_end), std::string::npos) << listed.out;
    // The small file was not compressed, so no listing ever gives it the suffix.
    EXPECT_EQ(listed.out.find("tree/small.Z"), std::string::npos);
  }
}

TEST_F(VorCompressionTest, ActivityLinesShowThePercentageSaved) {
  const std::string text = vor::lzw_test::sample_text(30000, 13);
  const std::string random = vor::lzw_test::random_bytes(5000, 14);
  testsupport::put_file(dir_.file("tree/text"), text);
  testsupport::put_file(dir_.file("tree/random"), random);
  testsupport::put_file(dir_.file("tree/small"), "small\n");
  RunResult created = create({"-cZvv"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  const ArchivedFile file = member(decoded(), "tree/text");
  std::vector<std::string> lines = testsupport::split_lines(created.out);
  auto line_of = [&](const std::string& path) {
    for (const std::string& line : lines)
      if (line.size() > path.size() && line.compare(line.size() - path.size() - 1, std::string::npos, " " + path) == 0)
        return line;
    return std::string("<none>");
  };
  // Rounds the stored size up to 1792-byte units and adds one, shown in 2k units: stored size 3000
  // gives (3000 + 1791) / 1792 = 2, so 3 blocks and " 6k of".
  long text_blocks = 1 + static_cast<long>((file.stored_size + 1791) / 1792);
  char kilobytes[40];
  std::snprintf(kilobytes, sizeof kilobytes, " %3ldk of", text_blocks * 2);
  EXPECT_EQ(line_of("tree/text").rfind("c " + percent_text(text.size(), file.stored_size) + kilobytes, 0), 0u)
      << line_of("tree/text");
  // The random file was stored plain, so it shows 0% saved; its 5000 bytes also give 1 + 3 blocks,
  // shown as 8k.
  EXPECT_EQ(line_of("tree/random").rfind("c ( 0%)   8k of", 0), 0u) << line_of("tree/random");
  // The small file shows no percentage at all.
  EXPECT_EQ(line_of("tree/small").rfind("c   2k of", 0), 0u) << line_of("tree/small");
}

TEST_F(VorCompressionTest, SummaryShowsTheCompressionFigures) {
  const std::string first = vor::lzw_test::sample_text(40000, 15);
  const std::string second(30000, 'x');
  const std::string random = vor::lzw_test::random_bytes(6000, 16);
  testsupport::put_file(dir_.file("tree/first"), first);
  testsupport::put_file(dir_.file("tree/second"), second);
  testsupport::put_file(dir_.file("tree/random"), random);
  struct Case {
    const char* label;
    Env env;
    int overflows;
  };
  // With a 3584-byte compression buffer two of the streams overflow; with the default buffer none
  // do.
  const Case cases[] = {{"default buffer", {}, 0}, {"small buffer", {{"ZBUFSIZE", "3584"}}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    unlink(archive().c_str());
    RunResult created = create({"-cZV"}, c.env);
    EXPECT_EQ(created.exit_code, 0) << created.err;
    DecodedArchive archive = decoded();
    unsigned long first_size = member(archive, "tree/first").stored_size;
    unsigned long second_size = member(archive, "tree/second").stored_size;
    // The percentages count only the two compressed files; the average divides their total sizes:
    // stored sizes 10000 and 300 of 40000 and 30000 give 100 - 1030000 / 70000 = 100 - 14 = 86.
    long first_percent = 100 - static_cast<long>(first_size * 100 / first.size());
    long second_percent = 100 - static_cast<long>(second_size * 100 / second.size());
    long average = 100 - static_cast<long>((first_size + second_size) * 100 / (first.size() + second.size()));
    // The random file was measured too, though stored as it was.
    unsigned long random_stream = vor::lzw_test::compress_in_memory(random, 16).bytes.size();
    // The largest of the two stored streams and the random file's stream, which was measured even
    // though it was stored plain.
    unsigned long largest = std::max({first_size, second_size, random_stream});
    char expected[400];
    std::snprintf(expected, sizeof expected,
                  "Checksum errors:\t0\nMin Compression:\t%ld%%\nAvg Compression:\t%ld%%\nMax Compression:\t%ld%%\n"
                  "Max Compressed Size:\t%lu bytes\nCompression Overflows:\t%d\n",
                  std::min(first_percent, second_percent), average, std::max(first_percent, second_percent),
                  largest, c.overflows);
    EXPECT_NE(created.out.find(expected), std::string::npos) << created.out;
  }
}

TEST_F(VorCompressionTest, SummaryWithoutCompressionHasNoCompressionLines) {
  testsupport::put_file(dir_.file("tree/first"), vor::lzw_test::sample_text(40000, 15));
  RunResult created = create({"-cV"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  EXPECT_NE(created.out.find("Checksum errors:\t0\n"), std::string::npos);
  // Not even the overflow line appears: no line of the output mentions compression without -Z or
  // -S.
  EXPECT_EQ(created.out.find("Compression"), std::string::npos) << created.out;
}

}  // namespace
