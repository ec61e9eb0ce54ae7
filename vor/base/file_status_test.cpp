/*
 * Tests get_status and its siblings on files in the capture directory. statfs and open are
 * replaced through system_calls to inject file-system types and to record the automount trigger.
 * SetUp forgets the mark cache and injects an ordinary file system with blocks, so no test
 * inherits a cached device; TearDown forgets the cache again. kMarked and kRootFs depend on the
 * real machine, so they are masked off before most comparisons.
 */
#include "vor/base/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

// What the injected statfs answers.
struct statfs injected_filesystem;
// Counts fake_statfs calls, to show that statfs runs once per device.
int statfs_calls = 0;
int fake_statfs(const char*, struct statfs* info) {
  ++statfs_calls;
  *info = injected_filesystem;
  return 0;
}
// Fails with EACCES, which appears as errno 13 in the W251 warning.
int failing_statfs(const char*, struct statfs*) {
  errno = EACCES;
  return -1;
}

class FileStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_filesystem_marks();
    statfs_calls = 0;
    injected_filesystem = {};
    injected_filesystem.f_blocks = 1000;
    injected_filesystem.f_type = 0xEF53;
    file_ = capture_.file("plain");
    std::ofstream(file_) << "some data";
  }
  void TearDown() override { forget_filesystem_marks(); }
  // Injects the type and blocks and forgets the cache, so the next get_status asks statfs again.
  // Returns the marks without kMarked and kRootFs.
  unsigned marks_with(long type, unsigned long blocks) {
    injected_filesystem.f_type = type;
    injected_filesystem.f_blocks = blocks;
    system_calls.statfs = fake_statfs;
    forget_filesystem_marks();
    FileStatus status;
    EXPECT_TRUE(get_status(file_, &status, true));
    return status.fs_marks & ~(kMarked | kRootFs);
  }
  ReportCapture capture_;
  std::string file_;
};

TEST_F(FileStatusTest, MarksOfInjectedFileSystems) {
  struct Case {
    long type;
    unsigned long blocks;
    unsigned marks;
  };
  const Case cases[] = {
      {0xEF53, 1000, 0},                           // an ordinary disk
      {0x9fa0, 0, kNoBlocksFs},                    // /proc: no blocks
      {kAutomounterMagic, 0, 0},                   // the automounter has none either
      {kNfsMagic, 500, kRemoteFs},                 // NFS
      {kNfsMagic, 0, kRemoteFs},                   // NFS reporting no blocks
      {kSmbMagic, 500, kRemoteFs},                 // SMB
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marks_with(c.type, c.blocks), c.marks) << std::hex << c.type << " " << c.blocks;
    struct statfs info{};
    info.f_type = c.type;
    info.f_blocks = c.blocks;
    // filesystem_marks is called directly, so kMarked stays in. It is set whenever another mark
    // is, and also for any file system with no blocks, which is why the automounter case expects
    // kMarked alone.
    unsigned expected_present = c.marks != 0 || c.blocks == 0 ? static_cast<unsigned>(kMarked) : 0u;
    EXPECT_EQ(filesystem_marks(info), c.marks | expected_present) << std::hex << c.type;
  }
}

TEST_F(FileStatusTest, FileSystemIsExaminedOncePerDevice) {
  system_calls.statfs = fake_statfs;
  FileStatus status;
  std::string other = capture_.file("other");
  std::ofstream(other) << "x";
  // All three paths lie in the capture directory on one device, so only the first call reaches
  // statfs.
  ASSERT_TRUE(get_status(file_, &status, false));
  ASSERT_TRUE(get_status(other, &status, false));
  ASSERT_TRUE(get_status(capture_.dir(), &status, false));
  EXPECT_EQ(statfs_calls, 1);
}

TEST_F(FileStatusTest, FailingStatfsIsAWarningAndLeavesNoMarks) {
  system_calls.statfs = failing_statfs;
  FileStatus status;
  // A failing statfs does not make get_status fail; it only warns and leaves no file-system marks.
  ASSERT_TRUE(get_status(file_, &status, false));
  EXPECT_EQ(status.fs_marks & ~(kMarked | kRootFs), 0u);
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [W251] \"" + file_ + "\": statfs failed: errno = 13, Permission denied"});
}

TEST_F(FileStatusTest, FieldsComeFromTheSystemStatus) {
  struct stat s{};
  ASSERT_EQ(lstat(file_.c_str(), &s), 0);
  FileStatus status;
  ASSERT_TRUE(get_status(file_, &status, false));
  EXPECT_EQ(status.mode, s.st_mode);
  EXPECT_EQ(status.inode, s.st_ino);
  EXPECT_EQ(status.device, s.st_dev);
  // 9 is the length of "some data", written in SetUp.
  EXPECT_EQ(status.size, 9);
  EXPECT_EQ(status.uid, s.st_uid);
  EXPECT_EQ(status.mtime, s.st_mtime);
  EXPECT_EQ(status.nlink, 1u);
  struct stat root{};
  ASSERT_EQ(stat("/", &root), 0);
  // kRootFs must agree with whether the capture directory lies on the root file system.
  EXPECT_EQ((status.fs_marks & kRootFs) != 0, s.st_dev == root.st_dev);
}

TEST_F(FileStatusTest, SparseRegularFileIsMarked) {
  std::string sparse = capture_.file("sparse");
  int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  // 4 << 20 gives a size of 4194304 bytes with nothing written, so the file has fewer blocks than
  // its size needs.
  ASSERT_EQ(ftruncate(fd, 4 << 20), 0);
  close(fd);
  FileStatus status;
  ASSERT_TRUE(get_status(sparse, &status, false));
  EXPECT_EQ(status.fs_marks & (kMarked | kSparseFile), kMarked | kSparseFile);
  ASSERT_TRUE(get_status(file_, &status, false));
  EXPECT_EQ(status.fs_marks & kSparseFile, 0u);
}

TEST_F(FileStatusTest, RemoteDeviceNamesFailButOtherColonsAreExamined) {
  FileStatus status;
  errno = 0;
  // errno was cleared above, so EOPNOTSUPP can only come from get_status. The names after it hold
  // a colon not followed by /dev/, so they are real files and succeed.
  EXPECT_FALSE(get_status("tapehost:/dev/rmt0", &status, false));
  EXPECT_EQ(errno, EOPNOTSUPP);
  std::string colon = capture_.file("a:b");
  std::ofstream(colon) << "x";
  EXPECT_TRUE(get_status(colon, &status, false));
  std::string colon_dev = capture_.file("x:dev");
  std::ofstream(colon_dev) << "x";
  EXPECT_TRUE(get_status(colon_dev, &status, false));
}

TEST_F(FileStatusTest, MissingFileReportsCantStatOnlyWhenAsked) {
  FileStatus status;
  EXPECT_FALSE(get_status(capture_.file("none"), &status, false));
  EXPECT_TRUE(capture_.diagnostics().empty());
  EXPECT_FALSE(get_status(capture_.file("none"), &status, true));
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [W013] \"" + capture_.file("none") +
                                     "\": can't stat: errno = 2, No such file or directory"});
}

// Records the paths opened, to see the automount trigger.
std::vector<std::string> opened;
// Opens for real after recording, so the trigger still takes place.
int recording_open(const char* path, int flags, mode_t mode) {
  opened.push_back(path);
  return ::open(path, flags, mode);
}

TEST_F(FileStatusTest, DirectoryIsOpenedOnlyWithAutomount) {
  system_calls.open = recording_open;
  FileStatus status;
  for (bool automount : {true, false}) {
    opened.clear();
    global_params.VORAUTOMOUNT = automount;
    ASSERT_TRUE(get_status(capture_.dir(), &status, false));
    ASSERT_TRUE(get_status(file_, &status, false));
    // Only the directory is opened, as path/., and only with VORAUTOMOUNT; the regular file never
    // is.
    EXPECT_EQ(opened, automount ? std::vector<std::string>{capture_.dir() + "/."} : std::vector<std::string>{});
  }
}

TEST_F(FileStatusTest, SymbolicLinkIsNotFollowedAndItsTargetIsRead) {
  std::string link = capture_.file("link");
  ASSERT_EQ(symlink("plain", link.c_str()), 0);
  FileStatus status;
  std::string target;
  // read_link_status looks at the link itself: the status is a link and its target "plain" is
  // read.
  ASSERT_TRUE(read_link_status(link, &status, &target, true));
  EXPECT_TRUE(S_ISLNK(status.mode));
  EXPECT_EQ(target, "plain");
  // follow true gives the regular file it points to, false gives the link.
  ASSERT_TRUE(plain_status(link, &status, true, true));
  EXPECT_TRUE(S_ISREG(status.mode));
  ASSERT_TRUE(plain_status(link, &status, true, false));
  EXPECT_TRUE(S_ISLNK(status.mode));
  ASSERT_TRUE(read_link_status(file_, &status, &target, true));
  // For a file that is not a link, the target is cleared to empty.
  EXPECT_EQ(target, "");
}

TEST_F(FileStatusTest, TargetStatusFollowsALinkAndKeepsTheMarks) {
  std::string link = capture_.file("to_plain");
  ASSERT_EQ(symlink("plain", link.c_str()), 0);
  std::string sparse = capture_.file("sparse");
  int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(ftruncate(fd, 4 << 20), 0);
  close(fd);
  std::string to_sparse = capture_.file("to_sparse");
  ASSERT_EQ(symlink("sparse", to_sparse.c_str()), 0);
  struct stat s{};
  ASSERT_EQ(stat(file_.c_str(), &s), 0);
  FileStatus status;
  ASSERT_TRUE(target_status(link, &status));
  EXPECT_TRUE(S_ISREG(status.mode));
  EXPECT_EQ(status.inode, s.st_ino);
  EXPECT_EQ(status.size, 9);
  ASSERT_TRUE(target_status(to_sparse, &status));
  EXPECT_EQ(status.fs_marks & (kMarked | kSparseFile), kMarked | kSparseFile);
  std::string dangling = capture_.file("dangling");
  ASSERT_EQ(symlink("none", dangling.c_str()), 0);
  // A dangling link and a remote name both give false, and nothing is reported.
  EXPECT_FALSE(target_status(dangling, &status));
  EXPECT_FALSE(target_status("tapehost:/dev/rmt0", &status));
  EXPECT_TRUE(capture_.diagnostics().empty()) << "nothing is reported";
}

TEST_F(FileStatusTest, DescriptorStatusIsTheStatusOfTheOpenFile) {
  int fd = open(file_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat s{};
  ASSERT_EQ(fstat(fd, &s), 0);
  FileStatus status;
  ASSERT_TRUE(descriptor_status(fd, &status));
  EXPECT_EQ(status.inode, s.st_ino);
  EXPECT_EQ(status.mtime, s.st_mtime);
  EXPECT_EQ(status.size, 9);
  close(fd);
  // The descriptor is already closed, so fstat fails and false comes back.
  EXPECT_FALSE(descriptor_status(fd, &status));
}

}  // namespace
}  // namespace vor
