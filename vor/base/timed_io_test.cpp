/*
 * Tests the bounded calls in three ways. Fakes in the system-call table raise SIGALRM themselves,
 * a real silent pipe exercises the wall-clock limit, and AlarmLimit is driven directly for nesting
 * and for restoring earlier alarms. Diagnostics written during a fixture test are compared through
 * the ReportCapture member.
 */
#include "vor/base/timed_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "vor/base/report_capture.h"
#include "vor/base/signal_scopes.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

// A call that blocks until the alarm interrupts it.
int hanging_open(const char*, int, mode_t) {
  // The raised SIGALRM runs the handler that AlarmLimit installed, so the limit expires on the
  // first call without any waiting.
  raise(SIGALRM);
  errno = EINTR;
  return -1;
}
ssize_t hanging_read(int, void*, size_t) {
  raise(SIGALRM);
  errno = EINTR;
  return -1;
}

class TimedIoTest : public ::testing::Test {
 protected:
  ReportCapture capture_;
};

TEST_F(TimedIoTest, TimedOutOpenReportsAndSetsTheFlag) {
  // The open's limit is 5 seconds, but the fake ends it at once.
  system_calls.open = hanging_open;
  EXPECT_EQ(timed_open("/dev/slowtape", O_RDONLY, 0, 5), -1);
  EXPECT_TRUE(timed_out());
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [E152] error - timed out trying to open \"/dev/slowtape\""});
}

TEST_F(TimedIoTest, TimedOutReadReportsNothing) {
  system_calls.read = hanging_read;
  char buffer[16];
  // The limit is 3 s plus 16 ms for the buffer, but the fake makes it expire on the first call.
  EXPECT_EQ(timed_read(0, buffer, sizeof buffer, 3), -1);
  EXPECT_TRUE(timed_out());
  EXPECT_TRUE(capture_.diagnostics().empty());
}

TEST_F(TimedIoTest, ReadOfASilentPipeGivesUpAtTheLimit) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  char buffer[10];
  auto start = std::chrono::steady_clock::now();
  // The limit is 1 s plus 10 ms; with nothing written, the read blocks until SIGALRM interrupts
  // it.
  EXPECT_EQ(timed_read(pipe_fds[0], buffer, sizeof buffer, 1), -1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(timed_out());
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  // The upper bound leaves room for the repeat alarm and for scheduling delays.
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  // With data waiting, the same call returns at once and clears the flag left by the timeout.
  ASSERT_EQ(write(pipe_fds[1], "abc", 3), 3);
  EXPECT_EQ(timed_read(pipe_fds[0], buffer, sizeof buffer, 1), 3);
  EXPECT_FALSE(timed_out());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(TimedIoTest, NoLimitForwardsTheCall) {
  system_calls.read = hanging_read;
  // A zero limit installs no handler, so the fake's SIGALRM is ignored here instead of taking its
  // default action, which ends the process.
  SignalDisposition ignore_alarm(SIGALRM, SIG_IGN);
  char buffer[4];
  errno = 0;
  // The fake's EINTR passes straight through, and the flag stays false because no limit was in
  // force.
  EXPECT_EQ(timed_read(0, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_FALSE(timed_out());
}

TEST_F(TimedIoTest, TestReadReadsAndGoesBackToTheStart) {
  std::string path = capture_.file("data");
  std::ofstream(path) << "0123456789";
  int fd = open(path.c_str(), O_RDONLY);
  char buffer[4];
  EXPECT_EQ(test_read(fd, path, buffer, sizeof buffer), 4);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  close(fd);
}

TEST_F(TimedIoTest, TestReadOnAPipeReportsTheSeekError) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "ab", 2), 2);
  char buffer[4];
  // A pipe cannot seek: the read gets 2 bytes, but the seek fails with errno 29, so the result is
  // -1.
  EXPECT_EQ(test_read(pipe_fds[0], "fifo", buffer, sizeof buffer), -1);
  EXPECT_EQ(capture_.diagnostics(),
            std::vector<std::string>{"vor: [E038] \"fifo\": seek error: errno = 29, Illegal seek"});
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// The alarm and handler in force outside.
int outer_alarms = 0;
void count_outer_alarm(int) { ++outer_alarms; }

TEST(AlarmLimitTest, EarlierAlarmAndHandlerComeBack) {
  outer_alarms = 0;
  SignalDisposition outer(SIGALRM, count_outer_alarm);
  struct itimerval earlier{};
  earlier.it_value.tv_sec = 30;
  // An earlier 30-second alarm that the inner limit must save and then resume.
  setitimer(ITIMER_REAL, &earlier, nullptr);
  {
    AlarmLimit inner(5000);
    struct itimerval now{};
    getitimer(ITIMER_REAL, &now);
    // While the inner limit lives, the one real-time timer holds its 5 seconds instead of the
    // outer 30.
    EXPECT_LE(now.it_value.tv_sec, 5);
  }
  struct itimerval restored{};
  getitimer(ITIMER_REAL, &restored);
  // The alarm resumes with 30 seconds less the little time the inner limit used; the lower bound
  // of 28 leaves slack.
  EXPECT_GE(restored.it_value.tv_sec, 28);
  EXPECT_LE(restored.it_value.tv_sec, 30);
  struct sigaction handler{};
  sigaction(SIGALRM, nullptr, &handler);
  EXPECT_EQ(handler.sa_handler, count_outer_alarm);
  struct itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

TEST(AlarmLimitTest, AnEarlierAlarmThatPassedMeanwhileFiresAtOnce) {
  outer_alarms = 0;
  SignalDisposition outer(SIGALRM, count_outer_alarm);
  struct itimerval earlier{};
  // The earlier alarm is due in 100 ms, before the inner 300 ms limit ends, so its time passes
  // while the inner limit holds the timer.
  earlier.it_value.tv_usec = 100000;
  setitimer(ITIMER_REAL, &earlier, nullptr);
  {
    AlarmLimit inner(300);
    while (!inner.expired()) pause();
  }
  // The resumed alarm is set to 1 ms, and the loop waits up to a second for it. It fires exactly
  // once because the earlier alarm has no interval.
  for (int i = 0; i < 100 && outer_alarms == 0; ++i) usleep(10000);
  EXPECT_EQ(outer_alarms, 1);
}

TEST(AlarmLimitTest, NestedLimitsKeepTheirOwnExpiry) {
  // A 60-second outer limit, which must not expire during the test.
  AlarmLimit outer(60000);
  {
    AlarmLimit inner(100);
    while (!inner.expired()) pause();
  }
  // The inner expiry set the shared flag, but the inner destructor put back the outer's saved
  // value.
  EXPECT_FALSE(outer.expired());
}

}  // namespace
}  // namespace vor
