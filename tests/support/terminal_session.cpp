/*
 * Runs a program or a function on a fresh pseudo-terminal and lets a test drive it like a
 * keyboard. Both constructors fork with forkpty; the child gets the terminal as its streams, and
 * the parent keeps master_. Output read from master_ builds up in output_, and expect searches it
 * from matched_, the end of the previous match, so repeated prompts are matched in order. answer
 * checks /proc until the process or a listed child is blocked in a read, then types. If wait never
 * reaped the child, the destructor kills and reaps it.
 */
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

// Both are negative, so neither can clash with a system call number.
constexpr long kRunning = -1;
constexpr long kNoView = -2;

// The number of the system call `pid` is blocked in, kRunning while it runs,
// kNoView when /proc does not tell.
long current_system_call(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  if (!in) return kNoView;
  long number = kRunning;
  // Non-numeric text such as "running" fails to parse and counts as running.
  if (!(in >> number)) return kRunning;
  return number;
}

// The process and its children: a program may leave its dialogue to a
// child process of its own.
std::vector<pid_t> process_and_children(pid_t pid) {
  std::vector<pid_t> pids = {pid};
  // Lists the direct children known to the main thread.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (in >> child) pids.push_back(child);
  return pids;
}

}  // namespace

TerminalSession::TerminalSession(const RunRequest& request) {
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) exec_request(request);
}

TerminalSession::TerminalSession(const std::function<int()>& body) {
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  // _exit skips the parent's exit handlers and destructors that were copied into the child.
  if (pid_ == 0) _exit(body());
}

TerminalSession::~TerminalSession() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool TerminalSession::read_some(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // EIO once the process closed the terminal
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool TerminalSession::expect(const std::string& text, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // For example, with output "ok\nok\n", two expect("ok") calls consume both, and a third waits
    // for more output.
    std::size_t at = output_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!read_some(static_cast<int>(left.count()))) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // read_some also fails at once with EIO after the child closes the terminal; the short sleep
      // keeps that from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void TerminalSession::wait_until_reading() {
  constexpr long kReadCall = 0;  // x86-64 "read"
  // At most 500 rounds of 10 ms, about 5 s, after which the line is typed anyway.
  for (int i = 0; i < 500; ++i) {
    for (pid_t reader : process_and_children(pid_))
      if (current_system_call(reader) == kReadCall) return;
    long call = current_system_call(pid_);
    // Without a /proc view it gives up after about 200 ms.
    if (call == kNoView && i > 20) return;  // the pause is all we can do
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TerminalSession::answer(const std::string& line) {
  wait_until_reading();
  type(line + "\n");
}

void TerminalSession::type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("write to terminal");
}

int TerminalSession::wait(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    read_some(50);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // Drains output the child wrote before exiting that is still buffered in the terminal. A
      // timeout returns -1 without reaping, and the destructor then kills the child.
      while (read_some(50)) {
      }
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_code_;
    }
  }
  return -1;
}

}  // namespace testsupport
