/*
 * Runs external commands and waits for them. run_command() flushes the listing, saves the terminal
 * modes, sets SIGCHLD to default, ignores interrupts and forks. The child, in become_command(),
 * resets its signals, takes the real gid and uid and calls execv(). The parent waits in
 * wait_for_command() under a time limit; on a timeout it reports 139, calls terminate_child() and
 * then restores the terminal modes. The file-level `command` records the pid, whether a command is
 * running and its exit code, which the query functions and run_shell_command() read.
 */
#include "vor/base/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"
#include "vor/base/terminal_modes.h"

namespace vor {
namespace {

constexpr unsigned kSecondsBetweenSignals = 2;

struct CommandState {
  pid_t pid = -1;
  bool running = false;
  int exit_code = -1;
};

// exit_code is reset to -1 by each run_command() and set only when the child exits normally.
CommandState command;

// In the child: default dispositions, the real user, then the program.
[[noreturn]] void become_command(const std::string& path, char* const argv[]) {
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int s : {SIGCHLD, SIGTERM, SIGQUIT, SIGINT, SIGPIPE}) system_calls.sigaction(s, &default_action, nullptr);
  system_calls.sleep(1);
  // The group first: once the user id is dropped the group can no longer change.
  bool gid_set = system_calls.setgid(run_options().real_gid) == 0;
  if (!gid_set) report_message(32, static_cast<int>(run_options().real_gid));
  bool uid_set = system_calls.setuid(run_options().real_uid) == 0;
  if (!uid_set) report_message(31, static_cast<int>(run_options().real_uid));
  // The program also runs when the real user is root, even if one of the id changes failed.
  if ((uid_set && gid_set) || run_options().real_uid == 0) {
    system_calls.execv(path.c_str(), argv);
    report_message(23, path);
  }
  _exit(1);  // the child of a command that could not run; the run goes on in vor
}

void note_wait_status(const std::string& path, int status) {
  if (WIFEXITED(status)) {
    command.exit_code = WEXITSTATUS(status);
  } else if (WIFSTOPPED(status)) {
    // A stop by SIGINT is passed over silently; other stop signals report 27.
    if (WSTOPSIG(status) != SIGINT) report_message(27, path, WSTOPSIG(status));
  } else if (WIFSIGNALED(status)) {
    report_message(28, path, WTERMSIG(status));
    if (WCOREDUMP(status)) report_message(29, path);
  } else {
    // A status that none of the macros recognise is reported raw.
    report_message(30, status);
  }
}

enum class WaitOutcome { kEnded, kTimedOut, kLost };

WaitOutcome wait_for_command(const std::string& path, pid_t pid, unsigned seconds) {
  // The limit is given as seconds × 1000. When waitpid() is interrupted, expired() decides between
  // a timeout and another wait preceded by message 26.
  AlarmLimit limit(seconds * 1000UL);
  for (;;) {
    int status = 0;
    pid_t got = system_calls.waitpid(pid, &status, 0);
    if (got == pid) {
      note_wait_status(path, status);
      return WaitOutcome::kEnded;
    }
    if (got >= 0) {
      // Another child was reaped; this is reported and the wait goes on for `pid`.
      report_message(25, static_cast<int>(got));
    } else if (errno == EINTR) {
      if (limit.expired()) return WaitOutcome::kTimedOut;
      report_message(26);
    } else {
      // Any other failure, such as having no child to wait for, ends the wait without killing
      // anything.
      return WaitOutcome::kLost;
    }
  }
}

bool process_gone(pid_t pid) {
  // Signal 0 only tests whether the process exists; ESRCH means that it is gone.
  if (system_calls.kill(pid, 0) != 0 && errno == ESRCH) return true;
  // A child that ended before SIGCHLD was ignored is reaped here.
  return system_calls.waitpid(pid, nullptr, WNOHANG) == pid;
}

}  // namespace

bool run_command(const std::string& directory, const std::string& name,
                 const std::vector<std::string>& argv, unsigned seconds) {
  // For example, ("/bin", "sh") gives "/bin/sh".
  std::string path = directory.empty() ? name : directory + "/" + name;
  // execv() needs non-const char pointers, so they point into a local copy that is not changed
  // afterwards; the null entry added next ends the list, as execv() requires.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  command.exit_code = -1;

  flush_listing();  // what the run listed comes before the command's output
  save_tty_modes();
  // With SIGCHLD ignored, the child would be reaped automatically and waitpid() could not collect
  // its status.
  SignalDisposition child_default(SIGCHLD, SIG_DFL);
  InterruptsIgnored interrupts_ignored;
  pid_t pid = system_calls.fork();
  if (pid < 0) {
    report_message(24);
    return false;
  }
  // become_command() never returns, so only the parent goes past this line.
  if (pid == 0) become_command(path, pointers.data());
  command.pid = pid;
  command.running = true;
  WaitOutcome outcome = wait_for_command(path, pid, seconds);
  if (outcome == WaitOutcome::kTimedOut) {
    report_message(139, static_cast<int>(pid));
    terminate_child(pid);
  }
  restore_tty_modes();
  command.running = false;
  command.pid = -1;
  return outcome == WaitOutcome::kEnded;
}

int run_shell_command(const std::string& text, unsigned seconds) {
  // A command killed by a signal also yields -1, because the exit code stays at the -1 that
  // run_command() set.
  if (!run_command("/bin", "sh", {"sh", "-c", text}, seconds)) return -1;
  return command.exit_code;
}

bool terminate_child(pid_t pid) {
  // kill() with 0 or -1 would signal a process group or every process, and 1 is init.
  if (pid <= 1) return false;
  SignalDisposition children_ignored(SIGCHLD, SIG_IGN);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    // Each of the four signals is followed by a two-second pause, so the function gives up after
    // about eight seconds.
    if (system_calls.kill(pid, s) != 0 && errno == ESRCH) return true;
    system_calls.sleep(kSecondsBetweenSignals);
    if (process_gone(pid)) return true;
  }
  return false;
}

int last_command_exit_code() { return command.exit_code; }

bool command_running() { return command.running; }

}  // namespace vor
