/*
 * Starts a program in a child process and collects what it leaves behind, either in one call or in
 * two steps for tests that drive the streams themselves. run_program forks, connects three
 * non-blocking pipes to the child's standard streams, and then loops on poll: it feeds stdin_text,
 * drains output and errors, sends a requested signal or a timeout kill, and reaps the child with
 * WNOHANG. spawn_program and wait_program do the same work with files in place of pipes. Each
 * child path ends in exec_request, which applies limits, identity and environment before execve.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Monotonic milliseconds, so deadlines in run_program ignore wall-clock changes; only differences
// of two values mean anything.
long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// An empty path or a file that does not exist yet gives 0, so a log the run creates is read from
// its start.
std::size_t file_size_or_zero(const std::string& path) {
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

// Runs in the forked child: the three descriptors become 0, 1 and 2, and every descriptor from 3
// to 1023 is closed, the original pipe ends included, so only the standard streams reach the
// program.
[[noreturn]] void exec_child(const RunRequest& r, int in_fd, int out_fd, int err_fd) {
  if (r.new_session) setsid();
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  exec_request(r);
}

// Whether process `pid` is blocked in a read of descriptor 0.
bool reading_standard_input(pid_t pid) {
  // The file starts with the call number in decimal and, while blocked, the first argument in hex;
  // "running" or an unreadable file yields fewer than two fields and so false.
  std::optional<std::string> call = read_file("/proc/" + std::to_string(pid) + "/syscall");
  if (!call) return false;
  long number = -1;
  unsigned long fd = ~0UL;
  return std::sscanf(call->c_str(), "%ld %lx", &number, &fd) == 2 && number == SYS_read && fd == 0;
}

}  // namespace

void exec_request(const RunRequest& r) {
  // Ignored dispositions survive execve, so the SIGPIPE ignored in run_program's parent must be
  // reset to default here.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, r.ignore_sigint ? SIG_IGN : SIG_DFL);
  if (!r.cwd.empty() && chdir(r.cwd.c_str()) != 0) _exit(126);
  if (r.file_size_limit) {
    // A core dump is a file write too, so it is switched off whenever a file-size limit is set.
    const rlimit no_core{0, 0};
    const rlimit file_size{*r.file_size_limit, *r.file_size_limit};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_FSIZE, &file_size) != 0) _exit(126);
  }
  // A program built with AddressSanitizer reserves terabytes of address
  // space for its shadow memory at start, so no address-space limit can hold
  // it: such a build runs without one (the file-size limit still guards the
  // disk).
#if !defined(__SANITIZE_ADDRESS__)
  if (r.address_space_limit) {
    const rlimit address_space{*r.address_space_limit, *r.address_space_limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(126);
  }
#endif
  // The gid goes first: once setuid has dropped root, the gid can no longer be changed.
  if (r.run_as_gid && setgid(*r.run_as_gid) != 0) _exit(126);
  if (r.run_as_uid) {
    // Supplementary groups are cleared while the process is still privileged, for the same reason.
    setgroups(0, nullptr);
    if (setuid(*r.run_as_uid) != 0) _exit(126);
  }
  // env_strings owns the "KEY=VALUE" storage that envp points into, so it must stay alive until
  // execve; only r.env is passed on.
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : r.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // For example, program "/b/vor" with args {"-t"} gives argv {"/b/vor", "-t", nullptr}.
  std::string arg0 = r.argv0.value_or(r.program);
  std::vector<std::string> args{arg0};
  args.insert(args.end(), r.args.begin(), r.args.end());
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  execve(r.program.c_str(), argv.data(), envp.data());
  _exit(127);
}

pid_t spawn_program(const RunRequest& request, int in_fd, int out_fd, const std::string& err_path,
                    const std::string& out_path) {
  // The parent gets the pid, or -1, back at once; only the child opens files, and any failed open
  // exits 126 before exec.
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (in_fd < 0) in_fd = open("/dev/null", O_RDONLY);
  if (out_fd < 0) out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
  exec_child(request, in_fd, out_fd, err_fd);
}

RunResult wait_program(pid_t pid, const std::string& out_path, const std::string& err_path) {
  int status = 0;
  // Blocks until the child ends. out_path may be empty when the caller passed its own out_fd, so
  // no file is read then.
  waitpid(pid, &status, 0);
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!out_path.empty()) result.out = read_file(out_path).value_or("");
  result.err = read_file(err_path).value_or("");
  return result;
}

namespace {

// Ignores SIGPIPE while it lives: a program that exits without reading all
// of its standard input must not take the test with it.
class BrokenPipesIgnored {
 public:
  BrokenPipesIgnored() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    // The previous disposition is kept in saved_, and the destructor puts it back.
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~BrokenPipesIgnored() { sigaction(SIGPIPE, &saved_, nullptr); }
  BrokenPipesIgnored(const BrokenPipesIgnored&) = delete;
  BrokenPipesIgnored& operator=(const BrokenPipesIgnored&) = delete;

 private:
  struct sigaction saved_{};
};

}  // namespace

RunResult run_program(const RunRequest& r) {
  RunResult result;
  BrokenPipesIgnored broken_pipes_ignored;
  // Measured before the fork, so only the lines this run appends are returned.
  const std::size_t log_start = file_size_or_zero(r.log_path);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    exec_child(r, in_pipe[0], out_pipe[1], err_pipe[1]);
  }
  // The parent must drop its copies of the child's write ends, or out and err would never reach
  // EOF.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Non-blocking, so no read or write in the loop can stall the timeout and signal checks.
  for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);

  std::size_t in_done = 0;
  int in_fd = in_pipe[1];
  bool stdin_held = r.close_stdin_after_ms >= 0;
  // With no input and no hold, the child sees EOF at once; with a hold, stdin stays open even when
  // it is empty.
  if (r.stdin_text.empty() && !stdin_held) { close(in_fd); in_fd = -1; }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  const long long start = now_ms();
  bool signalled = false;
  int status = 0;
  bool reaped = false;
  while (out_fd >= 0 || err_fd >= 0 || !reaped) {
    long long elapsed = now_ms() - start;
    // The signal is sent at most once; with signal_when_reading_stdin it can come later than
    // signal_after_ms, checked on each round of about 20 ms.
    if (!signalled && r.signal_after_ms >= 0 && elapsed >= r.signal_after_ms &&
        (!r.signal_when_reading_stdin || reading_standard_input(pid))) {
      kill(pid, r.signal_number);
      signalled = true;
    }
    // With timeout_seconds 60, the kill comes once elapsed exceeds 60000; timed_out keeps SIGKILL
    // from being repeated.
    if (!result.timed_out && elapsed > r.timeout_seconds * 1000LL) {
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    // A held stdin must stay open until the awaited signal is sent, since the child has to be
    // blocked reading it first.
    if (stdin_held && in_fd >= 0 && in_done >= r.stdin_text.size() &&
        elapsed >= r.close_stdin_after_ms && (signalled || !r.signal_when_reading_stdin)) {
      close(in_fd);
      in_fd = -1;
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // POLLOUT only while input remains, or poll would return at once on every round.
    if (in_fd >= 0 && in_done < r.stdin_text.size()) fds[n++] = {in_fd, POLLOUT, 0};
    poll(fds, n, 20);
    char buf[65536];
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        ssize_t w = write(in_fd, r.stdin_text.data() + in_done, r.stdin_text.size() - in_done);
        if (w > 0) in_done += static_cast<std::size_t>(w);
        // A write error other than EAGAIN, such as EPIPE after the child closed its stdin, ends
        // the feeding.
        if (w < 0 && errno != EAGAIN) in_done = r.stdin_text.size();
        if (in_done >= r.stdin_text.size() && !stdin_held) { close(in_fd); in_fd = -1; }
        continue;
      }
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == out_fd ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EAGAIN) {
        close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
    // A reaped child does not end the loop until both pipes have reached EOF.
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
  }
  if (in_fd >= 0) close(in_fd);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  if (!r.log_path.empty()) {
    auto text = read_file(r.log_path).value_or("");
    // Only the new part is split; for example, a log growing from 120 to 200 bytes yields the
    // lines in bytes 120 to 199.
    if (text.size() > log_start) result.log_lines = split_lines(text.substr(log_start));
  }
  return result;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Checked after the write, so both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vortest.XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  // mkdtemp creates the folder with mode 0700; 0755 lets other users, such as a run_as_uid
  // program, enter it.
  chmod(templ.c_str(), 0755);
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string build_dir() {
  const char* dir = getenv("VOR_BUILD_DIR");
  return dir && *dir ? dir : ".";
}

std::string last_line(const std::vector<std::string>& lines) { return lines.empty() ? "(nothing)" : lines.back(); }

std::string last_line(const std::string& text) { return last_line(split_lines(text)); }

}  // namespace testsupport
