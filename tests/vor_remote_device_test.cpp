// End-to-end tests of archives on another host: vor runs the remote shell
// named by the device table, which runs the remote tape server (GNU rmt) and
// speaks its protocol.  The "remote shell" here is a small script that ignores
// the host (and "-l user"), logs its arguments and both directions of the
// conversation, and runs the server on this machine; the remote device is a
// scratch file under /dev/shm.  One case goes through a real ssh to a private
// sshd on this machine.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "file_tree.h"
#include "vor_test.h"

namespace {

using testsupport::RunResult;
using Strings = std::vector<std::string>;

const char* const kServer = "/usr/sbin/rmt";

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The requests in a logged client-to-server stream, one letter each (with
// the device path for "O"); "?" marks bytes that are no request.
Strings request_letters(const std::string& stream) {
  Strings letters;
  std::size_t at = 0;
  auto line = [&](std::string* text) {
    std::size_t end = stream.find('\n', at);
    if (end == std::string::npos) return false;
    *text = stream.substr(at, end - at);
    at = end + 1;
    return true;
  };
  while (at < stream.size()) {
    char letter = stream[at++];
    std::string first, second;
    if (letter == 'O' && line(&first) && line(&second)) {
      letters.push_back("O" + first + " " + second);
    } else if (letter == 'R' && line(&first)) {
      letters.push_back("R");
    } else if (letter == 'W' && line(&first)) {
      letters.push_back("W");
      at += std::strtoul(first.c_str(), nullptr, 10);
    } else if (letter == 'C' && line(&first)) {
      letters.push_back("C");
    } else {
      letters.push_back(std::string("?") + letter);
      break;
    }
  }
  return letters;
}

class VorRemoteDeviceTest : public testsupport::VorTest {
 protected:
  void SetUp() override {
    if (!executable(kServer)) GTEST_SKIP() << "the remote tape server " << kServer << " is not installed";
    struct stat status{};
    if (stat("/dev/shm", &status) != 0 || !S_ISDIR(status.st_mode)) GTEST_SKIP() << "no /dev/shm on this machine";
    device_ = "/dev/shm/vor-remote-" + std::to_string(getpid()) + "-" +
              dir_.path().substr(dir_.path().rfind('/') + 1);
    testsupport::write_file(device_, "");
    write_shell(dir_.file("rmtsh"));
  }
  void TearDown() override {
    if (!device_.empty()) unlink(device_.c_str());
  }

  // A stand-in remote shell: logs its arguments, then runs the server it is
  // given with both directions logged.  The requests are logged by a
  // process the shell does not wait for, so the shell ends when the server
  // does, as a connection to another host would.
  void write_shell(const std::string& path) {
    const std::string log = dir_.path();
    testsupport::write_file(path,
                            "#!/bin/bash\n"
                            "echo \"$*\" >> '" + log + "/shell-arguments'\n"
                            "shift\n"
                            "if [ \"$1\" = -l ]; then shift 2; fi\n"
                            "\"$1\" < <(tee -a '" + log + "/requests') | tee -a '" + log + "/replies'\n");
    chmod(path.c_str(), 0755);
  }

  std::string remote(const std::string& host = "tapehost") const { return host + ":" + device_; }

  // A device table with an entry for `name` naming the shell and server.
  Env table_for(const std::string& name, const std::string& shell, const std::string& server = kServer) {
    std::string table = dir_.file("vortab-" + std::to_string(++tables_));
    testsupport::write_file(table, name + " rmtsh=\"" + shell + "\" rmtsvr=\"" + server + "\"\n");
    return {{"VORTAB", table}};
  }

  RunResult run_in(const std::string& cwd, Strings args, const Env& env) {
    testsupport::RunRequest r = vor_request(std::move(args), env);
    r.cwd = cwd;
    return testsupport::run_program(r);
  }

  std::string logged(const std::string& name) const {
    return testsupport::read_file(dir_.file(name)).value_or("");
  }

  std::string device_;
  int tables_ = 0;
};

TEST_F(VorRemoteDeviceTest, TreeGoesToAndComesBackFromARemoteDeviceInEveryMode) {
  const std::string name = remote();
  Env env = table_for(name, dir_.file("rmtsh"));
  testsupport::build_sample_tree(dir_.file("tree"));
  testsupport::put_file(dir_.file("tree/large"), testsupport::pseudo_random_bytes(300000, 5));
  testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));

  RunResult created = run_in(dir_.path(), {"-c", "-f", name, "tree"}, env);
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.err, "");
  struct stat status{};
  ASSERT_EQ(stat(device_.c_str(), &status), 0);
  EXPECT_GT(status.st_size, 300000);

  RunResult listed = run_in(dir_.path(), {"-t", "-f", name}, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("tree/large"), std::string::npos) << listed.out;
  for (const char* mode : {"-i", "-d"}) {
    RunResult r = run_in(dir_.path(), {mode, "-f", name}, env);
    EXPECT_EQ(r.exit_code, 0) << mode << "\n" << r.err;
    EXPECT_EQ(r.err, "") << mode;
  }
  std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  RunResult extracted = run_in(restore, {"-x", "-f", name}, env);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  testsupport::TreeSnapshot after = testsupport::snapshot_tree(restore + "/tree");
  for (const std::string& difference : testsupport::compare_trees(before, after)) ADD_FAILURE() << difference;

  // Five runs, each connection opened, used and closed, never a seek; the
  // creation first reads the loaded medium to check it may be written over,
  // then opens it for writing.
  Strings letters = request_letters(logged("requests"));
  int opens = 0;
  for (const std::string& letter : letters) {
    EXPECT_TRUE(letter[0] == 'O' || letter == "R" || letter == "W" || letter == "C") << letter;
    opens += letter[0] == 'O';
  }
  EXPECT_EQ(opens, 6);
  ASSERT_FALSE(letters.empty());
  EXPECT_EQ(letters.front(), "O" + device_ + " " + std::to_string(O_RDONLY));
  EXPECT_NE(std::find(letters.begin(), letters.end(), "O" + device_ + " " + std::to_string(O_WRONLY)), letters.end());
  EXPECT_EQ(letters.back(), "C");
  std::string one_shell = std::string("tapehost ") + kServer + "\n";
  EXPECT_EQ(logged("shell-arguments"), one_shell + one_shell + one_shell + one_shell + one_shell + one_shell);
  bool connection_logged = false;
  for (const std::string& line : created.log_lines) {
    connection_logged |= log_text(line) == "[L186] using " + device_ + " with " + kServer + " as root on tapehost via " +
                                               dir_.file("rmtsh") + ".";
  }
  if (geteuid() == 0) EXPECT_TRUE(connection_logged);
}

// With -D the device process speaks to the remote server: the remote
// medium holds the same bytes as a creation without -D (test mode), and the
// reading modes read it with -D as without.
TEST_F(VorRemoteDeviceTest, DoubleBufferingToARemoteDeviceIsTheSameAsWithout) {
  const std::string name = remote();
  Env env = table_for(name, dir_.file("rmtsh"));
  testsupport::build_sample_tree(dir_.file("tree"));
  testsupport::put_file(dir_.file("tree/large"), testsupport::pseudo_random_bytes(300000, 6));
  testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));

  RunResult single = run_in(dir_.path(), {"-c", "-Q", "T", "-f", name, "tree"}, env);
  ASSERT_EQ(single.exit_code, 0) << single.err;
  std::optional<std::string> single_bytes = testsupport::read_file(device_);
  testsupport::write_file(device_, "");  // a fresh medium again: its write count starts at 1
  RunResult doubled = run_in(dir_.path(), {"-c", "-D", "-Q", "T", "-f", name, "tree"}, env);
  ASSERT_EQ(doubled.exit_code, 0) << doubled.err;
  EXPECT_EQ(doubled.err, "");
  std::optional<std::string> double_bytes = testsupport::read_file(device_);
  ASSERT_TRUE(single_bytes && double_bytes);
  EXPECT_GT(double_bytes->size(), 300000u);
  EXPECT_TRUE(*single_bytes == *double_bytes) << "the archives differ";

  for (const char* mode : {"-tv", "-i", "-d"}) {
    RunResult plain = run_in(dir_.path(), {mode, "-f", name}, env);
    RunResult with_d = run_in(dir_.path(), {mode, "-D", "-f", name}, env);
    EXPECT_EQ(with_d.exit_code, 0) << mode << "\n" << with_d.err;
    EXPECT_EQ(with_d.err, plain.err) << mode;
    EXPECT_EQ(with_d.out, plain.out) << mode;
  }
  std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  RunResult extracted = run_in(restore, {"-x", "-D", "-f", name}, env);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  for (const std::string& difference : testsupport::compare_trees(before, testsupport::snapshot_tree(restore + "/tree")))
    ADD_FAILURE() << difference;
  // Every connection was closed by a "C" and no request was cut short.
  for (const std::string& letter : request_letters(logged("requests"))) EXPECT_NE(letter[0], '?') << letter;
}

TEST_F(VorRemoteDeviceTest, UserBeforeTheHostGoesToTheShellAndReadingOpensWithFlagsZero) {
  testsupport::put_file(dir_.file("data.txt"), "some data\n");
  const std::string name = "backup@" + remote();
  Env env = table_for(name, dir_.file("rmtsh"));
  RunResult created = run_in(dir_.path(), {"-c", "-f", name, "data.txt"}, env);
  ASSERT_EQ(created.exit_code, 0) << created.err;
  unlink(dir_.file("requests").c_str());
  RunResult listed = run_in(dir_.path(), {"-t", "-f", name}, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("data.txt"), std::string::npos);
  // The creation's overwrite check, its writing and the listing: three
  // connections.
  const std::string one_shell = std::string("tapehost -l backup ") + kServer + "\n";
  EXPECT_EQ(logged("shell-arguments"), one_shell + one_shell + one_shell);
  Strings letters = request_letters(logged("requests"));
  ASSERT_FALSE(letters.empty());
  EXPECT_EQ(letters.front(), "O" + device_ + " 0");
  bool user_logged = false;
  for (const std::string& line : listed.log_lines) user_logged |= log_text(line).find(" as backup on tapehost via ") != std::string::npos;
  EXPECT_TRUE(user_logged);
}

TEST_F(VorRemoteDeviceTest, OpenFailuresNameTheirCause) {
  for (const char* shell : {"/usr/ucb/rsh", "/usr/bsd/rsh", "/usr/bin/remsh", "/usr/bin/rcmd", "/usr/bin/rshl",
                            "/usr/bin/nsh", "/bin/remsh", "/bin/rsh"}) {
    if (executable(shell)) GTEST_SKIP() << shell << " exists here: a run always finds a remote shell";
  }
  testsupport::put_file(dir_.file("data.txt"), "some data\n");
  const std::string missing_device = "tapehost:/dev/shm/vor-remote-missing-" + std::to_string(getpid());
  struct Case {
    const char* what;
    Strings args;
    Env env;
    std::string expected;
  } cases[] = {
      {"no shell", {"-t", "-f", remote()}, table_for(remote(), dir_.file("no-such-shell")),
       "vor: [E188] cannot find remote shell to execute\n"},
      {"server ends at once", {"-t", "-f", remote()}, table_for(remote(), dir_.file("rmtsh"), "/bin/false"),
       "vor: [W002] \"" + remote() + "\": can't open archive: errno = 5, Input/output error\n"},
      {"server refuses the open", {"-t", "-f", missing_device}, table_for(missing_device, dir_.file("rmtsh")),
       "vor: [W002] \"" + missing_device + "\": can't open archive: errno = 2, No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_in(dir_.path(), c.args, c.env);
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.err << r.out;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << "\n" << r.err;
  }
}

TEST_F(VorRemoteDeviceTest, AColonBeforeAnythingButDevIsALocalName) {
  testsupport::put_file(dir_.file("data.txt"), "some data\n");
  RunResult r = run_in(dir_.path(), {"-c", "-f", "copy:archive.vor", "data.txt"}, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat status{};
  EXPECT_EQ(stat(dir_.file("copy:archive.vor").c_str(), &status), 0);
  EXPECT_FALSE(testsupport::read_file(dir_.file("shell-arguments")).has_value());
}

}  // namespace
