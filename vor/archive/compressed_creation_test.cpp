// Compressed creation in one process: which files are chosen for the
// compressor, and a file that changes between the measuring and the archiving
// pass (the change is made through the system-call table at the moment the
// file is rewound for the second pass).
#include "vor/archive/compressed_creation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive_contents.h"
#include "vor/archive/creation_test_support.h"
#include "vor/archive/archive_creation.h"
#include "vor/format/block_format.h"
#include "vor/select/file_selection.h"
#include "file_tree.h"
#include "run_program.h"
#include "vor/compress/lzw_modes.h"
#include "vor/device/archive_device.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

using namespace watched_file;

// --- Which files are compressed ---------------------------------------------

struct ChoiceCase {
  // One row of the choice table: `compression` goes into the run's compression bits, `room_left`
  // is the space still free in the header after the names, and `wanted` is the expected answer of
  // compression_wanted.
  const char* label;
  unsigned compression;
  bool quirk_h;
  unsigned long size;
  std::size_t room_left;
  unsigned long flags;
  bool wanted;
};

// The rows trace each rule at its edge: with -Z a file of 1025 bytes and 1024 bytes of room is
// compressed while 1024 stays in the header; with -S or -Q H a size of 2560 stays plain and 2561
// is compressed, so room no longer matters; 2147483647 bytes is still compressed but 2147483648 is
// not.
TEST(CompressionChoiceTest, SizeRoomThresholdAndFileKind) {
  const ChoiceCase cases[] = {
      {"-Z, larger than the room in the header", kCompressionLzw, false, 1025, 1024, 0, true},
      {"-Z, fits in the header", kCompressionLzw, false, 1024, 1024, 0, false},
      {"-Z, a long name leaves less room", kCompressionLzw, false, 900, 823, 0, true},
      {"-Z -Q H, at the threshold", kCompressionLzw, true, 2560, 1024, 0, false},
      {"-Z -Q H, above the threshold", kCompressionLzw, true, 2561, 1024, 0, true},
      {"-S, at the threshold", kCompressionSparse, false, 2560, 0, 0, false},
      {"-S, above the threshold", kCompressionSparse, false, 2561, 1024, 0, true},
      {"-Z -S, threshold rules", kCompressionLzw | kCompressionSparse, false, 2000, 1024, 0, false},
      {"-Z, just under 2 GiB", kCompressionLzw, false, 2147483647, 1024, 0, true},
      {"-Z, 2 GiB and more stays plain", kCompressionLzw, false, 2147483648, 1024, 0, false},
      {"-S, 2 GiB and more stays plain", kCompressionSparse, false, 1UL << 33, 1024, 0, false},
      {"catalog file", kCompressionLzw, false, 5000, 1024, kFlagCatalog, false},
      {"no compression asked", 0, false, 5000, 1024, 0, false},
  };
  // Each row starts from a fresh RunConfig so the -Q H quirk or the mode of one row cannot leak
  // into the next.
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.label);
    run_config = RunConfig{};
    run_state().compression = c.compression;
    // The mode must be kCompressArchive as well as the compression bits being set; the measuring
    // mode checked below never compresses.
    run_config.options.compression_mode = c.compression != 0 ? kCompressArchive : kNoCompression;
    run_config.options.quirk[static_cast<unsigned char>('H')] = c.quirk_h;
    FileRecord record;
    record.path = "some/file";
    record.status.mode = S_IFREG | 0644;
    record.status.size = c.size;
    record.room_left = c.room_left;
    record.flags = c.flags;
    EXPECT_EQ(compression_wanted(record), c.wanted);
  }
}

// A size of 100000 against 1024 bytes of room would be compressed if regular, so any false result
// here comes from the file kind or the link name alone.
TEST(CompressionChoiceTest, OnlyRegularFilesWithoutLinkName) {
  run_config = RunConfig{};
  run_state().compression = kCompressionLzw;
  run_config.options.compression_mode = kCompressArchive;
  FileRecord record;
  record.path = "some/file";
  record.status.size = 100000;
  record.room_left = 1024;
  for (mode_t type : {S_IFDIR, S_IFLNK, S_IFCHR, S_IFIFO}) {
    record.status.mode = type | 0644;
    EXPECT_FALSE(compression_wanted(record)) << std::oct << type;
  }
  record.status.mode = S_IFREG | 0644;
  record.link_name = "some/other";
  EXPECT_FALSE(compression_wanted(record));
  record.link_name.clear();
  EXPECT_TRUE(compression_wanted(record));
  run_config.options.compression_mode = kCompressMeasure;  // an estimate never compresses
  EXPECT_FALSE(compression_wanted(record));
}

// Only a name ending in exactly ".Z" stays plain: lower case, a longer suffix, a bare "Z" without
// the dot and a ".Z" directory in the middle of the path are all compressed.
TEST(CompressionChoiceTest, NamesEndingInTheCompressedSuffixStayPlain) {
  run_config = RunConfig{};
  run_state().compression = kCompressionLzw;
  run_config.options.compression_mode = kCompressArchive;
  struct NameCase {
    const char* path;
    bool wanted;
  };
  const NameCase cases[] = {
      {"some/file.Z", false}, {".Z", false},    {"some/file.z", true},
      {"some/file.Zip", true}, {"some/Z", true}, {"some.Z/file", true},
  };
  for (const NameCase& c : cases) {
    FileRecord record;
    record.path = c.path;
    record.status.mode = S_IFREG | 0644;
    record.status.size = 100000;
    record.room_left = 1024;
    EXPECT_EQ(compression_wanted(record), c.wanted) << c.path;
  }
}

// --- A file that changes between the two passes -----------------------------

enum class Change { kGrows, kShrinks, kNewContents, kBecomesCompressed };

// Shared by the hooks below and the fixture: the size the measuring pass must have read, which
// change to make, and whether it has been made, so the file changes once per run.
long watched_size = 0;
Change change = Change::kGrows;
bool changed = false;

// Counts only the bytes handed out on the watched descriptor, so changing_lseek can tell when the
// measuring pass has read the whole file.
ssize_t counting_read(int fd, void* buffer, size_t count) {
  ssize_t got = real_calls.read(fd, buffer, count);
  if (fd == watched_fd && got > 0) bytes_given += got;
  return got;
}

// kGrows appends 20000 bytes; kShrinks truncates, so 60000 bytes become 20000 bytes of 'q';
// kNewContents overwrites the same length with other bytes; kBecomesCompressed writes a short text
// over the start without truncating, which the compressor reports as already compressed.
void change_watched_file() {
  std::string text;
  int flags = O_WRONLY;
  switch (change) {
    case Change::kGrows:
      text = testsupport::pseudo_random_bytes(20000, 9);
      flags |= O_APPEND;
      break;
    case Change::kShrinks:
      flags |= O_TRUNC;
      text = std::string(static_cast<std::size_t>(watched_size / 3), 'q');
      break;
    case Change::kNewContents:
      text = testsupport::pseudo_random_bytes(static_cast<std::size_t>(watched_size), 11);
      break;
    case Change::kBecomesCompressed:
      text = "\x1f\x9d\x90 already a stream";
      break;
  }
  // No O_CREAT, so the mode argument is unused; the real calls keep this write out of the hooks'
  // counting.
  int fd = real_calls.open(watched_path.c_str(), flags, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(real_calls.write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  real_calls.close(fd);
  // A modification time that differs from the one measured, whatever the clock did.
  struct stat status{};
  ASSERT_EQ(real_calls.stat(watched_path.c_str(), &status), 0);
  // Pushing the modification time 100 seconds past the stored one makes the change visible even
  // when the write lands in the same second as the measurement.
  struct utimbuf times{status.st_atime, status.st_mtime + 100};
  ASSERT_EQ(real_calls.utime(watched_path.c_str(), &times), 0);
}

// The rewind after the measuring pass read the whole file is the moment
// between the two passes.
off_t changing_lseek(int fd, off_t offset, int whence) {
  // Earlier seeks, seeks on other descriptors and any rewind after the change pass straight
  // through; only the first rewind to offset 0 after all `watched_size` bytes were read triggers
  // it.
  if (fd == watched_fd && offset == 0 && whence == SEEK_SET && bytes_given >= watched_size && !changed) {
    changed = true;
    change_watched_file();
  }
  return real_calls.lseek(fd, offset, whence);
}

// source_message is the message the checks after the data give for the case: 20 when the file
// grew, 19 when it shrank or now looks compressed, 128 for new contents.
struct ChangeCase {
  Change change;
  const char* reason;
  int source_message;  // what the checks after the data say about the file
};

class ChangedBetweenPassesTest : public ::testing::Test {
 protected:
  // ZBUFSIZE of 3584 is two 1792-byte data blocks, and the hooks go in after the run is reset so
  // they are the calls the archiving pass uses.
  void SetUp() override {
    saved_ = system_calls;
    saved_params_ = global_params;
    start_creation_test_run(dir_.file("archive.vor"));
    run_state().compression = kCompressionLzw;
    run_config.options.compression_mode = kCompressArchive;
    // A buffer of two blocks' worth: the stream of the watched file does not
    // fit, so the file is compressed a second time while its blocks are written.
    global_params.ZBUFSIZE = 3584;
    lzw_setmode(0);
    system_calls.open = watching_open;
    system_calls.read = counting_read;
    system_calls.lseek = changing_lseek;
  }
  // Restores the real calls and parameters and clears the device and the selection; the looping
  // test calls it by hand between cases too.
  void TearDown() override {
    system_calls = saved_;
    global_params = saved_params_;
    reset_archive_device();
    reset_selected_names();
  }

  // Writes both files fresh, selects their directory and returns the decoded archive; `changed` is
  // cleared so the hook fires again in this run.
  testsupport::DecodedArchive create(const std::string& contents) {
    watched_path = dir_.file("tree/watched");
    watched_size = static_cast<long>(contents.size());
    changed = false;
    testsupport::put_file(watched_path, contents);
    testsupport::put_file(dir_.file("tree/other"), other_);
    add_name_to_selection(dir_.file("tree"));
    // Each case is a run of its own: the archive of the case before, with
    // the same archive time, would be the volume in hand written again.
    std::remove(run_state().archive.c_str());
    create_archive();
    return testsupport::decode_archive(testsupport::read_file(run_state().archive).value_or(""));
  }

  SystemCalls saved_{};
  GlobalParams saved_params_{};
  testsupport::TempDir dir_;
  // Small enough to stay plain, inside its header.
  std::string other_ = testsupport::pseudo_random_bytes(1000, 5);
};

// Lines cycle through 977 numbers and the result is cut to exactly `size` bytes, so the stream of
// 60000 bytes is far larger than the two-block buffer yet still compresses.
std::string compressible_text(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "line " + std::to_string(line % 977) + " of a text that compresses well\n";
  text.resize(size);
  return text;
}

// TearDown then SetUp give every case a fresh fixture, including the first, which undoes the SetUp
// the framework already ran.
TEST_F(ChangedBetweenPassesTest, Gives192AndNeverMoreBlocksThanAnnounced) {
  const ChangeCase cases[] = {
      {Change::kGrows, "modified during compression", 20},
      {Change::kShrinks, "modified during compression", 19},
      {Change::kNewContents, "modified during compression", 128},
      {Change::kBecomesCompressed, "file is compressed", 19},
  };
  const std::string original = compressible_text(60000);
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.reason + std::string(" / ") + std::to_string(c.source_message));
    TearDown();
    SetUp();
    change = c.change;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    testsupport::DecodedArchive archive = create(original);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // The MAGIC line goes to standard output and appears only in the case where the file now
    // starts like a compressed stream.
    EXPECT_EQ(out.find("c_lzw_fillinbuf: FILE is compressed - MAGIC\n") != std::string::npos,
              c.change == Change::kBecomesCompressed);
    EXPECT_TRUE(changed);
    // Every block is where its header said: the next file is intact.
    EXPECT_TRUE(archive.problems.empty()) << archive.problems.front();
    const testsupport::ArchivedFile* watched = archive.find(watched_path);
    ASSERT_NE(watched, nullptr);
    EXPECT_NE(watched->flags & kFlagCompressed, 0u);
    EXPECT_EQ(watched->data_blocks, watched->announced_blocks);
    // More than two blocks shows the data went past the buffer and was compressed the second time
    // straight into blocks.
    EXPECT_GT(watched->data_blocks, 2);
    const testsupport::ArchivedFile* other = archive.find(dir_.file("tree/other"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->data == other_);
    EXPECT_EQ(message_count(192), 1);
    std::string line = "[E192] \"" + watched_path + "\": compression error (" + c.reason + "), data is corrupted";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    for (int message : {19, 20, 128}) {
      EXPECT_EQ(message_count(message), message == c.source_message ? 1 : 0) << message;
    }
    // Exactly one overflow: the watched file's stream did not fit the buffer, and the 1000-byte
    // other file stays plain inside its header.
    EXPECT_EQ(run_stats.compression_overflows, 1);
  }
}

// Presetting `changed` keeps changing_lseek from firing, so both passes read the same 60000 bytes
// and the run must stay silent.
TEST_F(ChangedBetweenPassesTest, AnUnchangedFileIsCompressedTwiceToTheSameStream) {
  change = Change::kGrows;
  changed = true;  // never changed
  watched_path = dir_.file("tree/watched");
  const std::string original = compressible_text(60000);
  testing::internal::CaptureStderr();
  watched_size = static_cast<long>(original.size());
  testsupport::put_file(watched_path, original);
  testsupport::put_file(dir_.file("tree/other"), other_);
  add_name_to_selection(dir_.file("tree"));
  create_archive();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  testsupport::DecodedArchive archive =
      testsupport::decode_archive(testsupport::read_file(run_state().archive).value_or(""));
  EXPECT_TRUE(archive.problems.empty());
  const testsupport::ArchivedFile* watched = archive.find(watched_path);
  ASSERT_NE(watched, nullptr);
  EXPECT_EQ(watched->size, original.size());
  EXPECT_EQ(watched->data.substr(0, 3), std::string("\x1f\x9d\x90", 3));
  EXPECT_EQ(run_stats.compression_overflows, 1);
  EXPECT_EQ(run_stats.max_compressed_size, static_cast<long>(watched->data.size()));
  // A plain file of 60000 bytes would take ceil(60000 / 1792) = 34 data blocks (33 full blocks
  // hold 59136 bytes, leaving 864), so the blocks saved are 34 minus the compressed block count.
  const long plain_blocks = (60000 + 1791) / 1792;
  EXPECT_EQ(run_stats.compression_blocks_saved, plain_blocks - watched->data_blocks);
}

}  // namespace
}  // namespace vor
