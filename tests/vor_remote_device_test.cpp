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
    for (const std::string& path : more_devices_) unlink(path.c_str());
  }

  // Another scratch file under /dev/shm for a remote name, removed at the end.
  std::string another_device(const std::string& suffix) {
    std::string path = device_ + "-" + suffix;
    more_devices_.push_back(path);
    return path;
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
  std::vector<std::string> more_devices_;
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
  // then opens it for writing, then once more read-only to read it back.
  Strings letters = request_letters(logged("requests"));
  int opens = 0;
  for (const std::string& letter : letters) {
    EXPECT_TRUE(letter[0] == 'O' || letter == "R" || letter == "W" || letter == "C") << letter;
    opens += letter[0] == 'O';
  }
  EXPECT_EQ(opens, 7);
  ASSERT_FALSE(letters.empty());
  EXPECT_EQ(letters.front(), "O" + device_ + " " + std::to_string(O_RDONLY));
  auto written = std::find(letters.begin(), letters.end(), "O" + device_ + " " + std::to_string(O_WRONLY));
  ASSERT_NE(written, letters.end());
  auto read_back = std::find_if(std::next(written), letters.end(), [](const std::string& l) { return l[0] == 'O'; });
  ASSERT_NE(read_back, letters.end());
  EXPECT_EQ(*read_back, "O" + device_ + " " + std::to_string(O_RDONLY));
  bool scanned = false;
  for (const std::string& line : created.log_lines) scanned |= log_text(line).rfind("[L151] autoscan of ", 0) == 0;
  EXPECT_TRUE(scanned);
  EXPECT_EQ(letters.back(), "C");
  std::string one_shell = std::string("tapehost ") + kServer + "\n";
  EXPECT_EQ(logged("shell-arguments"),
            one_shell + one_shell + one_shell + one_shell + one_shell + one_shell + one_shell);
  bool connection_logged = false;
  for (const std::string& line : created.log_lines) {
    connection_logged |= log_text(line) == "[L186] using " + device_ + " with " + kServer + " as root on tapehost via " +
                                               dir_.file("rmtsh") + ".";
  }
  if (geteuid() == 0) {
    EXPECT_TRUE(connection_logged);
  }
}

// The volume number (from 1) a volume's first block carries.
int volume_number(const std::string& path) {
  constexpr std::size_t kVolumeFieldOffset = 180;
  std::string data = testsupport::read_file(path).value_or("");
  return data.size() < 2048 ? -1 : std::stoi(data.substr(kVolumeFieldOffset, 4), nullptr, 16) + 1;
}

// Files of 100 KB: two fill a 200 KB volume, so the tree spans three.
void build_volume_tree(const std::string& root) {
  for (int i = 0; i < 4; ++i)
    testsupport::put_file(root + "/f" + std::to_string(i), testsupport::pseudo_random_bytes(100 * 1024, 31 + i));
  testsupport::put_file(root + "/sub/keep", "small\n", 0600);
}

// An archive over three volumes on remote names: three -f names, each with
// its own table entry (one with a user), take the volumes in turn without a
// question; or two names take the first two volumes and the operator, from
// a reply file, names the third remote device.  Listing, comparison and
// extraction read every volume back; no connection ever seeks.
TEST_F(VorRemoteDeviceTest, ArchiveSpansVolumesOnRemoteNames) {
  build_volume_tree(dir_.file("tree"));
  testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));
  const Strings names = {remote() + "-one", remote() + "-two", "backup@" + remote() + "-three"};
  const Strings volumes = {another_device("one"), another_device("two"), another_device("three")};
  std::string table;
  for (const std::string& name : names)
    table += name + " size=200k bufsize=20k minrewindtime=0 rmtsh=\"" + dir_.file("rmtsh") + "\" rmtsvr=\"" +
             kServer + "\"\n";
  testsupport::write_file(dir_.file("volume-tab"), table);
  const Env env = {{"VORTAB", dir_.file("volume-tab")}};
  struct Case {
    const char* title;
    std::size_t names_given;
    std::string replies;
    std::string questions;
    std::string information;  // on the listing stream
  } cases[] = {
      {"three names", 3, "", "", ""},
      {"the operator names the third", 2, "n\n" + names[2] + "\n\n",
       "vor: [A121] load volume 3 - press ENTER to continue on device '" + names[0] + "'\a\n"
       "vor: [Q120] (C)ontinue  (L)abel  (N)ew device  (Q)uit [default: C] >> "
       "vor: [Q195] enter new device name [default: " + names[0] + "] >> "
       "vor: [Q120] (C)ontinue  (L)abel [default: C] >> ",
       "vor: [I203] device cycling discontinued\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const std::string& volume : volumes) testsupport::write_file(volume, "");
    unlink(dir_.file("requests").c_str());
    auto run_mode = [&](const std::string& cwd, const std::string& mode, std::size_t names_given,
                        const std::string& replies, const Strings& files = {}) {
      testsupport::write_file(dir_.file("replies"), replies);
      testsupport::write_file(dir_.file("questions"), "");
      Strings args = {"-I", "r," + dir_.file("replies"), "-I", "q," + dir_.file("questions"), mode};
      for (std::size_t i = 0; i < names_given; ++i) {
        args.push_back("-f");
        args.push_back(names[i]);
      }
      args.insert(args.end(), files.begin(), files.end());
      return run_in(cwd, args, env);
    };

    RunResult created = run_mode(dir_.path(), "-cZ", c.names_given, c.replies, {"tree"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.out, c.information);
    EXPECT_EQ(testsupport::read_file(dir_.file("questions")).value_or(""), c.questions);
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(volume_number(volumes[v - 1]), v) << volumes[v - 1];
    for (int v = 1; v <= 2; ++v) {
      struct stat status{};
      ASSERT_EQ(stat(volumes[v - 1].c_str(), &status), 0);
      EXPECT_EQ(status.st_size, 200 * 1024) << volumes[v - 1];
    }

    RunResult listed = run_mode(dir_.path(), "-t", 3, "");
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    for (const char* name : {"tree/f0", "tree/f3", "tree/sub/keep"})
      EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.out;
    RunResult compared = run_mode(dir_.path(), "-d", 3, "");
    EXPECT_EQ(compared.exit_code, 0) << compared.err << compared.out;
    EXPECT_EQ(compared.err, "");
    std::string restore = dir_.file(std::string("restore-") + std::to_string(c.names_given));
    mkdir(restore.c_str(), 0755);
    RunResult extracted = run_mode(restore, "-x", 3, "");
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    EXPECT_EQ(testsupport::read_file(dir_.file("questions")).value_or(""), "");
    testsupport::TreeSnapshot after = testsupport::snapshot_tree(restore + "/tree");
    for (const std::string& difference : testsupport::compare_trees(before, after)) ADD_FAILURE() << difference;

    Strings letters = request_letters(logged("requests"));
    EXPECT_FALSE(letters.empty());
    for (const std::string& letter : letters)
      EXPECT_TRUE(letter[0] == 'O' || letter == "R" || letter == "W" || letter == "C") << letter;
  }
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A TCP port on the loopback address that nothing listens on now (0: none).
int free_port() {
  Descriptor socket_fd(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (socket_fd.get() < 0 || bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 0;
  return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
  Descriptor socket_fd(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback(port);
  return socket_fd.get() >= 0 && connect(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A private sshd on the loopback address, with its own host key, accepting
// only the key in its authorised-keys file; ended when this goes.
class PrivateSshd {
 public:
  static constexpr const char* kProgram = "/usr/sbin/sshd";

  // Starts it; empty on success, else why it could not start.
  std::string start(const std::string& folder, int port) {
    const std::string config = folder + "/sshd_config";
    testsupport::write_file(config, "ListenAddress 127.0.0.1\n"
                                    "HostKey " + folder + "/host_key\n"
                                    "AuthorizedKeysFile " + folder + "/authorized_keys\n"
                                    "PidFile none\n"
                                    "PubkeyAuthentication yes\n"
                                    "PasswordAuthentication no\n"
                                    "KbdInteractiveAuthentication no\n"
                                    "PermitRootLogin prohibit-password\n"
                                    "StrictModes no\n"
                                    "UsePAM no\n"
                                    "LogLevel ERROR\n");
    log_ = folder + "/sshd.log";
    testsupport::RunRequest request;
    request.program = kProgram;
    request.args = {"-D", "-e", "-f", config, "-p", std::to_string(port)};
    request.env = {{"PATH", "/usr/sbin:/usr/bin:/bin"}};
    pid_ = testsupport::spawn_program(request, -1, -1, log_, folder + "/sshd.out");
    if (pid_ < 0) return "cannot fork for sshd";
    for (int tries = 0; tries < 100; ++tries) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return "sshd ended at once: " + testsupport::read_file(log_).value_or("");
      }
      if (accepts_connections(port)) return "";
      usleep(50 * 1000);
    }
    return "sshd does not listen on port " + std::to_string(port) + ": " + testsupport::read_file(log_).value_or("");
  }

  ~PrivateSshd() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// The remote shell is ssh to a private sshd on this machine, so the server
// runs through a real login: host key and user key made for the test, the
// user key authorised, and a remote shell wrapper passing port and key.
// Where sshd cannot run here, the test is skipped with the reason.
TEST_F(VorRemoteDeviceTest, TreeGoesThroughARealSshToAPrivateSshd) {
  for (const char* program : {PrivateSshd::kProgram, "/usr/bin/ssh", "/usr/bin/ssh-keygen"})
    if (!executable(program)) GTEST_SKIP() << program << " is not installed (openssh-server, openssh-client)";
  if (geteuid() != 0) GTEST_SKIP() << "a private sshd that logs users in needs root";
  struct stat status{};
  if (stat("/run/sshd", &status) != 0 && mkdir("/run/sshd", 0755) != 0)
    GTEST_SKIP() << "sshd's privilege separation folder /run/sshd cannot be made";
  const std::string folder = dir_.file("ssh");
  mkdir(folder.c_str(), 0700);
  for (const char* key : {"host_key", "user_key"}) {
    testsupport::RunRequest keygen;
    keygen.program = "/usr/bin/ssh-keygen";
    keygen.args = {"-q", "-t", "ed25519", "-N", "", "-C", "vor-test", "-f", folder + "/" + key};
    RunResult made = testsupport::run_program(keygen);
    if (made.exit_code != 0) GTEST_SKIP() << "ssh-keygen cannot make " << key << ": " << made.err;
  }
  testsupport::write_file(folder + "/authorized_keys", testsupport::read_file(folder + "/user_key.pub").value_or(""));
  int port = free_port();
  if (port == 0) GTEST_SKIP() << "no free port on the loopback address";
  PrivateSshd sshd;
  std::string failure = sshd.start(folder, port);
  if (!failure.empty()) GTEST_SKIP() << failure;

  const std::string wrapper = dir_.file("ssh-rmtsh");
  testsupport::put_file(wrapper,
                        "#!/bin/sh\n"
                        "echo \"$*\" >> '" + dir_.file("shell-arguments") + "'\n"
                        "exec ssh -F /dev/null -p " + std::to_string(port) + " -i '" + folder + "/user_key' "
                        "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
                        "-o LogLevel=ERROR \"$@\"\n",
                        0755);
  testsupport::RunRequest probe;
  probe.program = wrapper;
  probe.args = {"localhost", "echo", "connected"};
  probe.env = {{"PATH", "/usr/bin:/bin"}};
  RunResult probed = testsupport::run_program(probe);
  if (probed.out != "connected\n")
    GTEST_SKIP() << "ssh to the private sshd fails (exit " << probed.exit_code << "): " << probed.err
                 << testsupport::read_file(folder + "/sshd.log").value_or("");
  unlink(dir_.file("shell-arguments").c_str());

  const std::string name = "localhost:" + device_;
  const std::string table = dir_.file("ssh-tab");
  testsupport::write_file(table, name + " minrewindtime=0 rmtsh=\"" + wrapper + "\" rmtsvr=\"" + kServer + "\"\n");
  const Env env = {{"VORTAB", table}};
  testsupport::put_file(dir_.file("tree/large"), testsupport::pseudo_random_bytes(600000, 41));
  testsupport::put_file(dir_.file("tree/sub/small"), "small\n", 0600);
  ASSERT_EQ(symlink("sub/small", dir_.file("tree/link").c_str()), 0);
  testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));

  RunResult created = run_in(dir_.path(), {"-c", "-f", name, "tree"}, env);
  ASSERT_EQ(created.exit_code, 0) << created.err << testsupport::read_file(folder + "/sshd.log").value_or("");
  EXPECT_EQ(created.err, "");
  ASSERT_EQ(stat(device_.c_str(), &status), 0);
  EXPECT_GT(status.st_size, 600000);
  RunResult listed = run_in(dir_.path(), {"-t", "-f", name}, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  Strings names = testsupport::split_lines(listed.out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"tree", "tree/large", "tree/link", "tree/sub", "tree/sub/small"})) << listed.out;
  const std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  RunResult extracted = run_in(restore, {"-x", "-f", name}, env);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  for (const std::string& difference :
       testsupport::compare_trees(before, testsupport::snapshot_tree(restore + "/tree")))
    ADD_FAILURE() << difference;
  // The creation's overwrite check, its writing, its read-back of the
  // volume, the listing and the extraction: five logins, each running the
  // server.
  const std::string one_login = std::string("localhost ") + kServer + "\n";
  EXPECT_EQ(logged("shell-arguments"), one_login + one_login + one_login + one_login + one_login);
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
  // The creation's overwrite check, its writing, its read-back and the
  // listing: four connections.
  const std::string one_shell = std::string("tapehost -l backup ") + kServer + "\n";
  EXPECT_EQ(logged("shell-arguments"), one_shell + one_shell + one_shell + one_shell);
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
