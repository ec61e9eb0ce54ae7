/*
 * Tests the access checks and the file-creation helpers as root. The checks that matter fork a
 * child whose real ids are nobody's while its effective ids stay root, so they can show that the
 * real user decides. The fixture makes a private file and a public file in the capture directory,
 * and ReportCapture collects what each call reports. Each test then compares the return values,
 * the resulting file modes and owners, and the exact diagnostic lines.
 */
#include "vor/base/access_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "vor/base/file_creation.h"
#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

// The uid and gid the child takes as its real ids; the ownership checks compare st_uid and st_gid
// against this value.
constexpr uid_t kNobody = 65534;

// Runs `check` in a child whose real uid and gid are nobody's while the
// effective ones stay root (as in a set-uid vor), and returns its result.
bool as_real_user_nobody(const std::function<bool()>& check) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(kNobody, 0, 0) != 0 || setresuid(kNobody, 0, 0) != 0) _exit(3);
    // Keeps the options' record of the real ids in step with the process, for library code that
    // reads the ids from there, such as the ownership policy.
    run_config.options.real_uid = kNobody;
    run_config.options.real_gid = kNobody;
    // _exit() keeps the child from running the parent's exit handlers or flushing its copied stdio
    // buffers.
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only exit code 3 fails here; a check that simply returned false exits with 1 and passes this
  // expectation.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not change the real uid";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class AccessChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Without search permission on the directory, nobody could reach either file, and every check
    // would fail whatever the file modes.
    chmod(capture_.dir().c_str(), 0755);
    private_file_ = capture_.file("private");
    public_file_ = capture_.file("public");
    std::ofstream(private_file_) << "p";
    std::ofstream(public_file_) << "q";
    // Root owns both files: nobody may not read or write the private file but may see that it
    // exists, and may read and write the public one but not execute it.
    chmod(private_file_.c_str(), 0600);
    chmod(public_file_.c_str(), 0666);
  }
  ReportCapture capture_;
  std::string private_file_, public_file_;
};

TEST_F(AccessChecksTest, TheRealUserDecides) {
  struct Case {
    const char* name;
    int how;
    bool allowed;
  };
  const Case cases[] = {
      {"private", kMayRead, false}, {"private", kMayWrite, false}, {"private", kExists, true},
      {"public", kMayRead, true},   {"public", kMayWrite, true},   {"public", kMayExecute, false},
      {"none", kExists, false},
  };
  for (const Case& c : cases) {
    std::string path = capture_.file(c.name);
    // The child works on a forked copy of `path` and `c`, so capturing them by reference is
    // enough.
    EXPECT_EQ(as_real_user_nobody([&] { return check_access(path, c.how, false); }), c.allowed)
        << c.name << " " << c.how;
  }
}

TEST_F(AccessChecksTest, RefusalsReportByKind) {
  std::string none = capture_.file("none");
  // This runs as root without a fork, so every refusal comes from ENOENT. The errno text in each
  // line shows that errno survives from access() until the report.
  EXPECT_FALSE(check_access(none, kMayRead, true));
  EXPECT_FALSE(check_access(none, kMayWrite, true));
  EXPECT_FALSE(check_access(none, kExists, true));
  // An execute refusal falls into the "otherwise" message, 12, just as an existence refusal does.
  EXPECT_FALSE(plain_access(none, kMayExecute, true));
  EXPECT_EQ(capture_.diagnostics(),
            (std::vector<std::string>{
                "vor: [W058] \"" + none + "\": can't access for read: errno = 2, No such file or directory",
                "vor: [W057] \"" + none + "\": can't access for write: errno = 2, No such file or directory",
                "vor: [W012] \"" + none + "\": no file: errno = 2, No such file or directory",
                "vor: [W012] \"" + none + "\": no file: errno = 2, No such file or directory"}));
}

TEST_F(AccessChecksTest, SymbolicLinkRule) {
  std::string dangling = capture_.file("dangling");
  std::string to_private = capture_.file("to-private");
  std::string to_public = capture_.file("to-public");
  // The link target is relative, so it resolves inside the capture directory.
  ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
  ASSERT_EQ(symlink("private", to_private.c_str()), 0);
  ASSERT_EQ(symlink("public", to_public.c_str()), 0);
  // Reading, executing and existence hold for any link; writing needs a writable target.
  for (int how : {kMayRead, kMayExecute, kExists}) {
    EXPECT_TRUE(check_access(dangling, how, false)) << how;
    EXPECT_TRUE(as_real_user_nobody([&] { return check_access(to_private, how, false); })) << how;
    EXPECT_FALSE(plain_access(dangling, how, false)) << how;
  }
  // Writing follows the link, so a missing target is refused even for root.
  EXPECT_FALSE(check_access(dangling, kMayWrite, false));
  EXPECT_FALSE(as_real_user_nobody([&] { return check_access(to_private, kMayWrite, false); }));
  EXPECT_TRUE(as_real_user_nobody([&] { return check_access(to_public, kMayWrite, false); }));
}

TEST_F(AccessChecksTest, DirectoryOfAPath) {
  EXPECT_EQ(holding_directory("/a/b/c"), "/a/b");
  EXPECT_EQ(holding_directory("/c"), "/");
  EXPECT_EQ(holding_directory("c"), ".");
  EXPECT_EQ(holding_directory("a/c"), "a");
  std::string locked = capture_.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  // The directory belongs to root with mode 0755, so nobody may not create entries in it.
  EXPECT_FALSE(as_real_user_nobody([&] { return check_dir_access(locked + "/new", kMayWrite, false); }));
  // This relies on /tmp being writable by every user.
  EXPECT_TRUE(as_real_user_nobody([&] { return check_dir_access("/tmp/new", kMayWrite, false); }));
  EXPECT_FALSE(check_dir_access("", kMayWrite, false));
  // This is the only line captured: the children run with report off, and the empty path reports
  // 34 although `report` is false.
  EXPECT_EQ(capture_.diagnostics(), std::vector<std::string>{"vor: [E034] internal bug in routine \"dir_access\""});
}

TEST_F(AccessChecksTest, CreateForUserGivesNewFilesToTheRealUser) {
  std::string open_dir = capture_.file("open");
  ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
  // chmod() after mkdir() because the umask may strip bits from the mode given to mkdir().
  chmod(open_dir.c_str(), 0777);
  std::string created = open_dir + "/list";
  EXPECT_TRUE(as_real_user_nobody([&] {
    int fd = create_for_user(created, 0644);
    return fd >= 0 && close(fd) == 0;
  }));
  struct stat s{};
  ASSERT_EQ(stat(created.c_str(), &s), 0);
  // A file that create_for_user() makes belongs to the real user, not to the effective root.
  EXPECT_EQ(s.st_uid, kNobody);
  EXPECT_EQ(s.st_gid, kNobody);
  // An existing file the user may not write, and a new one in a closed directory.
  EXPECT_FALSE(as_real_user_nobody([&] { return create_for_user(private_file_, 0644) >= 0; }));
  std::string closed = capture_.file("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  EXPECT_FALSE(as_real_user_nobody([&] { return create_for_user(closed + "/x", 0644) >= 0; }));
  // The refused creation leaves no file behind.
  EXPECT_NE(access((closed + "/x").c_str(), F_OK), 0);
  // An existing writable file is truncated and keeps its owner.
  EXPECT_TRUE(as_real_user_nobody([&] { return create_for_user(public_file_, 0644) >= 0; }));
  ASSERT_EQ(stat(public_file_.c_str(), &s), 0);
  EXPECT_EQ(s.st_size, 0);
  // The file was emptied, but its owner stays root.
  EXPECT_EQ(s.st_uid, 0u);
}

TEST_F(AccessChecksTest, OwnerPolicy) {
  std::string file = capture_.file("owned");
  std::ofstream(file) << "x";
  struct stat s{};
  // With chown_to_caller off, set_owner() applies the ids it is given.
  EXPECT_EQ(set_owner(file, 12, 34, false), 0);
  ASSERT_EQ(stat(file.c_str(), &s), 0);
  EXPECT_EQ(s.st_uid, 12u);
  EXPECT_EQ(s.st_gid, 34u);
  // With chown_to_caller on, the real ids in the options replace the 12 and 34 passed in.
  run_config.options.chown_to_caller = true;
  run_config.options.real_uid = 56;
  run_config.options.real_gid = 78;
  EXPECT_EQ(set_owner(file, 12, 34, false), 0);
  ASSERT_EQ(stat(file.c_str(), &s), 0);
  EXPECT_EQ(s.st_uid, 56u);
  EXPECT_EQ(s.st_gid, 78u);
  std::string link = capture_.file("owned-link");
  ASSERT_EQ(symlink("owned", link.c_str()), 0);
  // With the last argument true, a link is not touched, so the target keeps the owner 56 set
  // above.
  EXPECT_EQ(set_owner(link, 1, 1, true), 0);  // a link is left alone
  ASSERT_EQ(stat(file.c_str(), &s), 0);
  EXPECT_EQ(s.st_uid, 56u);
  // A missing file returns -1 and reports W042 with the errno text.
  EXPECT_EQ(set_owner(capture_.file("none"), 1, 1, false), -1);
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [W042] \"" + capture_.file("none") +
                                     "\": warning - error setting owner/group: errno = 2, No such file or directory"});
}

TEST_F(AccessChecksTest, SpecialFilesAndContiguousFiles) {
  std::string fifo = capture_.file("fifo");
  EXPECT_EQ(make_node(fifo, S_IFIFO | 0600, 0), 0);
  struct stat s{};
  ASSERT_EQ(lstat(fifo.c_str(), &s), 0);
  EXPECT_TRUE(S_ISFIFO(s.st_mode));
  // make_node() refuses the symbolic-link type with -1 and an internal-bug message.
  EXPECT_EQ(make_node(capture_.file("link"), S_IFLNK | 0777, 0), -1);
  std::string contiguous = capture_.file("contiguous");
  std::ofstream(contiguous) << "old contents";
  int fd = create_contiguous(contiguous, 0640);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "ab", 2), 2);
  close(fd);
  ASSERT_EQ(stat(contiguous.c_str(), &s), 0);
  // A size of 2 after writing "ab" shows that the old 12 bytes were dropped; the W060 warning is
  // still reported.
  EXPECT_EQ(s.st_size, 2);
  EXPECT_EQ(capture_.diagnostics(),
            (std::vector<std::string>{
                "vor: [E034] internal bug in routine \"s_mknod (symlink)\"",
                "vor: [W060] \"" + contiguous +
                    "\": warning - contiguous files not supported, extracted as a regular file"}));
}

}  // namespace
}  // namespace vor
