// Creation in one process with faults injected into the system calls: files
// that shrink, grow, change or fail to read while they are archived.
#include "vor/archive/archive_creation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive_contents.h"
#include "vor/archive/creation_test_support.h"
#include "vor/select/file_selection.h"
#include "file_tree.h"
#include "run_program.h"
#include "vor/device/archive_device.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

using namespace watched_file;

// How reads of the watched file misbehave.
enum class Fault { kShrinks, kGrows, kFailsFirst, kFailsLater, kChanges };

// Read by faulty_read and by the three stat wrappers; each case sets it before create_tree. The
// watched file holds kFileSize bytes, 9000 here.
Fault fault = Fault::kShrinks;
constexpr long kFileSize = 9000;

// Reads of any descriptor other than watched_fd pass straight through, and bytes_given totals what
// the watched file has handed out. With kShrinks, say bytes_given is 4096 and count is 2048: count
// is cut to 404, and after that every read returns 0, so only 4500 bytes ever arrive. With kGrows,
// once the real 9000 bytes are given, each read fills the whole buffer with 'g' and never reports
// end of file. With kFailsLater, exactly 1792 bytes arrive before EIO.
ssize_t faulty_read(int fd, void* buffer, size_t count) {
  if (fd != watched_fd) return real_calls.read(fd, buffer, count);
  switch (fault) {
    case Fault::kShrinks:
      if (bytes_given >= kFileSize / 2) return 0;
      count = std::min<size_t>(count, kFileSize / 2 - bytes_given);
      break;
    case Fault::kGrows:
      if (bytes_given >= kFileSize) {
        std::memset(buffer, 'g', count);
        return static_cast<ssize_t>(count);
      }
      break;
    case Fault::kFailsFirst:
      errno = EIO;
      return -1;
    case Fault::kFailsLater:
      if (bytes_given >= 1792) {
        errno = EIO;
        return -1;
      }
      count = std::min<size_t>(count, 1792 - bytes_given);
      break;
    case Fault::kChanges:
      break;
  }
  ssize_t got = real_calls.read(fd, buffer, count);
  if (got > 0) bytes_given += got;
  return got;
}

// With kChanges, and only after all 9000 bytes have been read, the watched path reports a
// modification time 60 seconds later, so a check made after the data sees a changed file; before
// that it sees the true time.
int changing_stat(const char* path, struct stat* status) {
  int result = real_calls.stat(path, status);
  if (result == 0 && fault == Fault::kChanges && watched_path == path && bytes_given >= kFileSize)
    status->st_mtime += 60;
  return result;
}
int changing_lstat(const char* path, struct stat* status) {
  int result = real_calls.lstat(path, status);
  if (result == 0 && fault == Fault::kChanges && watched_path == path && bytes_given >= kFileSize)
    status->st_mtime += 60;
  return result;
}

// The same shift for the watched descriptor, which a check on the open file goes through.
int changing_fstat(int fd, struct stat* status) {
  int result = real_calls.fstat(fd, status);
  if (result == 0 && fault == Fault::kChanges && fd == watched_fd && bytes_given >= kFileSize)
    status->st_mtime += 60;
  return result;
}

// Message numbers are counted with message_count. An empty stored_start means the first 1792 bytes
// of the real contents are expected.
struct FaultCase {
  Fault fault;
  int message;        // the report expected
  int other_message;  // a second one, or 0
  std::string stored_start;  // what the archived data starts with
  std::size_t stored_size;
};

class ArchiveCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is saved before any wrapper is installed, so TearDown brings back the real calls.
    saved_ = system_calls;
    start_creation_test_run(dir_.file("archive.vor"));
    // Pseudo-random contents from seed 3, so zero-filled or 'g' data cannot pass for the file's
    // own bytes.
    contents_ = testsupport::pseudo_random_bytes(kFileSize, 3);
    testsupport::put_file(dir_.file("tree/file"), contents_);
    watched_path = dir_.file("tree/file");
    system_calls.open = watching_open;
    system_calls.read = faulty_read;
    system_calls.stat = changing_stat;
    system_calls.lstat = changing_lstat;
    system_calls.fstat = changing_fstat;
  }
  void TearDown() override {
    system_calls = saved_;
    reset_archive_device();
    reset_selected_names();
  }

  testsupport::DecodedArchive create_tree() {
    add_name_to_selection(dir_.file("tree"));
    // Each case is a run of its own: the archive of the case before, with
    // the same archive time, would be the volume in hand written again.
    std::remove(run_state().archive.c_str());
    create_archive();
    // A missing archive decodes as an empty byte string.
    return testsupport::decode_archive(testsupport::read_file(run_state().archive).value_or(""));
  }

  SystemCalls saved_{};
  testsupport::TempDir dir_;
  std::string contents_;
};

// Whatever the fault, the watched file stays in the archive at its recorded 9000 bytes, so the
// following archive layout is kept. For kFailsFirst nothing is read, the data starts with 16 zero
// bytes and report 194 is made once. For kFailsLater the first 1792 bytes are real, and reports 18
// and 232 each appear once.
TEST_F(ArchiveCreationTest, FileProblemsDuringArchivingAreReportedAndTheSizeKept) {
  const FaultCase cases[] = {
      {Fault::kShrinks, 19, 0, "", kFileSize},
      {Fault::kGrows, 20, 0, "", kFileSize},
      {Fault::kFailsFirst, 194, 0, std::string(16, '\0'), kFileSize},
      {Fault::kFailsLater, 18, 232, "", kFileSize},
      {Fault::kChanges, 128, 0, "", kFileSize},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.message);
    // Reports, device and selection persist across runs in one process, so each case starts from
    // cleared state.
    reset_reporting_state();
    reset_archive_device();
    reset_selected_names();
    fault = c.fault;
    testsupport::DecodedArchive archive = create_tree();
    EXPECT_TRUE(archive.problems.empty());
    const testsupport::ArchivedFile* file = archive.find(watched_path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->data.size(), c.stored_size);
    std::string expected_start = c.stored_start.empty() ? contents_.substr(0, 1792) : c.stored_start;
    EXPECT_TRUE(file->data.substr(0, expected_start.size()) == expected_start);
    EXPECT_EQ(message_count(c.message), 1);
    if (c.other_message != 0) {
      EXPECT_EQ(message_count(c.other_message), 1);
    }
    // 18 and 232 are not in this list, so they are checked only in the case that expects them.
    for (int other : {19, 20, 194, 128}) {
      if (other != c.message) {
        EXPECT_EQ(message_count(other), 0) << other;
      }
    }
  }
}

// Half the file, 4500 bytes, arrives; the other 4500 bytes must be zeros, not left-over or
// repeated data.
TEST_F(ArchiveCreationTest, ShrunkFileIsZeroFilledToItsRecordedSize) {
  fault = Fault::kShrinks;
  testsupport::DecodedArchive archive = create_tree();
  const testsupport::ArchivedFile* file = archive.find(watched_path);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->data.substr(0, kFileSize / 2) == contents_.substr(0, kFileSize / 2));
  EXPECT_TRUE(file->data.substr(kFileSize / 2) == std::string(kFileSize - kFileSize / 2, '\0'));
}

// Every read fails, so whether a test read happens decides the outcome. At level 2 it happens for
// mode 0644. At level 1 it happens for 02644 (set-group-ID, no group execute) but not for 02654 or
// 0644. At level 0 it never happens. A failed test read leaves the file out, with reports 18 and
// 232. Otherwise the file is archived and only 194 is reported.
TEST_F(ArchiveCreationTest, TheTestReadKeepsAFileThatCannotBeReadOutOfTheArchive) {
  struct Case {
    long level;
    mode_t mode;
    bool test_read;  // a test read is made (and fails)
  };
  // A process-wide parameter: it is restored after the loop so later tests see the level they
  // started with.
  const long saved_level = global_params.READCHECKLEVEL;
  fault = Fault::kFailsFirst;
  for (const Case& c : {Case{2, 0644, true}, Case{1, 02644, true}, Case{1, 02654, false}, Case{1, 0644, false},
                        Case{0, 02644, false}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " mode " << std::oct << c.mode);
    reset_reporting_state();
    reset_archive_device();
    reset_selected_names();
    global_params.READCHECKLEVEL = c.level;
    ASSERT_EQ(chmod(watched_path.c_str(), c.mode), 0);
    testsupport::DecodedArchive archive = create_tree();
    EXPECT_TRUE(archive.problems.empty());
    EXPECT_EQ(archive.find(watched_path) == nullptr, c.test_read);
    EXPECT_EQ(message_count(18), c.test_read ? 1 : 0);
    EXPECT_EQ(message_count(232), c.test_read ? 1 : 0);
    EXPECT_EQ(message_count(194), c.test_read ? 0 : 1);
  }
  global_params.READCHECKLEVEL = saved_level;
}

}  // namespace
}  // namespace vor
