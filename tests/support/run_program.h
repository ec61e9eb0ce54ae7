// Runs a built program the way a user or a script does, for end-to-end tests.
//
// A RunResult holds what the program left behind: its exit code, everything it
// wrote to standard output and standard error, and the lines it appended to an
// execution log.  Programs are started with a chosen environment (nothing is
// inherited unless asked for), argument list and standard input; optionally as
// another user, and optionally with a pseudo-terminal as controlling terminal.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunRequest {
  std::string program;                       // path of the executable
  std::vector<std::string> args;             // argv[1..]
  std::optional<std::string> argv0;          // argv[0]; default: program
  std::map<std::string, std::string> env;    // the whole environment
  std::string stdin_text;                    // fed to standard input, then EOF
  // Keep standard input open (after stdin_text) for this long, -1: no wait.
  int close_stdin_after_ms = -1;
  std::string log_path;                      // execution log whose new lines are wanted
  std::string cwd;                           // working directory, empty: inherit
  std::optional<unsigned> run_as_uid;        // drop to this uid/gid before exec
  std::optional<unsigned> run_as_gid;
  bool new_session = true;                   // setsid(): no controlling terminal
  bool ignore_sigint = false;                // start with SIGINT ignored
  int timeout_seconds = 60;                  // killed after this long
  // Limits of the program (setrlimit), so that a fault cannot fill the disk
  // or the memory: the largest file it may write (no core dumps then either)
  // and its address space, in bytes.
  std::optional<unsigned long> file_size_limit;
  std::optional<unsigned long> address_space_limit;
  // Sent to the child this many milliseconds after it started, if >= 0.
  int signal_after_ms = -1;
  int signal_number = 0;
  // Send that signal only once the child sits in a read of its standard
  // input (and standard input stays open until then): a slow start-up then
  // cannot take the signal before the program is ready for it.
  bool signal_when_reading_stdin = false;
};

struct RunResult {
  int exit_code = -1;          // -1 when killed by a signal
  int term_signal = 0;         // signal that ended it, if any
  bool timed_out = false;
  std::string out;             // standard output
  std::string err;             // standard error
  std::vector<std::string> log_lines;  // lines appended to log_path
};

RunResult run_program(const RunRequest& request);

// For tests that drive a program's streams themselves: starts `request` with
// `in_fd` as its standard input (-1: /dev/null) and `out_fd` as its standard
// output (-1: the file `out_path`, created afresh), its errors going to the
// file `err_path`; returns its process id.
pid_t spawn_program(const RunRequest& request, int in_fd, int out_fd, const std::string& err_path,
                    const std::string& out_path = "");
// Waits for a spawned program: its exit code (-1 when a signal ended it) and
// what the files its output and errors went to hold.
RunResult wait_program(pid_t pid, const std::string& out_path, const std::string& err_path);

// In a child process whose standard streams are already set up: applies the
// working directory, uid, signal and environment of `request` and executes
// its program (exit status 126 or 127 when that fails).
[[noreturn]] void exec_request(const RunRequest& request);

// Splits text into lines (without the newline characters).
std::vector<std::string> split_lines(const std::string& text);

// The last of some lines, or "(nothing)" when there are none, so that a run
// that printed nothing fails its check instead of reading past an empty list.
std::string last_line(const std::vector<std::string>& lines);
std::string last_line(const std::string& text);

// Whole file contents, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

// A fresh directory below $TMPDIR (or /tmp), removed with its contents on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The directory holding the built programs, from the VOR_BUILD_DIR variable set
// by CTest (falls back to the current directory).
std::string build_dir();

}  // namespace testsupport
