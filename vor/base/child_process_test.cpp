/*
 * Tests for starting commands. run_shell_command and run_command report how a command ended
 * through their return value, through last_command_exit_code and through the diagnostics each
 * test's ReportCapture collects. The capture also gives a scratch directory, and commands are
 * checked by the files they leave there. terminate_child is driven through stub kill, waitpid and
 * sleep calls put into system_calls before it is called. Tests that change run_config or signal
 * dispositions do so before the run they affect.
 */
#include "vor/base/child_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "vor/base/report_capture.h"
#include "vor/base/signal_scopes.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

class ChildProcessTest : public ::testing::Test {
 protected:
  // Each command is started as run_config's real user and group; setting them to the test's own
  // ids keeps that switch from changing anything in an ordinary run.
  void SetUp() override {
    run_config.options.real_uid = getuid();
    run_config.options.real_gid = getgid();
  }
  ReportCapture capture_;
};

TEST_F(ChildProcessTest, ExitCodesOfShellCommands) {
  EXPECT_EQ(run_shell_command("exit 0", 10), 0);
  EXPECT_EQ(run_shell_command("exit 3", 10), 3);
  EXPECT_EQ(last_command_exit_code(), 3);
  EXPECT_FALSE(command_running());
  EXPECT_TRUE(capture_.diagnostics().empty());
}

TEST_F(ChildProcessTest, CommandKilledBySignalReports28) {
  // kill $$ makes the shell kill itself. Death by a signal gives -1 from run_shell_command and an
  // E028 line naming the signal number, here SIGUSR1 and then SIGTERM.
  EXPECT_EQ(run_shell_command("kill -USR1 $$", 10), -1);
  // run_command still returns true for a command that died; only last_command_exit_code shows -1.
  EXPECT_TRUE(run_command("/bin", "sh", {"sh", "-c", "kill -TERM $$"}, 0));
  EXPECT_EQ(last_command_exit_code(), -1);
  EXPECT_EQ(capture_.diagnostics(),
            (std::vector<std::string>{"vor: [E028] \"/bin/sh\": fatal error; terminated by signal 10",
                                      "vor: [E028] \"/bin/sh\": fatal error; terminated by signal 15"}));
}

// vor runs with SIGPIPE ignored, so that a closed pipe is a write error; the
// commands it starts get the default back (a pipeline of theirs must end as
// usual when its reader goes).
TEST_F(ChildProcessTest, CommandsGetTheDefaultBrokenPipeSignalBack) {
  // The scope sets SIGPIPE to SIG_IGN in the test process as vor runs; the shell still dies of its
  // own SIGPIPE, which shows the command got the default disposition back.
  SignalDisposition broken_pipes_ignored(SIGPIPE, SIG_IGN);
  EXPECT_EQ(run_shell_command("kill -PIPE $$; exit 0", 10), -1);
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [E028] \"/bin/sh\": fatal error; terminated by signal 13"});
}

TEST_F(ChildProcessTest, ProgramThatCannotRunReports23FromTheChild) {
  // The exec fails in the child: run_command still returns true, the exit code is 1, and the E023
  // line carries errno 2 for the missing program.
  EXPECT_TRUE(run_command(capture_.dir(), "missing", {"missing"}, 0));
  EXPECT_EQ(last_command_exit_code(), 1);
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [E023] \"" + capture_.dir() +
                                     "/missing\": can't exec: errno = 2, No such file or directory"});
}

TEST_F(ChildProcessTest, OverrunningCommandIsStoppedAnd139Reported) {
  auto start = std::chrono::steady_clock::now();
  // A one-second limit against a 30-second sleep, so the run must end far sooner than the 10
  // seconds checked below.
  EXPECT_EQ(run_shell_command("exec sleep 30", 1), -1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  std::vector<std::string> lines = capture_.diagnostics();
  ASSERT_EQ(lines.size(), 1u);
  // rfind at position 0 is a starts-with test, because the line ends with the child's pid, which
  // differs on each run.
  EXPECT_EQ(lines[0].rfind("vor: [E139] error - timed out during execution of pid ", 0), 0u);
  EXPECT_FALSE(command_running());
}

// Signals sent by terminate_child to a process that will not die.
std::vector<int> signals_sent;
// Total of the seconds passed to counted_sleep.
unsigned seconds_slept = 0;
// Never fails, so every probe with signal 0 finds the process still alive.
int stubborn_kill(pid_t, int signal_number) {
  if (signal_number != 0) signals_sent.push_back(signal_number);
  return 0;
}
// Reports the process gone (ESRCH) to the first signal-0 probe made after SIGKILL was sent.
int dying_on_kill(pid_t, int signal_number) {
  if (signal_number != 0) signals_sent.push_back(signal_number);
  if (signal_number == 0 && !signals_sent.empty() && signals_sent.back() == SIGKILL) {
    errno = ESRCH;
    return -1;
  }
  return 0;
}
// There is never a child to reap, so terminate_child can only learn of the death through the kill
// probes.
pid_t nothing_to_reap(pid_t, int*, int) {
  errno = ECHILD;
  return -1;
}
unsigned counted_sleep(unsigned seconds) {
  seconds_slept += seconds;
  return 0;
}

TEST_F(ChildProcessTest, TerminationEscalatesTwoSecondsApart) {
  system_calls.sleep = counted_sleep;
  system_calls.waitpid = nothing_to_reap;
  for (auto kill_call : {stubborn_kill, dying_on_kill}) {
    signals_sent.clear();
    seconds_slept = 0;
    system_calls.kill = kill_call;
    // With stubborn_kill the probe never fails and the result is false; with dying_on_kill it
    // fails after SIGKILL and the result is true. Both times all four signals are expected in
    // order, with 8 seconds slept in all, 2 per signal.
    EXPECT_EQ(terminate_child(4242), kill_call == dying_on_kill);
    EXPECT_EQ(signals_sent, (std::vector<int>{SIGTERM, SIGHUP, SIGINT, SIGKILL}));
    EXPECT_EQ(seconds_slept, 8u);
  }
  signals_sent.clear();
  // pids 1 and 0 are refused at once: false, and no signal is sent at all.
  EXPECT_FALSE(terminate_child(1));
  EXPECT_FALSE(terminate_child(0));
  EXPECT_TRUE(signals_sent.empty());
}

TEST_F(ChildProcessTest, InterruptKeysAreIgnoredWhileACommandRuns) {
  std::string out = capture_.file("dispositions");
  // The command sends SIGINT and SIGQUIT to vor; vor must not notice.
  EXPECT_EQ(run_shell_command("kill -INT $PPID; kill -QUIT $PPID; echo done > " + out, 10), 0);
  EXPECT_EQ(read_all(out), "done\n");
  struct sigaction current{};
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST_F(ChildProcessTest, CommandRunsAsTheRealUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string out = capture_.file("id");
  // User 65534 must be able to write into the capture directory for the command's redirect.
  chmod(capture_.dir().c_str(), 0777);
  pid_t pid = fork();
  if (pid == 0) {
    // Real ids become 65534 while effective and saved stay 0, so the id output shows whether the
    // command ran as the real user; exit 3 means the switch itself failed.
    if (setresgid(65534, 0, 0) != 0 || setresuid(65534, 0, 0) != 0) _exit(3);
    run_config.options.real_uid = 65534;
    run_config.options.real_gid = 65534;
    _exit(run_shell_command("id -u > " + out + "; id -g >> " + out, 10) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_all(out), "65534\n65534\n");
}

TEST_F(ChildProcessTest, ShellEscapeStyleCommandWithoutDirectory) {
  std::string out = capture_.file("argv0");
  // An empty directory with a full program path: argv[0] is passed as given and the shell echoes
  // it back.
  EXPECT_TRUE(run_command("", "/bin/sh", {"/bin/sh", "-c", "echo $0 > " + out}, 0));
  EXPECT_EQ(read_all(out), "/bin/sh\n");
}

}  // namespace
}  // namespace vor
