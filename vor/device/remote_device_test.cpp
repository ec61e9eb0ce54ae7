// The remote device client over pipe pairs that stand for the remote shell:
// the test puts the server's replies in the pipe before the call and checks
// the exact bytes of every request.  No process is started: fork, kill and
// waitpid are fakes that record what the client asked for.
#include "vor/device/remote_device.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "vor/device/device_access_fixture.h"

namespace vor {
namespace {

using namespace testing;

// The fake fork hands back this process id, and the fake kill expects every signal to be aimed at
// it.
constexpr pid_t kShellPid = 4242;

// The test's ends of the pipes the client made: what the client sends, and
// where the test writes the server's replies.
struct ShellPipes {
  // The read end of the pipe the client writes requests into, kept as a duplicate so the test can
  // read exactly what was sent.
  int requests = -1;
  // The write end of the pipe the client reads replies from; closing it makes the client see the
  // end of the server's output.
  int replies = -1;
};

// Only the client's own pipe ends go here, so a test can check afterwards that a dropped
// connection closed each one of them.
std::vector<int> made_pipes;  // every pipe end the fake made (the client's)
std::vector<ShellPipes> shells;
std::vector<int> signals_sent;
std::vector<std::string> executable;  // names the fake access finds executable
// The fake waitpid counts the shell as gone only once this was the last signal sent, so a test can
// decide how many signals a drop needs.
int signal_that_ends_shell = SIGTERM;

// The client makes the pipe to the shell first, then the one from it.  The
// test keeps a duplicate of the shell's end of each.
int fake_pipe(int ends[2]) {
  if (::pipe(ends) != 0) return -1;
  made_pipes.push_back(ends[0]);
  made_pipes.push_back(ends[1]);
  // The fake tells the two pipes of one connection apart by counting ends: after the first pipe of
  // a connection 2 of 4 ends are recorded, after the second all 4. This depends on the client
  // making exactly two pipes per open, in that order.
  if (made_pipes.size() % 4 == 2) {
    shells.push_back(ShellPipes{::dup(ends[0]), -1});
  } else {
    shells.back().replies = ::dup(ends[1]);
  }
  return 0;
}

pid_t fake_fork() { return kShellPid; }

int fake_kill(pid_t pid, int signal_number) {
  EXPECT_EQ(pid, kShellPid);
  signals_sent.push_back(signal_number);
  return 0;
}

// A WNOHANG poll on a shell that has not ended gets 0. A blocking wait fails with EINTR, as if the
// client's timer had gone off, so the client moves on to its next signal.
pid_t fake_waitpid(pid_t, int*, int options) {
  bool ended = !signals_sent.empty() && signals_sent.back() == signal_that_ends_shell;
  if (ended) return kShellPid;
  if (options & WNOHANG) return 0;
  errno = EINTR;  // the two seconds have passed
  return -1;
}

// The real filesystem is never consulted: a name counts as executable only if the test put it in
// `executable`.
int fake_access(const char* path, int) {
  for (const std::string& name : executable) {
    if (name == path) return 0;
  }
  errno = ENOENT;
  return -1;
}

class RemoteDeviceTest : public ArchiveDeviceTest {
 protected:
  // The fakes and the lists they fill live at file scope and are shared by every test, so each
  // test resets them here. /usr/bin/rsh is made executable so that an open finds a shell.
  void SetUp() override {
    ArchiveDeviceTest::SetUp();
    system_calls.pipe = fake_pipe;
    system_calls.fork = fake_fork;
    system_calls.kill = fake_kill;
    system_calls.waitpid = fake_waitpid;
    system_calls.access = fake_access;
    system_calls.setitimer = fast_setitimer;
    made_pipes.clear();
    shells.clear();
    signals_sent.clear();
    executable = {"/usr/bin/rsh"};
    signal_that_ends_shell = SIGTERM;
  }
  // The client's connections are dropped first, while the test still holds its copies of the pipe
  // ends; only then are those copies closed.
  void TearDown() override {
    drop_remote_connections();
    for (ShellPipes& s : shells) {
      if (s.requests >= 0) ::close(s.requests);
      if (s.replies >= 0) ::close(s.replies);
    }
    ArchiveDeviceTest::TearDown();
  }

  // Opens `name` with the server answering `reply` to the open.
  int open_with_reply(const std::string& name, int flags, const std::string& reply) {
    // This count is taken before the open so the check afterwards can confirm that the open made
    // exactly one new connection.
    std::size_t shell = shells.size();
    pending_reply_ = reply;
    int fd = -1;
    // The reply must be in the pipe before the client waits for it: the
    // pipe is made inside the open, so the fake pipe cannot know it yet.
    system_calls.pipe = [](int ends[2]) {
      int result = fake_pipe(ends);
      if (made_pipes.size() % 4 == 0) {
        EXPECT_TRUE(write_all(shells.back().replies, pending_reply_.data(), pending_reply_.size()));
      }
      return result;
    };
    // The fake pipe is put back right after the open, so later pipes do not write the reply a
    // second time.
    fd = remote_open(name.c_str(), flags, 0666);
    system_calls.pipe = fake_pipe;
    EXPECT_EQ(shells.size(), shell + 1);
    return fd;
  }

  void reply(const std::string& text, int shell = 0) {
    ASSERT_TRUE(write_all(shells[shell].replies, text.data(), text.size()));
  }
  void end_replies(int shell = 0) {
    ::close(shells[shell].replies);
    shells[shell].replies = -1;
  }
  // Everything the client sent to shell `shell` so far.
  std::string requests(int shell = 0) {
    std::string text;
    int fd = shells[shell].requests;
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    ::fcntl(fd, F_SETFL, flags);
    return text;
  }
  // A slot counts as free when its descriptor to the shell is negative.
  bool slot_free(int slot) const { return archive_device.remote_connections[slot].to_shell < 0; }

  static std::string pending_reply_;
};

std::string RemoteDeviceTest::pending_reply_;

TEST(RemoteNameTest, SplitsUserHostAndPathWithinTheirLimits) {
  struct Case {
    std::string name;
    bool remote;
    std::string user, host, path;
  };
  // Each long part is longer than its limit (path 63, host 256, user 63), so each case checks that
  // the part is cut to its first characters.
  const std::string long_path = "/dev/" + std::string(80, 'p');
  const std::string long_host = std::string(300, 'h');
  const std::string long_user = std::string(70, 'u');
  for (const Case& c : {
           Case{"tapehost:/dev/nst0", true, "", "tapehost", "/dev/nst0"},
           Case{"backup@tapehost:/dev/nst0", true, "backup", "tapehost", "/dev/nst0"},
           Case{"host:/tmp/file", false, "", "", ""},
           Case{"/dev/nst0", false, "", "", ""},
           Case{"a:b:/dev/x", false, "", "", ""},
           Case{"h:" + long_path, true, "", "h", long_path.substr(0, 63)},
           Case{long_host + ":/dev/x", true, "", long_host.substr(0, 256), "/dev/x"},
           Case{long_user + "@h:/dev/x", true, long_user.substr(0, 63), "h", "/dev/x"},
       }) {
    SCOPED_TRACE(c.name);
    std::optional<RemoteName> parts = split_remote_name(c.name);
    ASSERT_EQ(parts.has_value(), c.remote);
    if (!parts) continue;
    EXPECT_EQ(parts->user, c.user);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->path, c.path);
  }
}

TEST(RemoteNameTest, ShellGetsItsBaseNameTheHostTheUserAndTheServer) {
  RemoteName with_user{"backup", "tapehost", "/dev/nst0"};
  RemoteName without_user{"", "tapehost", "/dev/nst0"};
  EXPECT_EQ(remote_shell_arguments("/usr/bin/ssh", with_user, "/etc/rmt"),
            (std::vector<std::string>{"ssh", "tapehost", "-l", "backup", "/etc/rmt"}));
  EXPECT_EQ(remote_shell_arguments("/usr/bin/rsh", without_user, "/etc/rmt"),
            (std::vector<std::string>{"rsh", "tapehost", "/etc/rmt"}));
}

// The table's shell wins when it is executable. Otherwise the built-in list is searched in its own
// order: the second case shows /usr/bin/remsh coming before /bin/rsh.
TEST_F(RemoteDeviceTest, ShellSearchTakesTheTableShellThenTheListInOrder) {
  struct Case {
    std::vector<std::string> executable;
    std::optional<std::string> found;
  };
  for (const Case& c : {
           Case{{"/my/rsh", "/usr/ucb/rsh"}, "/my/rsh"},
           Case{{"/bin/rsh", "/usr/bin/remsh"}, "/usr/bin/remsh"},
           Case{{"/bin/rsh"}, "/bin/rsh"},
           Case{{}, std::nullopt},
       }) {
    executable = c.executable;
    EXPECT_EQ(find_remote_shell("/my/rsh"), c.found);
  }
}

TEST_F(RemoteDeviceTest, WithoutAnExecutableShellTheOpenFailsWithMessage188) {
  // With nothing executable, the open reports message 188 and makes no pipes.
  executable.clear();
  EXPECT_EQ(remote_open("tapehost:/dev/nst0", O_RDONLY, 0), -1);
  EXPECT_EQ(message_count(188), 1);
  EXPECT_TRUE(shells.empty());
}

TEST_F(RemoteDeviceTest, OpenSendsPathAndDecimalFlagsAndLogsTheConnection) {
  struct Case {
    std::string name;
    int flags;
    std::string request;
  };
  // Open flags go on the wire as decimal text after the path: O_RDONLY gives "0" and O_RDWR gives
  // "2".
  for (const Case& c : {Case{"backup@tapehost:/dev/nst0", O_RDONLY, "O/dev/nst0\n0\n"},
                        Case{"tapehost:/dev/nst1", O_WRONLY | O_CREAT | O_TRUNC,
                             "O/dev/nst1\n" + std::to_string(O_WRONLY | O_CREAT | O_TRUNC) + "\n"},
                        Case{"tapehost:/dev/nst2", O_RDWR, "O/dev/nst2\n2\n"}}) {
    SCOPED_TRACE(c.name);
    int fd = open_with_reply(c.name, c.flags, "A0\n");
    EXPECT_EQ(fd, 128);
    EXPECT_EQ(requests(static_cast<int>(shells.size()) - 1), c.request);
    reply("A0\n", static_cast<int>(shells.size()) - 1);
    // Each round closes its connection, so slot 0 and descriptor 128 are used again next time.
    // Message 186 is counted once per connection, three in all.
    EXPECT_EQ(remote_close(fd), 0);
    EXPECT_EQ(requests(static_cast<int>(shells.size()) - 1), "C\n");
    EXPECT_TRUE(slot_free(0));
  }
  EXPECT_EQ(message_count(186), 3);
}

TEST_F(RemoteDeviceTest, RepliesDecideResultErrorNumberAndWhetherTheConnectionStays) {
  struct Case {
    const char* what;
    std::string reply;
    ssize_t result;
    int error;
    bool kept;
    std::string data;
  };
  for (const Case& c : {
           Case{"data", "A5\nhello", 5, 0, true, "hello"},
           Case{"blanks before the status", "  A3\nabc", 3, 0, true, "abc"},
           Case{"end of medium", "A0\n", 0, 0, true, ""},
           Case{"error kept", "E5\nInput/output error\n", -1, EIO, true, ""},
           Case{"error with another number", "E28\nNo space left on device\n", -1, ENOSPC, true, ""},
           Case{"fatal error", "F28\nNo space left on device\n", -1, ENOSPC, false, ""},
           Case{"data cut short", "A100\n" + std::string(60, 'x'), -1, EIO, false, ""},
           Case{"more than asked for", "A200\n" + std::string(200, 'x'), -1, EIO, false, ""},
           Case{"over-long status", "A" + std::string(70, '1') + "\n", -1, EIO, false, ""},
           Case{"status of 63 characters", "A" + std::string(61, '0') + "7\n" + std::string(7, 'y'), 7, 0,
                true, "yyyyyyy"},
           Case{"unknown letter", "X12\n", -1, EIO, false, ""},
           Case{"no number", "A\n", -1, EIO, false, ""},
           Case{"error text missing", "E5\n", -1, EIO, false, ""},
           Case{"error number 0", "E0\nno error\n", -1, EIO, true, ""},
           Case{"fatal error number 0", "F0\nno error\n", -1, EIO, false, ""},
           Case{"error number past any errno", "E99999\nodd\n", -1, EIO, true, ""},
           Case{"over-long error text", "E5\n" + std::string(1100, 'x') + "\n", -1, EIO, false, ""},
           Case{"nothing", "", -1, EIO, false, ""},
       }) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh connection at index 0, so the lists the fakes fill are cleared and
    // the connection is dropped at the end of the loop.
    made_pipes.clear();
    shells.clear();
    signals_sent.clear();
    int fd = open_with_reply("tapehost:/dev/nst0", O_RDONLY, "A0\n");
    ASSERT_EQ(fd, 128);
    requests();
    reply(c.reply);
    // The test's write end is closed, so a reply that stops early looks like the server's output
    // ending rather than leaving the read blocked.
    end_replies();
    char buffer[100] = {};
    errno = 0;
    EXPECT_EQ(remote_read(fd, buffer, sizeof buffer), c.result);
    if (c.result < 0) {
      EXPECT_EQ(errno, c.error);
    }
    // Only the first bytes, up to the expected data's length, are compared, so a failed read that
    // left the buffer untouched still passes.
    EXPECT_EQ(std::string(buffer, c.data.size()), c.data);
    // The read request asks for the full buffer size.
    EXPECT_EQ(requests(), "R100\n");
    EXPECT_EQ(!slot_free(0), c.kept);
    // A dropped connection costs exactly one SIGTERM, because the fake waitpid treats SIGTERM as
    // ending the shell. A kept connection gets no signal.
    EXPECT_EQ(signals_sent, c.kept ? std::vector<int>{} : std::vector<int>{SIGTERM});
    drop_remote_connections();
  }
}

TEST_F(RemoteDeviceTest, WriteSendsCountAndDataAndTakesTheServersCount) {
  int fd = open_with_reply("tapehost:/dev/nst0", O_WRONLY, "A0\n");
  requests();
  // Both replies are queued before either write. The first write consumes only "A5" and its line,
  // which leaves the E reply for the second write; that write fails with ENOSPC but keeps the
  // connection.
  reply("A5\nE28\nNo space left on device\n");
  EXPECT_EQ(remote_write(fd, "hello", 5), 5);
  EXPECT_EQ(requests(), "W5\nhello");
  errno = 0;
  EXPECT_EQ(remote_write(fd, "world", 5), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(requests(), "W5\nworld");
  EXPECT_FALSE(slot_free(0));
}

TEST_F(RemoteDeviceTest, FailedSendDropsTheConnectionWithEio) {
  int fd = open_with_reply("tapehost:/dev/nst0", O_WRONLY, "A0\n");
  ::close(shells[0].requests);  // the shell has gone: nobody reads
  shells[0].requests = -1;
  // The client's copy of the shell's end was closed at the open; with the
  // test's copy gone too, the write fails with EPIPE (SIGPIPE ignored).
  errno = 0;
  // The pipe error is not passed on: the connection is dropped and the call fails with EIO.
  EXPECT_EQ(remote_write(fd, "hello", 5), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(slot_free(0));
}

TEST_F(RemoteDeviceTest, FailedOpenLeavesNoConnectionBehind) {
  errno = 0;
  // An error reply to the open fails it with the server's errno, frees the slot, and ends the
  // shell with one SIGTERM.
  EXPECT_EQ(open_with_reply("tapehost:/dev/nst9", O_RDONLY, "E2\nNo such file or directory\n"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(slot_free(0));
  EXPECT_EQ(signals_sent, std::vector<int>{SIGTERM});
}

TEST_F(RemoteDeviceTest, FifthConnectionFailsWithEmfile) {
  // The four slots give descriptors 128 to 131. The fifth open fails with EMFILE before it makes
  // any pipe.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(open_with_reply("h:/dev/nst" + std::to_string(i), O_RDONLY, "A0\n"), 128 + i);
  errno = 0;
  EXPECT_EQ(remote_open("h:/dev/nst4", O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(shells.size(), 4u);
}

TEST_F(RemoteDeviceTest, DropSendsSignalsInTurnUntilTheShellHasGone) {
  // The shell ends only on SIGINT, so the test sees the client's whole sequence: SIGTERM, then
  // SIGHUP, then SIGINT.
  signal_that_ends_shell = SIGINT;
  int fd = open_with_reply("tapehost:/dev/nst0", O_RDONLY, "A0\n");
  reply("F5\nfatal\n");
  char byte;
  EXPECT_EQ(remote_read(fd, &byte, 1), -1);
  EXPECT_EQ(signals_sent, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
  // After the drop, every pipe end the client made must be closed, so fcntl on each must fail.
  for (int made : made_pipes) {
    errno = 0;
    EXPECT_EQ(::fcntl(made, F_GETFD), -1) << "descriptor " << made << " left open";
  }
}

TEST_F(RemoteDeviceTest, NoSeekRequestAndNoDeviceControlOnARemoteDescriptor) {
  int fd = open_with_reply("tapehost:/dev/nst0", O_RDONLY, "A0\n");
  requests();
  errno = 0;
  // Positioning fails with ESPIPE. The other controls fail with EOPNOTSUPP, and none of them sends
  // anything to the server.
  EXPECT_EQ(remote_lseek(fd, 0, SEEK_SET), -1);
  EXPECT_EQ(errno, ESPIPE);
  for (int result : {remote_dup(fd), remote_fcntl(fd, F_GETFL, 0), remote_ioctl(fd, 0)}) {
    EXPECT_EQ(result, -1);
  }
  errno = 0;
  remote_ioctl(fd, 0);
  EXPECT_EQ(errno, EOPNOTSUPP);
  errno = 0;
  remote_dup(fd);
  EXPECT_EQ(errno, EOPNOTSUPP);
  errno = 0;
  remote_fcntl(fd, F_GETFL, 0);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_EQ(requests(), "");
}

TEST_F(RemoteDeviceTest, RemoteNamePassesForAnExistingCharacterDevice) {
  struct stat status{};
  // stat and access on a remote name report an existing character device without starting any
  // shell.
  EXPECT_EQ(remote_stat("tapehost:/dev/nst0", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(remote_access("tapehost:/dev/nst0", W_OK), 0);
  EXPECT_TRUE(shells.empty());
}

TEST_F(RemoteDeviceTest, NameWithoutRemotePartIsAnInternalFault) {
  errno = 0;
  // A name that is not remote fails the open with EMFILE and reports internal message 34.
  EXPECT_EQ(remote_open("/dev/nst0", O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(message_count(34), 1);
}

}  // namespace
}  // namespace vor
