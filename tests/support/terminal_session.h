// A process on a fresh pseudo-terminal, with the test at its keyboard.
//
// The process gets the terminal as its controlling terminal ("/dev/tty") and
// as standard input, output and error.  The test waits for a text to appear
// and then types a line; answer() waits until the process, or a child of it
// that holds the dialogue, is blocked reading before it types, because a program that flushes typed-ahead input before
// reading a reply would otherwise lose the answer.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "run_program.h"

namespace testsupport {

class TerminalSession {
 public:
  // Runs the program of `request` (environment, arguments, uid; not its
  // standard input) on the terminal.
  explicit TerminalSession(const RunRequest& request);
  // Runs `body` in a child process on the terminal; its result is the exit code.
  explicit TerminalSession(const std::function<int()>& body);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Waits until `text` appears in the output after the point the last
  // expect() matched; false after `timeout_ms`.
  bool expect(const std::string& text, int timeout_ms = 10000);
  // Waits until the process reads, then types `line` and a newline.
  void answer(const std::string& line);
  // Types `keys` as they are (control keys included), without waiting.
  void type(const std::string& keys);
  // Reads to the end of the output and returns the exit code (-1 when killed
  // by a signal or after `timeout_ms`).
  int wait(int timeout_ms = 20000);

  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  bool read_some(int timeout_ms);
  void wait_until_reading();

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::size_t matched_ = 0;
  int exit_code_ = -1;
  bool reaped_ = false;
};

}  // namespace testsupport
