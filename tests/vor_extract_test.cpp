// End-to-end tests of extraction (-x): vor is run on archives composed in
// memory and recreates their files in a scratch folder, deciding about
// existing files as an administrator restoring a backup expects.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_tree.h"
#include "terminal_session.h"
#include "vor/format/block_format.h"
#include "vor/format/test_archive.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using vor::TestFile;

constexpr time_t kOld = 946684800;   // 2000
constexpr time_t kNew = 1262304000;  // 2010
constexpr time_t kFuture = 4102444800;  // 2100

class VorExtractTest : public testsupport::VorTest {
 protected:
  // Runs before each test; out_ has to exist here because every request built below uses it as
  // vor's working directory.
  void SetUp() override {
    out_ = dir_.file("out");
    mkdir(out_.c_str(), 0755);
  }

  // Writes the archive of `files`; the request to run
  // "vor <flags> -f archive names..." in the output folder.
  RunRequest extract_request(const std::vector<TestFile>& files, std::vector<std::string> args, const Env& env = {},
                             std::optional<unsigned> uid = std::nullopt) {
    // The archive is rewritten on every call, so a test that extracts twice may pass different
    // `files` each time. A failed write is recorded as a test failure, but the request is still
    // built.
    EXPECT_TRUE(vor::write_test_archive(archive(), files));
    // The archive option goes right after the first flag word: {"-x", "usr/bin/ls"} becomes {"-x",
    // "-f", archive(), "usr/bin/ls"}. `args` must not be empty, since front() and begin() + 1 are
    // used.
    std::vector<std::string> full = {args.front(), "-f", archive()};
    full.insert(full.end(), args.begin() + 1, args.end());
    // The defaults point the smart-restore pattern file and the remove log into the scratch
    // folder. The pattern file gets a body holding only a comment.
    Env with_defaults = {{"VORSMARTREST", dir_.file("smart")}, {"VORREMOVELOG", dir_.file("removelog")}};
    testsupport::write_file(dir_.file("smart"), "# none\n");
    // Caller entries are assigned after the defaults, so a test can override VORSMARTREST or
    // VORREMOVELOG, for example with a file that does not exist.
    for (const auto& [k, v] : env) with_defaults[k] = v;
    RunRequest request = vor_request(full, with_defaults);
    request.cwd = out_;
    // One number serves as both uid and gid. nullopt leaves vor running as the test's own user.
    request.run_as_uid = uid;
    request.run_as_gid = uid;
    return request;
  }

  // Writes the archive and runs vor to completion in out_, returning its exit code and captured
  // output.
  RunResult extract(const std::vector<TestFile>& files, std::vector<std::string> args, const Env& env = {},
                    std::optional<unsigned> uid = std::nullopt) {
    return testsupport::run_program(extract_request(files, std::move(args), env, uid));
  }

  std::string in_out(const std::string& name) const { return out_ + "/" + name; }
  // A missing file reads as "<missing>", so an equality check against the expected text fails with
  // a readable value.
  std::string contents(const std::string& name) const {
    return testsupport::read_file(in_out(name)).value_or("<missing>");
  }
  // lstat describes a symlink instead of following it. If the name is absent, the zero-initialised
  // struct comes back, so st_mode and st_ino are 0 and every S_IS* check is false.
  struct stat status(const std::string& name) const {
    struct stat st{};
    lstat(in_out(name).c_str(), &st);
    return st;
  }
  // Uses lstat, so a dangling symlink still counts as existing.
  bool exists(const std::string& name) const {
    struct stat st{};
    return lstat(in_out(name).c_str(), &st) == 0;
  }
  // Creates a disk file with a chosen mtime, which sets up the newer-or-older decisions vor makes
  // against archived entries.
  void put(const std::string& name, const std::string& text, time_t mtime) {
    testsupport::write_file(in_out(name), text);
    set_mtime(name, mtime);
  }
  void set_mtime(const std::string& name, time_t mtime) {
    // Access time and modification time both get the same whole-second value. Flags 0 follows a
    // symlink at the name.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, in_out(name).c_str(), times, 0);
  }
  // Lets uid 65534 reach the archive, write the log and the output folder.
  void open_to_unprivileged_user() {
    // 65534 is the uid and gid the unprivileged tests pass to extract(). Owning out_ lets that
    // user create entries in it.
    ASSERT_EQ(chown(out_.c_str(), 65534, 65534), 0);
    // dir_ must be searchable by others, or vor running as 65534 could not reach the archive under
    // it.
    chmod(dir_.path().c_str(), 0755);
    // log_path() comes from the fixture base. The log is created empty and made world-writable so
    // the unprivileged run can write to it.
    testsupport::write_file(log_path(), "");
    chmod(log_path().c_str(), 0666);
  }
  // Names in the output folder that a replacement through a temporary name
  // would leave behind.
  std::vector<std::string> temporary_names() const {
    // A leftover is any name that starts with "DELETE."; rfind(prefix, 0) == 0 is a prefix test.
    // An empty result means none was found, and it is also what comes back if out_ cannot be
    // opened.
    std::vector<std::string> found;
    DIR* dir = opendir(out_.c_str());
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).rfind("DELETE.", 0) == 0) found.push_back(entry->d_name);
    closedir(dir);
    return found;
  }

  // Runs `request` reading its archive from a pipe the test fills: the
  // first `before` bytes of `bytes`; once vor has read them and `ready`
  // holds, the signal `signal_number`; then the rest.
  RunResult run_fed(const RunRequest& request, const std::string& bytes, std::size_t before,
                    const std::function<bool()>& ready, int signal_number);

  std::string out_;
};

RunResult VorExtractTest::run_fed(const RunRequest& request, const std::string& bytes, std::size_t before,
                                  const std::function<bool()>& ready, int signal_number) {
  // vor's stdout and stderr go to these two files, and wait_program reads them back once the
  // process ends.
  const std::string out_path = dir_.file("fed.out");
  const std::string err_path = dir_.file("fed.err");
  int feed[2];
  if (pipe(feed) != 0) return {};
  // vor's stdin is the read end of the pipe. The test keeps its own copy of feed[0] open so
  // FIONREAD can tell it how many fed bytes are still unread.
  pid_t pid = testsupport::spawn_program(request, feed[0], -1, err_path, out_path);
  // Once vor has stopped reading, the rest of the archive goes nowhere.
  struct sigaction ignore{}, saved{};
  // Once vor stops reading and every read end is closed, writing the rest gets SIGPIPE. Ignoring
  // it turns that into a failed write instead of killing the test process; the saved handler is
  // restored before returning.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  // Writes bytes [from, to) in as many write calls as needed. A zero or failed write, such as
  // EPIPE after vor has stopped, ends the send silently.
  auto send = [&](std::size_t from, std::size_t to) {
    while (from < to) {
      ssize_t written = write(feed[1], bytes.data() + from, to - from);
      if (written <= 0) return;
      from += static_cast<std::size_t>(written);
    }
  };
  // The writes block, so this returns once the first `before` bytes are in the pipe, which is not
  // necessarily when vor has read them.
  send(0, before);
  // True once the pipe holds no unread bytes, meaning vor has consumed the whole first part.
  auto read_up = [&feed] {
    int unread = 0;
    return ioctl(feed[0], FIONREAD, &unread) == 0 && unread == 0;
  };
  // Polls every 10 ms for up to 1000 rounds, about 10 s. The signal goes out after that even if
  // the condition never held.
  for (int waited = 0; waited < 1000 && !(read_up() && ready()); ++waited) usleep(10000);
  // The test's read end is closed before the signal. After vor stops reading, later writes then
  // fail with EPIPE instead of blocking on a full pipe.
  close(feed[0]);
  kill(pid, signal_number);
  // The remainder is offered after the signal, so whatever vor still reads and writes shows how it
  // behaves after an interrupt.
  send(before, bytes.size());
  close(feed[1]);
  sigaction(SIGPIPE, &saved, nullptr);
  return testsupport::wait_program(pid, out_path, err_path);
}

// What -j shows for `size` bytes of data: the label and the count, the
// count again after every data block, then `eraser`.
std::string countdown_text(unsigned long size, const std::string& eraser) {
  // Each count is right-aligned in 12 columns, matching the 12 backspaces that erase it before the
  // next count.
  auto count = [](unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%12lu", value);
    return std::string(text);
  };
  std::string text = "File Bytes Remaining: " + count(size);
  // There is one update per data block, and the last block may be partial. With B =
  // kDataBytesPerBlock, a size of 2B+1 shows 2B+1, B+1, 1, then 0. A size of 0 shows only the
  // label and its count.
  for (unsigned long left = size; left > 0;) {
    left -= std::min(left, static_cast<unsigned long>(vor::kDataBytesPerBlock));
    text += std::string(12, '\b') + count(left);
  }
  // The eraser is whatever vor prints to clear the counter afterwards; each caller passes the
  // exact sequence for its kind of output.
  return text + eraser;
}

TEST_F(VorExtractTest, RecreatesTheFilesOfAnArchive) {
  // A regular-mode entry with a link field is a hard link to that archived name. A 0120000-mode
  // entry's link field is the symlink's target text.
  RunResult r = extract({{"top", 040750, "", "", 0, kOld},
                         {"top/text", 0100640, "some text\n", "", 0, kOld},
                         {"top/data", 0100600, std::string(5000, 'd'), "", 0, kOld},
                         {"top/link", 0120777, "", "text", 0, kOld},
                         {"top/hard", 0100640, "", "top/text", 0, kOld},
                         {"top/fifo", 010600, "", "", 0, kOld}},
                        {"-xv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "top\ntop/text\ntop/data\ntop/link\ntop/hard\ntop/fifo\n");
  EXPECT_EQ(contents("top/text"), "some text\n");
  EXPECT_TRUE(contents("top/data") == std::string(5000, 'd'));
  EXPECT_EQ(status("top/hard").st_ino, status("top/text").st_ino);
  EXPECT_TRUE(S_ISLNK(status("top/link").st_mode));
  EXPECT_TRUE(S_ISFIFO(status("top/fifo").st_mode));
  // The directory's mode and mtime are checked after files were created inside it. Creating them
  // moves a directory's mtime, so vor has to apply directory times after the contents.
  EXPECT_EQ(status("top").st_mode & 07777, 0750u);
  EXPECT_EQ(status("top").st_mtime, kOld);
  EXPECT_EQ(status("top/data").st_mtime, kOld);
}

// By default an archived file replaces a disk file only if the archived copy is newer. Here the
// disk copy is kNew and the archived one is kOld.
TEST_F(VorExtractTest, AnOlderArchivedFileIsNotRestoredUnlessDashUrSaysSo) {
  put("notes", "disk copy\n", kNew);
  std::vector<TestFile> files = {{"notes", 0100644, "archived copy\n", "", 0, kOld}};
  // Five v's give the reason (I245) and two give only "not restored" (I066). Neither run touches
  // the disk copy.
  RunResult kept = extract(files, {"-xvvvvv"});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("vor: [I245] \"notes\": skipped file, disk file mtime is same or newer\n"),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(contents("notes"), "disk copy\n");
  RunResult quiet = extract(files, {"-xvv"});
  EXPECT_NE(quiet.out.find("vor: [I066] \"notes\": not restored\n"), std::string::npos) << quiet.out;
  // -u r forces the older archived copy over the newer disk copy.
  RunResult forced = extract(files, {"-x", "-u", "r"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(contents("notes"), "archived copy\n");
}

// Both archive entries are newer than the disk objects, yet a change of kind is refused. Each
// refusal gets its own error line, the exit code is 2, and both disk objects stay as they were.
TEST_F(VorExtractTest, TypeConflictsAreErrors) {
  mkdir(in_out("was-dir").c_str(), 0755);
  put("was-file", "x\n", kOld);
  RunResult r = extract({{"was-dir", 0100644, "file\n", "", 0, kNew}, {"was-file", 040755, "", "", 0, kNew}},
                        {"-x"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [E221] \"was-dir\" : cannot overwrite directory with file\n"
            "vor: [E222] \"was-file\" : cannot overwrite file with directory\n");
  EXPECT_TRUE(S_ISDIR(status("was-dir").st_mode));
  EXPECT_EQ(contents("was-file"), "x\n");
}

// Naming one file restores only that file and the archived directories on its path, with their
// archived modes and mtimes; its siblings stay out.
TEST_F(VorExtractTest, ExtractingOneProgramAlsoRestoresItsDirectories) {
  RunResult r = extract({{"usr", 040755, "", "", 0, kOld},
                         {"usr/bin", 040711, "", "", 0, kOld},
                         {"usr/bin/ls", 0100755, "ls\n", "", 0, kOld},
                         {"usr/bin/cp", 0100755, "cp\n", "", 0, kOld},
                         {"usr/share", 040755, "", "", 0, kOld}},
                        {"-x", "usr/bin/ls"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(contents("usr/bin/ls"), "ls\n");
  EXPECT_EQ(status("usr/bin").st_mode & 07777, 0711u);
  // usr keeps its archived mtime even though usr/bin was created inside it, so directory times are
  // set after their contents.
  EXPECT_EQ(status("usr").st_mtime, kOld);
  EXPECT_FALSE(exists("usr/bin/cp"));
  EXPECT_FALSE(exists("usr/share"));
}

// A 256-byte component under MAXFILENAMELEN 255 becomes 13 characters: its first 10, the letter
// "A", and its last 2, taken from substr(254) of 256. The shortening is a warning, so the exit
// code is 1.
TEST_F(VorExtractTest, ATooLongComponentIsShortenedToThirteenCharacters) {
  std::string component;
  // Cycles a..z so the kept head and tail can be told apart. The head is "abcdefghij", and
  // positions 254 and 255 give 'u' and 'v', so the new name is "dir/abcdefghijAuv".
  for (int i = 0; component.size() < 256; ++i) component += static_cast<char>('a' + i % 26);
  component.resize(256);
  RunResult r = extract({{"dir/" + component, 0100644, "long\n", "", 0, kOld}}, {"-x"},
                        {{"MAXFILENAMELEN", "255"}});
  std::string shortened = "dir/" + component.substr(0, 10) + "A" + component.substr(254);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W204] filename \"dir/" + component + "\" too long, changed to \"" + shortened + "\"\n");
  EXPECT_EQ(contents(shortened), "long\n");
  // Subtracting the 4 bytes of "dir/" leaves the component's own length.
  EXPECT_EQ(shortened.size() - 4, 13u);
}

// With no MAXFILENAMELEN given, the 300-byte component is still cut to 13 characters: 9 from its
// head, "AA", and its last 2, "89". The entry inside follows the renamed directory, which keeps
// its archived mtime.
TEST_F(VorExtractTest, TheContentsOfAShortenedDirectoryFollowIt) {
  std::string component(300, 'x');
  component.replace(290, 10, "0123456789");
  RunResult r = extract({{component, 040755, "", "", 0, kOld}, {component + "/inside", 0100644, "in\n", "", 0, kOld}},
                        {"-x"});
  std::string shortened = component.substr(0, 9) + "AA" + "89";
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(contents(shortened + "/inside"), "in\n");
  EXPECT_EQ(status(shortened).st_mtime, kOld);
}

TEST_F(VorExtractTest, ATranslationTableMovesTheRestoredTree) {
  // Each table line maps an archived prefix to a new one, so top/file lands as moved/file and no
  // top is made.
  testsupport::write_file(dir_.file("table"), "top moved\n");
  RunResult r = extract({{"top", 040755, "", "", 0, kOld}, {"top/file", 0100644, "moved\n", "", 0, kOld}},
                        {"-x", "-T", dir_.file("table")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(contents("moved/file"), "moved\n");
  EXPECT_FALSE(exists("top"));
}

// The pattern file is missing (W233, exit 1). Even so, the library-like name gets a new inode,
// while notes.txt is rewritten in place and keeps its inode, and no remove log is created.
TEST_F(VorExtractTest, SharedLibrariesAreReplacedThroughATemporaryName) {
  put("libfoo.so.1", "old library\n", kOld);
  put("notes.txt", "old notes\n", kOld);
  ino_t library = status("libfoo.so.1").st_ino;
  ino_t notes = status("notes.txt").st_ino;
  std::string missing = dir_.file("no-smart-restore");
  RunResult r = extract({{"libfoo.so.1", 0100755, "new library\n", "", 0, kNew},
                         {"notes.txt", 0100644, "new notes\n", "", 0, kNew}},
                        {"-x"}, {{"VORSMARTREST", missing}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W233] warning - unable to read smart-restore pattern file: " + missing + "\n");
  EXPECT_EQ(contents("libfoo.so.1"), "new library\n");
  EXPECT_EQ(contents("notes.txt"), "new notes\n");
  EXPECT_NE(status("libfoo.so.1").st_ino, library);
  EXPECT_EQ(status("notes.txt").st_ino, notes);
  EXPECT_FALSE(exists("removelog"));
}

// d/a is archived as a symlink to a folder outside out_. Each crafted entry spells a path through
// it, and the file out there must stay untouched.
TEST_F(VorExtractTest, NothingIsWrittenThroughALinkTheArchiveMade) {
  const std::string outside = dir_.file("outside");
  mkdir(outside.c_str(), 0755);
  const std::string loop_error = "\": can't overwrite: errno = 40, Too many levels of symbolic links\n";
  // However the crafted entry spells its way through the link.
  // A name with a ".." component is refused before anything else.
  struct Case {
    const char* name;
    TestFile crafted;
    std::string error;
    int exit_code;
  };
  const std::string text = "root::0:0::/:/bin/sh\n";
  const std::string dot_dot =
      "vor: [W253] \"d/../d/a/passwd\": warning - \"d/../d/a/passwd\" leads outside the restored tree, not extracted\n";
  // Each case runs from a freshly emptied out_. Refused writes through the link give E056 with
  // ELOOP and exit 2, while the ".." name is only a warning and exits 1.
  for (const Case& c :
       {Case{"plain", {"d/a/passwd", 0100644, text, "", 0, kFuture}, "vor: [E056] \"d/a/passwd" + loop_error, 2},
        Case{"dot-component", {"d/./a/passwd", 0100644, text, "", 0, kFuture}, "vor: [E056] \"d/./a/passwd" + loop_error, 2},
        Case{"dot-dot-component", {"d/../d/a/passwd", 0100644, text, "", 0, kFuture}, dot_dot, 1},
        Case{"from-the-top", {"./d/a/passwd", 0100644, text, "", 0, kFuture}, "vor: [E056] \"./d/a/passwd" + loop_error, 2},
        Case{"hard-link-through-it", {"hard", 0100644, "", "d/./a/passwd", 0, kFuture}, "vor: [E056] \"hard" + loop_error, 2}}) {
    SCOPED_TRACE(c.name);
    // Clears out_ between cases. The shell glob skips dot-names, which none of these cases create.
    std::system(("rm -rf '" + out_ + "'/*").c_str());
    testsupport::write_file(outside + "/passwd", "untouched\n");
    RunResult r = extract({{"d", 040755, "", "", 0, kOld},
                           {"d/a", 0120777, "", outside, 0, kOld},
                           c.crafted,
                           {"later", 0100644, "later\n", "", 0, kNew}},
                          {"-x"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.error);
    // This is the real check: the outside file's text must be unchanged whichever spelling was
    // used.
    EXPECT_EQ(testsupport::read_file(outside + "/passwd").value_or(""), "untouched\n");
    // The hard-link case must not leave a link named hard behind either.
    EXPECT_FALSE(exists("hard"));
    // One refused entry does not end the pass; the entry after it is still restored.
    EXPECT_EQ(contents("later"), "later\n");
  }
}

// A regular-file entry meets a fifo, a character device or a socket at its name. Writing into the
// node instead of replacing it would either block on the fifo or send the bytes to the device, so
// the 5-second timeout catches a hang.
TEST_F(VorExtractTest, AFileReplacesANodeInItsWayInsteadOfWritingIntoIt) {
  if (geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  auto socket_at = [](const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
  };
  for (const Case& c : {Case{"fifo", [](const std::string& path) { mkfifo(path.c_str(), 0644); }},
                        Case{"character-device",
                             [](const std::string& path) { mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
                        Case{"socket", socket_at}}) {
    SCOPED_TRACE(c.name);
    // Removes the node left by the previous case; on the first round the unlink simply fails.
    unlink(in_out("node").c_str());
    c.make(in_out("node"));
    // An old mtime, so the default rule chooses the newer archived entry.
    set_mtime("node", kOld);
    RunRequest request = extract_request({{"node", 0100644, "archived\n", "", 0, kNew}}, {"-x"});
    request.timeout_seconds = 5;
    RunResult r = testsupport::run_program(request);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Reading a fifo with contents() could block, so the text is read only after the type check
    // has passed.
    if (!S_ISREG(status("node").st_mode)) {
      ADD_FAILURE() << "still not a regular file";
      continue;
    }
    EXPECT_EQ(contents("node"), "archived\n");
  }
}

// -u a restores a socket entry, and over a regular file that is newer on disk (kFuture against
// kOld). It overrides both the newer-on-disk rule and the type conflict that is an error without
// it.
TEST_F(VorExtractTest, DashUaTakesEveryTypeSocketsIncluded) {
  if (geteuid() != 0) GTEST_SKIP() << "special files need root";
  put("was-file", "newer on disk\n", kFuture);
  RunResult r = extract({{"socket", 0140755, "", "", 0, kOld}, {"was-file", 0140755, "", "", 0, kOld}},
                        {"-x", "-u", "a"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(S_ISSOCK(status("socket").st_mode));
  EXPECT_TRUE(S_ISSOCK(status("was-file").st_mode));
}

TEST_F(VorExtractTest, ADamagedDataBlockIsReportedForItsFile) {
  ASSERT_TRUE(vor::write_test_archive(archive(), {{"data", 0100644, std::string(4000, 'x'), "", 0, kOld}}));
  std::string bytes = testsupport::read_file(archive()).value();
  // Flipping one byte must be caught by that block's checksum.
  bytes[2 * 2048 + 300] = 'y';  // the first data block
  testsupport::write_file(archive(), bytes);
  // Built directly rather than through extract_request, which would overwrite the damaged archive
  // with a fresh one.
  RunRequest request = vor_request({"-x", "-f", archive()}, {{"VORSMARTREST", dir_.file("none")}});
  request.cwd = out_;
  RunResult r = testsupport::run_program(request);
  // A checksum mismatch is a warning that carries a block count rather than an error, so the run
  // exits 1.
  EXPECT_NE(r.err.find("vor: [W033] \"data\": warning - 1 block checksum errors\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

// As 65534, vor cannot give away ownership or keep the set-id bits (W021, W022, W042), cannot
// create the node (W250), and cannot write into a directory owned by root (W057). All of these are
// warnings, so the exit code is 1.
TEST_F(VorExtractTest, AnUnprivilegedUserGetsFilesWithoutForeignOwnersSetIdBitsOrNodes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vor as uid 65534";
  open_to_unprivileged_user();
  // locked is made by the test itself, running as root with mode 0755, so uid 65534 cannot create
  // entries in it.
  mkdir(in_out("locked").c_str(), 0755);
  RunResult r = extract({{"tool", 0106755, "#!/bin/sh\n", "", 0, kOld, 0, 0},
                         {"null", 020666, "", "", 0, kOld, 0, 0, makedev(1, 3)},
                         {"locked/file", 0100644, "not mine to write\n", "", 0, kOld, 65534, 65534}},
                        {"-x"}, {}, 65534u);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err,
            "vor: [W171] warning - VOR must be owned by root and have suid bit set\n"
            "vor: [W021] \"tool\": warning - can't set user id: Not owner\n"
            "vor: [W022] \"tool\": warning - can't set group id: Permission denied\n"
            "vor: [W042] \"tool\": warning - error setting owner/group: errno = 1, Operation not permitted\n"
            "vor: [W250] unable to create node file \"null\" - permission denied.\n"
            "vor: [W057] \"locked/file\": can't access for write: errno = 13, Permission denied\n");
  // The file ends up owned by the extracting user, and the 06000 bits of 06755 are dropped.
  EXPECT_EQ(status("tool").st_uid, 65534u);
  EXPECT_EQ(status("tool").st_mode & 07777, 0755u);
  EXPECT_FALSE(exists("null"));
  EXPECT_FALSE(exists("locked/file"));
}

// Like the library replacement above, but run as 65534 with a setuid entry. The warnings name
// libfoo.so.1 rather than any temporary name, and no "DELETE." leftover stays.
TEST_F(VorExtractTest, WarningsAboutAFileReplacedThroughATemporaryNameNameTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vor as uid 65534";
  open_to_unprivileged_user();
  put("libfoo.so.1", "old library\n", kOld);
  ASSERT_EQ(chown(in_out("libfoo.so.1").c_str(), 65534, 65534), 0);
  RunResult r = extract({{"libfoo.so.1", 0104755, "new library\n", "", 0, kNew, 0, 0}}, {"-x"},
                        {{"VORSMARTREST", dir_.file("no-smart-restore")}}, 65534u);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err,
            "vor: [W171] warning - VOR must be owned by root and have suid bit set\n"
            "vor: [W233] warning - unable to read smart-restore pattern file: " + dir_.file("no-smart-restore") + "\n"
            "vor: [W021] \"libfoo.so.1\": warning - can't set user id: Not owner\n"
            "vor: [W042] \"libfoo.so.1\": warning - error setting owner/group: errno = 1, Operation not permitted\n");
  EXPECT_EQ(contents("libfoo.so.1"), "new library\n");
  EXPECT_EQ(status("libfoo.so.1").st_mode & 07777, 0755u);
  // temporary_names() returning empty shows the temporary name was renamed over or removed, not
  // left next to the file.
  EXPECT_EQ(temporary_names(), std::vector<std::string>{});
}

TEST_F(VorExtractTest, OnlyRootRaisesTheFileSizeLimit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to compare with uid 65534";
  open_to_unprivileged_user();
  // Under a soft limit of 20 blocks of 512 bytes; a file needs its size in
  // such blocks and 17 more.
  const std::vector<TestFile> files = {{"fits", 0100644, std::string(1500, 'f'), "", 0, kOld, 65534, 65534},
                                       {"large", 0100644, std::string(5000, 'l'), "", 0, kOld, 65534, 65534}};
  struct Case {
    const char* name;
    std::optional<unsigned> uid;
    int exit_code;
    std::string err;
  };
  for (const Case& c : {Case{"root", std::nullopt, 0, ""},
                        Case{"unprivileged", 65534u, 1,
                             "vor: [W171] warning - VOR must be owned by root and have suid bit set\n"
                             "vor: [W122] \"large\": warning - too large under current ulimit, not extracted\n"}}) {
    SCOPED_TRACE(c.name);
    unlink(in_out("fits").c_str());
    unlink(in_out("large").c_str());
    RunRequest request = extract_request(files, {"-x"}, {}, c.uid);
    // Wraps vor in /bin/sh: $0 becomes request.program and "$@" the original arguments, so vor
    // starts under a soft file-size limit of 20 blocks.
    request.args.insert(request.args.begin(), {"-c", "ulimit -S -f 20 && exec \"$0\" \"$@\"", request.program});
    request.program = "/bin/sh";
    RunResult r = testsupport::run_program(request);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, c.err);
    // Worked numbers: fits needs ceil(1500/512) = 3 blocks plus 17, which is 20 and within the
    // limit. large needs 10 plus 17, which is 27 and over it.
    EXPECT_EQ(contents("fits"), std::string(1500, 'f'));
    // Only the root run, where uid is nullopt, raises the limit enough to write large.
    EXPECT_EQ(exists("large"), c.uid == std::nullopt);
  }
}

TEST_F(VorExtractTest, AnExistingDirectoryTakesTheArchivedAttributesWhenNewerOrWithDashUd) {
  struct Case {
    const char* name;
    time_t disk_mtime;
    time_t archived_mtime;
    std::vector<std::string> args;
    bool taken;
  };
  for (const Case& c : {Case{"older-on-disk", kOld, kNew, {"-x"}, true},
                        Case{"newer-on-disk", kNew, kOld, {"-x"}, false},
                        Case{"newer-on-disk-with-ud", kNew, kOld, {"-x", "-u", "d"}, true}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = c.name;
    // Made with mode 0700, so taking the archived 0751 can be seen.
    mkdir(in_out(dir).c_str(), 0700);
    put(dir + "/kept", "on disk\n", kOld);
    // The directory's mtime is set after put() created a file inside it, since that creation moves
    // the directory's mtime.
    set_mtime(dir, c.disk_mtime);
    RunResult r = extract({{dir, 040751, "", "", 0, c.archived_mtime}}, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // In all three cases the file inside the existing directory is kept.
    EXPECT_EQ(contents(dir + "/kept"), "on disk\n");
    EXPECT_EQ(status(dir).st_mode & 07777, c.taken ? 0751u : 0700u);
    EXPECT_EQ(status(dir).st_mtime, c.taken ? c.archived_mtime : c.disk_mtime);
  }
}

// --- Files in use -------------------------------------------------------------

// A copy of sleep running from `path` while the object lives.
class RunningProgram {
 public:
  // Copies sleep to `path` and runs it for 60 seconds, which makes the file a busy executable. If
  // the copy fails, pid_ stays -1 and running() reports false.
  explicit RunningProgram(const std::string& path) {
    std::string copy = "cp /bin/sleep '" + path + "'";
    if (std::system(copy.c_str()) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      execl(path.c_str(), "prog", "60", static_cast<char*>(nullptr));
      // Reached only if exec fails. _exit skips the exit handlers and test state the child
      // inherited.
      _exit(127);
    }
    // Running once the process's program is the file.
    std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    // Right after fork, /proc/<pid>/exe still names the test binary, so the constructor waits up
    // to about 5 s (500 rounds of 10 ms) for it to name `path`.
    for (int waited = 0; waited < 500 && !runs_from(exe, path); ++waited) usleep(10000);
  }
  // Kill and reap, so the busy file and the process do not outlive the test case.
  ~RunningProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Non-copyable, because two copies would kill and reap the same pid.
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // waitpid with WNOHANG returns 0 while the child is alive. If the child has exited, the call
  // reaps it and the result is false.
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  static bool runs_from(const std::string& exe, const std::string& path) {
    char target[4096];
    // readlink does not terminate its text, so the returned length bounds the comparison.
    ssize_t length = readlink(exe.c_str(), target, sizeof target);
    return length > 0 && std::string(target, static_cast<std::size_t>(length)) == path;
  }
  pid_t pid_ = -1;
};

// By default vor puts a new inode under the name of a running program while the old process keeps
// its old inode. With -Q R it refuses with ETXTBSY and exits 2.
TEST_F(VorExtractTest, ARunningProgramIsReplacedThroughATemporaryName) {
  const std::string script = "#!/bin/sh\necho new\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool replaced;
    std::string err;
  };
  for (const Case& c : {Case{"replaced", {"-x"}, true, ""},
                        Case{"refused-with-QR", {"-x", "-Q", "R"}, false,
                             "vor: [E056] \"prog\": can't overwrite: errno = 26, Text file busy\n"}}) {
    SCOPED_TRACE(c.name);
    // Each case starts its own copy; the previous copy was killed when its object went out of
    // scope at the end of the loop body.
    RunningProgram program(in_out("prog"));
    ASSERT_TRUE(program.running());
    // Set after the program has started, so the kNew archived entry counts as newer.
    set_mtime("prog", kOld);
    ino_t old_inode = status("prog").st_ino;
    RunResult r = extract({{"prog", 0100755, script, "", 0, kNew}}, c.args);
    EXPECT_EQ(r.exit_code, c.replaced ? 0 : 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(contents("prog") == script, c.replaced);
    EXPECT_EQ(status("prog").st_ino != old_inode, c.replaced);
    EXPECT_TRUE(program.running()) << "the old copy keeps running";
    EXPECT_EQ(temporary_names(), std::vector<std::string>{});
    // In neither case is a remove log written.
    EXPECT_FALSE(testsupport::read_file(dir_.file("removelog")).has_value());
  }
}

// --- Asking before each overwrite (-u q) ----------------------------------------

TEST_F(VorExtractTest, DashUqAsksBeforeEveryExistingFileUntilGoAhead) {
  // Every disk copy is kFuture, newer than its kOld archive entry, yet -u q asks about each one
  // instead of applying the newer-on-disk rule.
  for (const char* name : {"a", "b", "c", "d"}) put(name, "disk\n", kFuture);
  // Replies are read in order: y for a, n for b, g for c. After the g, d is taken without a
  // prompt, and "new" never prompts because nothing is on disk.
  testsupport::write_file(dir_.file("replies"), "y\nn\ng\n");
  testsupport::write_file(dir_.file("queries"), "");
  std::vector<TestFile> files;
  for (const char* name : {"a", "b", "new", "c", "d"}) files.push_back({name, 0100644, "archived\n", "", 0, kOld});
  RunResult r = extract(files, {"-x", "-u", "q", "-I", "q," + dir_.file("queries"), "-I", "r," + dir_.file("replies")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only files already on disk are asked about; "g" takes this one and every later one.
  EXPECT_EQ(testsupport::read_file(dir_.file("queries")).value_or(""),
            "extract a: please confirm [y/n/g] extract b: please confirm [y/n/g] "
            "extract c: please confirm [y/n/g] ");
  for (const char* name : {"a", "new", "c", "d"}) EXPECT_EQ(contents(name), "archived\n") << name;
  EXPECT_EQ(contents("b"), "disk\n");
}

TEST_F(VorExtractTest, DashUqAsksAtTheTerminal) {
  put("notes", "disk\n", kFuture);
  put("todo", "disk\n", kFuture);
  // With no -I redirections, the session waits for each exact prompt before answering, so the
  // answers follow the order in which vor asks.
  testsupport::TerminalSession session(extract_request(
      {{"notes", 0100644, "archived\n", "", 0, kOld}, {"todo", 0100644, "archived\n", "", 0, kOld}}, {"-x", "-u", "q"}));
  ASSERT_TRUE(session.expect("extract notes: please confirm [y/n/g] ")) << session.output();
  session.answer("n");
  ASSERT_TRUE(session.expect("extract todo: please confirm [y/n/g] ")) << session.output();
  session.answer("y");
  EXPECT_EQ(session.wait(), 0) << session.output();
  EXPECT_EQ(contents("notes"), "disk\n");
  EXPECT_EQ(contents("todo"), "archived\n");
}

TEST_F(VorExtractTest, AConfirmedDirectoryNeverTakesOverAFileOrLinkInItsPlace) {
  const std::string outside = dir_.file("outside");
  mkdir(outside.c_str(), 0755);
  put("file", "disk\n", kOld);
  chmod(in_out("file").c_str(), 0644);
  testsupport::write_file(dir_.file("replies"), "y\ny\n");
  testsupport::write_file(dir_.file("queries"), "");
  // link first comes from the archive as a symlink to outside, and then a directory entry arrives
  // under the same name. Both y replies are used up, yet neither directory entry takes over what
  // is there.
  RunResult r = extract({{"link", 0120777, "", outside, 0, kOld},
                         {"link", 040700, "", "", 0, kNew},
                         {"file", 040700, "", "", 0, kNew}},
                        {"-x", "-u", "q", "-I", "q," + dir_.file("queries"), "-I", "r," + dir_.file("replies")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [E222] \"link\" : cannot overwrite file with directory\n"
            "vor: [E222] \"file\" : cannot overwrite file with directory\n");
  struct stat target{};
  stat(outside.c_str(), &target);
  EXPECT_EQ(target.st_mode & 07777, 0755u);
  // outside was just created by the test, so its mtime could equal kNew only if vor had set it
  // through the link.
  EXPECT_NE(target.st_mtime, kNew);
  EXPECT_EQ(status("file").st_mode & 07777, 0644u);
  EXPECT_EQ(status("file").st_mtime, kOld);
}

// --- The -j counter ---------------------------------------------------------------

TEST_F(VorExtractTest, DashJCountsDownTheBytesOfLargeFilesOnTheListing) {
  // Sizes of 500001 and 500000 bytes: only the larger one shows a counter, so the threshold lies
  // between them. The different seeds make the two contents distinct.
  const std::string big = testsupport::pseudo_random_bytes(500001, 21);
  const std::string edge = testsupport::pseudo_random_bytes(500000, 22);
  const std::vector<TestFile> files = {{"edge", 0100644, edge, "", 0, kOld}, {"big", 0100644, big, "", 0, kOld}};
  const std::string back(40, '\b');
  // After the last count the listing backs up 40 columns, blanks them, and backs up again.
  const std::string shown = countdown_text(500001, back + std::string(40, ' ') + back);
  RunResult r = extract(files, {"-xvj"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Compared with == instead of EXPECT_EQ so that a failure prints only the first 200 bytes.
  EXPECT_TRUE(r.out == "edge\nbig\n" + shown) << r.out.substr(0, 200);
  EXPECT_TRUE(contents("big") == big);
  EXPECT_TRUE(contents("edge") == edge);
  // The counter belongs to the listing: -I l takes it along.
  unlink(in_out("big").c_str());
  unlink(in_out("edge").c_str());
  RunResult redirected = extract(files, {"-xj", "-I", "l," + dir_.file("listing")});
  EXPECT_EQ(redirected.exit_code, 0) << redirected.err;
  EXPECT_EQ(redirected.out, "");
  EXPECT_TRUE(testsupport::read_file(dir_.file("listing")).value_or("") == shown);
}

// --- Interrupts -------------------------------------------------------------------

TEST_F(VorExtractTest, AnInterruptStopsAfterTheFileInProgress) {
  // A 1 MiB file, so its data runs far past the first part that is fed.
  const std::string first = testsupport::pseudo_random_bytes(1 << 20, 41);
  ASSERT_TRUE(vor::write_test_archive(archive(), {{"d", 040750, "", "", 0, kOld},
                                                  {"d/first", 0100640, first, "", 0, kOld},
                                                  {"d/second", 0100644, "second\n", "", 0, kOld},
                                                  {"third", 0100644, std::string(5000, '3'), "", 0, kOld}}));
  const std::string bytes = testsupport::read_file(archive()).value();
  // "-f -" reads the archive from stdin, which run_fed turns into a pipe the test fills.
  RunRequest request = vor_request({"-xv", "-f", "-"}, {{"VORSMARTREST", dir_.file("none")}});
  request.cwd = out_;
  // Two buffers: the headers and the start of the first file's data.
  RunResult r = run_fed(request, bytes, 2 * 20480, [this] { return exists("d/first"); }, SIGINT);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [W233] warning - unable to read smart-restore pattern file: " + dir_.file("none") + "\n"
            "vor: [E159] error - received interrupt signal (SIGINT)\n");
  // The listing stops at the interrupted file, and the run exits 2 with E159.
  EXPECT_EQ(r.out, "d\nd/first\n");
  EXPECT_TRUE(contents("d/first") == first) << "the file in progress is finished";
  EXPECT_EQ(status("d/first").st_mode & 07777, 0640u);
  EXPECT_EQ(status("d/first").st_mtime, kOld);
  EXPECT_EQ(status("d").st_mtime, kOld) << "directory times are set before the run ends";
  EXPECT_FALSE(exists("d/second"));
  EXPECT_FALSE(exists("third"));
}

// Only "chosen" is named, so the large first file is passed over. ready() is always true, so
// SIGINT comes as soon as the fed bytes are read.
TEST_F(VorExtractTest, AnInterruptWhilePassingOverFilesNotChosenEndsThePassAtOnce) {
  ASSERT_TRUE(vor::write_test_archive(archive(), {{"passed-over", 0100644, std::string(1 << 20, 'p'), "", 0, kOld},
                                                  {"chosen", 0100644, "chosen\n", "", 0, kOld}}));
  const std::string bytes = testsupport::read_file(archive()).value();
  RunRequest request = vor_request({"-x", "-f", "-", "chosen"}, {{"VORSMARTREST", dir_.file("none")}});
  request.cwd = out_;
  RunResult r = run_fed(request, bytes, 2 * 20480, [] { return true; }, SIGINT);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("vor: [E159] error - received interrupt signal (SIGINT)\n"), std::string::npos) << r.err;
  // chosen is never reached, even though the rest of the archive is then written into the pipe.
  EXPECT_FALSE(exists("chosen"));
  EXPECT_FALSE(exists("passed-over"));
}

// --- Devices archived with their contents ------------------------------------------

// A loop device over an image file, detached when the object goes; an empty
// path when none could be set up.
class LoopDevice {
 public:
  // losetup prints the device it attached. A failed command (nonzero pclose status) or no output
  // leaves path_ empty, and the trailing newline is stripped.
  explicit LoopDevice(const std::string& image) {
    std::string command = "losetup -f --show '" + image + "' 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, output) != nullptr) path_ = line;
    if (pclose(output) != 0) path_.clear();
    while (!path_.empty() && path_.back() == '\n') path_.pop_back();
  }
  // Detaches only if a device was attached; a failed detach is recorded as a test failure.
  ~LoopDevice() {
    if (path_.empty()) return;
    std::string command = "losetup -d '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot detach " << path_;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }
  // Overwrites the device from offset 0 and syncs it. Because fill returns void, a failed ASSERT
  // returns from fill only, not from the test.
  void fill(const std::string& bytes) const {
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    fsync(fd);
    close(fd);
  }
  // Returns an empty string on an open failure or a short read, so any comparison with a full
  // image fails.
  std::string contents(std::size_t size) const {
    std::string bytes(size, '\0');
    int fd = open(path_.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, bytes.data(), size, 0) != static_cast<ssize_t>(size)) bytes.clear();
    if (fd >= 0) close(fd);
    return bytes;
  }

 private:
  std::string path_;
};

TEST_F(VorExtractTest, ADeviceArchivedRawIsWrittenBackOverItsStretchOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  constexpr std::size_t kImage = 640 * 1024, kStart = 8 * 1024, kEnd = 600 * 1024;
  const std::string original = testsupport::pseudo_random_bytes(kImage, 31);
  testsupport::write_file(dir_.file("image"), original);
  LoopDevice loop(dir_.file("image"));
  if (loop.path().empty()) GTEST_SKIP() << "no loop device to be had";
  // The stretch from 8k up to 600k is archived, read 4k at a time.
  testsupport::write_file(dir_.file("vorraw"), loop.path() + " 600k 4k 8k\n");
  const Env env = {{"VORRAW", dir_.file("vorraw")}, {"VORSMARTREST", dir_.file("smart")}};
  testsupport::write_file(dir_.file("smart"), "# none\n");
  // Archived once, with -r naming the device; every case then extracts from this same archive.
  RunResult create = run_vor({"-c", "-f", archive(), "-r", loop.path()}, env);
  ASSERT_EQ(create.exit_code, 0) << create.err;

  // The device is refilled with 0xaa bytes before each case, so only a raw restore can bring back
  // original bytes.
  const std::string scribbled(kImage, '\xaa');
  std::string restored = scribbled;
  // The expected image after a raw restore has the original bytes in [kStart, kEnd), which is 8k
  // up to 600k of 640k, and the filler everywhere else.
  restored.replace(kStart, kEnd - kStart, original, kStart, kEnd - kStart);
  // Here the eraser after the -j counter is a carriage return, 53 spaces and a carriage return,
  // unlike the backspace eraser of the listing test.
  const std::string erase = "\r" + std::string(53, ' ') + "\r";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::string& device_after;
    std::string out;
  };
  // Naming the device with -r, or giving -Q D, writes the raw data back. -u b alone leaves the
  // device scribbled, and all three cases exit 0.
  for (const Case& c : {Case{"chosen-with-r", {"-x", "-j", "-u", "b", "-r", loop.path()}, restored,
                             countdown_text(kEnd - kStart, erase)},
                        Case{"taken-with-QD", {"-x", "-u", "b", "-Q", "D"}, restored, ""},
                        Case{"left-without-either", {"-x", "-u", "b"}, scribbled, ""}}) {
    SCOPED_TRACE(c.name);
    loop.fill(scribbled);
    std::vector<std::string> args = {c.args.front(), "-f", archive()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    RunRequest request = vor_request(args, env);
    request.cwd = out_;
    RunResult r = testsupport::run_program(request);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
    EXPECT_TRUE(loop.contents(kImage) == c.device_after);
  }
}

TEST_F(VorExtractTest, ARawEntryWithoutAReadSizeIsRefusedAndThePassGoesOn) {
  put("disk", "unchanged\n", kOld);
  // A raw-device entry whose read size is 0 cannot be written back. It gives E176 and exit 2, the
  // disk file stays unchanged, and the following entry is still extracted.
  RunResult r = extract({{"disk", 060600, std::string(3000, 'r'), "", vor::kFlagRawDevice, kNew},
                         {"after", 0100644, "after\n", "", 0, kNew}},
                        {"-x", "-u", "br", "-Q", "D"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E176] error - bad raw block size = 0, cannot extract raw file 'disk'\n");
  EXPECT_EQ(contents("disk"), "unchanged\n");
  EXPECT_EQ(contents("after"), "after\n");
}

}  // namespace

namespace {

// The fidelity of a backup: a tree written with "vor -c" and read back with
// "vor -x" elsewhere is the same tree.
class VorRoundTripTest : public testsupport::VorTest {
 protected:
  // Runs vor from `cwd` with `args`, optionally as uid and gid `uid`, and waits for it to finish.
  RunResult run_in(const std::string& cwd, std::vector<std::string> args, std::optional<unsigned> uid = {}) {
    RunRequest request = vor_request(std::move(args));
    request.cwd = cwd;
    request.run_as_uid = uid;
    request.run_as_gid = uid;
    return testsupport::run_program(request);
  }

  // sun_path must hold the path plus its terminator, which is what the ASSERT checks. bind creates
  // the socket file, and the file remains after close.
  static void make_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }

  // The sample tree with the cases a restore most often gets wrong.
  void build_fidelity_tree(const std::string& root) {
    testsupport::build_sample_tree(root);
    using testsupport::put_file;
    using testsupport::pseudo_random_bytes;
    // The sizes 1792 and 1793 differ by one byte, so a single extra byte past a size must also
    // survive the round trip.
    put_file(root + "/sizes/b1024", pseudo_random_bytes(1024, 11));
    put_file(root + "/sizes/b1792", pseudo_random_bytes(1792, 12));
    put_file(root + "/sizes/b1793", pseudo_random_bytes(1793, 13));
    // A newline inside a name, which a line-based listing cannot show as is.
    put_file(root + "/names/new\nline", "newline in the name\n");
    put_file(root + "/names/" + std::string(127, 'a'), "127\n");
    put_file(root + "/names/" + std::string(128, 'b'), "128\n");
    put_file(root + "/names/" + std::string(255, 'c'), "255\n");
    // An archived path ("tree/deep/.../end") of exactly 1023 bytes.
    std::string deep = "/deep";
    while (4 + deep.size() + 61 + 4 <= 1023) deep += "/" + std::string(60, 'd');
    // 60-character components are added while one more, plus "/end" and the 4-byte "tree" prefix,
    // still fits in 1023 bytes. Traced, deep stops at 981 bytes, fill is 1023-4-4-981-1 = 33, and
    // 4 + 1015 + 4 is exactly 1023.
    std::size_t fill = 1023 - 4 - 4 - deep.size() - 1;
    if (fill > 0) deep += "/" + std::string(fill, 'e');
    put_file(root + deep + "/end", "deep\n");
    symlink("../sizes", (root + "/names/dir-link").c_str());
    make_socket(root + "/socket");
    // A file with a hole: 5 bytes at offset 0 and 3 bytes at 3 MiB, for a size of 3 MiB + 3.
    int fd = open((root + "/sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pwrite(fd, "start", 5, 0);
    pwrite(fd, "end", 3, 3 << 20);
    close(fd);
    // Foreign owners and a setgid file are added only when the test can set them; otherwise the
    // tree has none.
    if (geteuid() == 0) {
      chown((root + "/sizes/b1024").c_str(), 100, 200);
      chown((root + "/names").c_str(), 300, 400);
      put_file(root + "/setgid", "#!/bin/sh\n", 02755);
      chown((root + "/setgid").c_str(), 0, 50);
      // chmod comes after chown, because on Linux a chown, even by root, clears the set-id bits of
      // an executable file.
      chmod((root + "/setgid").c_str(), 02755);
    }
    struct timespec times[2] = {{536457600, 0}, {536457600, 0}};  // 1987
    // Old mtimes are set last, since creating entries inside sizes and names would otherwise move
    // their directory mtimes.
    utimensat(AT_FDCWD, (root + "/sizes/b1793").c_str(), times, 0);
    utimensat(AT_FDCWD, (root + "/sizes").c_str(), times, 0);
    utimensat(AT_FDCWD, (root + "/names").c_str(), times, 0);
  }

  // Builds the tree, archives it with "vor -c" and makes the empty folder
  // "restore"; the tree as it was archived.
  testsupport::TreeSnapshot archive_fidelity_tree() {
    build_fidelity_tree(dir_.file("tree"));
    testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));
    // Archived from dir_, so entries are named tree/..., and extracting in restore recreates tree
    // there.
    RunResult create = run_in(dir_.path(), {"-c", "-f", "archive.vor", "tree"});
    EXPECT_EQ(create.exit_code, 0) << create.err;
    mkdir(dir_.file("restore").c_str(), 0755);
    return before;
  }
};

TEST_F(VorRoundTripTest, ATreeComesBackAsItWasArchived) {
  if (geteuid() != 0) GTEST_SKIP() << "owners and device nodes need root";
  testsupport::TreeSnapshot before = archive_fidelity_tree();
  std::string restore = dir_.file("restore");
  RunResult extract = run_in(restore, {"-x", "-f", dir_.file("archive.vor")});
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(extract.err, "");
  testsupport::TreeSnapshot after = testsupport::snapshot_tree(restore + "/tree");
  // compare_trees lists each difference, and each becomes its own failure so that all of them are
  // shown.
  for (const std::string& difference : testsupport::compare_trees(before, after)) ADD_FAILURE() << difference;
}

TEST_F(VorRoundTripTest, AnUnprivilegedRestoreKeepsContentsButNotOwnersSetIdBitsOrSpecialFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vor as uid 65534";
  testsupport::TreeSnapshot before = archive_fidelity_tree();
  std::string restore = dir_.file("restore");
  // The same preparation as open_to_unprivileged_user, applied here to the restore folder and
  // archive.vor.
  chown(restore.c_str(), 65534, 65534);
  chmod(dir_.path().c_str(), 0755);
  chmod(dir_.file("archive.vor").c_str(), 0644);
  testsupport::write_file(log_path(), "");
  chmod(log_path().c_str(), 0666);
  RunResult extract = run_in(restore, {"-x", "-f", dir_.file("archive.vor")}, 65534u);
  EXPECT_EQ(extract.exit_code, 1) << extract.err;
  // Each expected warning is searched for as a substring, so order and any other lines do not
  // matter.
  for (const char* expected : {"[W021] \"tree/setid\": warning - can't set user id: Not owner",
                               "[W022] \"tree/setgid\": warning - can't set group id: Permission denied",
                               "[W042] \"tree/private\": warning - error setting owner/group",
                               "[W227] \"tree/dangling-link\": warning - error setting owner/group on symbolic link",
                               "[W250] unable to create node file \"tree/chardev\" - permission denied.",
                               "[W250] unable to create node file \"tree/blockdev\" - permission denied.",
                               "[W250] unable to create node file \"tree/fifo\" - permission denied.",
                               "[W250] unable to create node file \"tree/socket\" - permission denied."})
    EXPECT_NE(extract.err.find(expected), std::string::npos) << expected;
  testsupport::TreeSnapshot after = testsupport::snapshot_tree(restore + "/tree");
  for (auto& [path, entry] : before) {
    SCOPED_TRACE(path);
    // Entries of the types whose node creation is refused ('c', 'b', 'p', 's') must be absent;
    // every other entry must exist.
    if (entry.type == 'c' || entry.type == 'b' || entry.type == 'p' || entry.type == 's') {
      EXPECT_EQ(after.count(path), 0u);
      continue;
    }
    ASSERT_EQ(after.count(path), 1u);
    const testsupport::TreeEntry& got = after[path];
    // Every kept entry, links included, is owned by the extracting user.
    EXPECT_EQ(got.uid, 65534u);
    EXPECT_TRUE(got.contents == entry.contents);
    // Symlink permissions are not compared. For every other entry, only the set-id bits 06000 may
    // be lost.
    if (entry.type != 'l') {
      EXPECT_EQ(got.permissions, entry.permissions & ~mode_t{06000});
    }
  }
}

}  // namespace
