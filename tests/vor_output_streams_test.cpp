// End-to-end tests of what vor writes besides the archive: names holding
// control bytes on the terminal and in the execution log, an execution log
// that cannot be opened, and output streams whose reader has gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "file_tree.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::last_line;

class VorOutputStreamsTest : public testsupport::VorTest {
 protected:
  // vor run in `cwd` (the scratch folder when empty), bounded in time so a
  // run that hangs fails the test instead of the suite.
  RunRequest request_in(const std::string& cwd, std::vector<std::string> args, const Env& env = {}) {
    RunRequest r = vor_request(std::move(args), env);
    r.cwd = cwd.empty() ? dir_.path() : cwd;
    r.timeout_seconds = 20;
    return r;
  }
  RunResult run_in(const std::string& cwd, std::vector<std::string> args, const Env& env = {}) {
    return testsupport::run_program(request_in(cwd, std::move(args), env));
  }

  static int finish_lines(const RunResult& result) {
    return static_cast<int>(std::count_if(result.log_lines.begin(), result.log_lines.end(), [](const std::string& l) {
      return log_text(l).rfind("[L165] FINISH - ", 0) == 0;
    }));
  }
  static bool has_line(const std::string& text, const std::string& line) {
    std::vector<std::string> lines = testsupport::split_lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static bool has_raw_controls(const std::string& text) {
    return text.find_first_of(std::string("\r\033\b\a", 4)) != std::string::npos;
  }
};

// A name that, written raw, would end the log line, write a forged FINISH
// line with exit code 0, clear the screen and move the cursor.
const std::string kHostileName =
    std::string("a\nb\033[2Jc\rFINISH - 0 warnings, 0 errors, exit code = 0\b");
// Date, time, process id and user: how every line vor writes to the log starts.
const std::regex kLogLineStart("^[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\\|[0-9]+\\|[^|]*\\|");

const std::string kShownName = "a\\012b\\033[2Jc\\015FINISH - 0 warnings, 0 errors, exit code = 0\\010";

TEST_F(VorOutputStreamsTest, NamesWithControlBytesAreShownEscapedAndRestoredUnderTheirRealNames) {
  testsupport::put_file(dir_.file("src/" + kHostileName), "hostile name\n");
  const std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);

  struct Case {
    std::string cwd;
    std::vector<std::string> args;
    int exit_code;
    bool on_listing;  // the expected line is on standard output (else standard error)
    std::string line;
  };
  const Case cases[] = {
      {"", {"-cv", "-f", archive(), "src"}, 0, true, "src/" + kShownName},
      {"", {"-t", "-f", archive()}, 0, true, "src/" + kShownName},
      {restore, {"-xv", "-f", archive()}, 0, true, "src/" + kShownName},
      {"", {"-c", "-f", dir_.file("second.vor"), "src/missing" + kHostileName}, 1, false,
       "vor: [W013] \"src/missing" + kShownName + "\": can't stat: errno = 2, No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    RunResult result = run_in(c.cwd, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_TRUE(has_line(c.on_listing ? result.out : result.err, c.line)) << result.out << result.err;
    EXPECT_FALSE(has_raw_controls(result.out + result.err));
    EXPECT_EQ(finish_lines(result), 1);
    for (const std::string& line : result.log_lines) {
      EXPECT_FALSE(has_raw_controls(line)) << line;
      EXPECT_TRUE(std::regex_search(line, kLogLineStart)) << "a line vor did not begin: " << line;
    }
  }

  RunResult long_listing = run_in("", {"-tv", "-f", archive()});
  EXPECT_EQ(long_listing.exit_code, 0);
  std::vector<std::string> lines = testsupport::split_lines(long_listing.out);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.size() > kShownName.size() && l.compare(l.size() - kShownName.size() - 4, std::string::npos,
                                                     "src/" + kShownName) == 0;
  })) << long_listing.out;
  EXPECT_FALSE(has_raw_controls(long_listing.out));

  EXPECT_EQ(testsupport::read_file(restore + "/src/" + kHostileName).value_or("<missing>"), "hostile name\n");
}

// The log is opened for each line and must never hold the run up: a FIFO
// nobody reads, a path too long for the system and a path into a missing
// folder are all logs that cannot be opened, reported once with 162.
TEST_F(VorOutputStreamsTest, ALogThatCannotBeOpenedIsReportedAndNeverWaitedFor) {
  const std::string fifo = dir_.file("log-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string folders = dir_.path();
  while (folders.size() < 2000) folders += "/missing-folder";
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {fifo, "errno = 6, No such device or address"},
      {folders.substr(0, 2000), "errno = 2, No such file or directory"},
      {dir_.file(std::string(4000, 'x')), "errno = 36, File name too long"},
      {dir_.file(std::string(5000, 'y')), "errno = 36, File name too long"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    const std::string new_archive = dir_.file("archive" + std::to_string(++run) + ".vor");
    RunRequest request = vor_request({"-c", "-f", new_archive}, {{"VOREXECLOG", c.path}});
    request.timeout_seconds = 10;
    RunResult result = testsupport::run_program(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(testsupport::split_lines(result.err),
              std::vector<std::string>{"vor: [W162] warning - unable to open execution log file '" + c.path +
                                       "': " + c.reason});
  }
}

// A log FIFO whose reader quits after the first lines (as "head -c 10"
// would): the FINISH line can no longer be written.  That failure is told
// once with 162 and counts in the exit code, though it comes after the line
// that ends all messages.  The archive comes on standard input in two parts,
// so that the reader quits while the run waits for the second.
TEST_F(VorOutputStreamsTest, ALogWhoseReaderQuitsIsReportedAndCounted) {
  for (int i = 0; i < 30; ++i)
    testsupport::put_file(dir_.file("src/file" + std::to_string(i)), testsupport::pseudo_random_bytes(3000, i));
  ASSERT_EQ(run_in("", {"-c", "-f", archive(), "src"}).exit_code, 0);
  const std::string bytes = testsupport::read_file(archive()).value_or("");
  constexpr std::size_t kFirstPart = 20480;
  ASSERT_GT(bytes.size(), 2 * kFirstPart);

  const std::string fifo = dir_.file("log-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  signal(SIGPIPE, SIG_IGN);  // a run that ended early must not end the test too
  RunRequest request = request_in("", {"-tv", "-f", "-"}, {{"VOREXECLOG", fifo}});
  const std::string out_path = dir_.file("stdout"), err_path = dir_.file("stderr");
  pid_t pid = testsupport::spawn_program(request, input[0], -1, err_path, out_path);
  close(input[0]);
  auto feed = [&input](const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = write(input[1], data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
  EXPECT_TRUE(feed(bytes.data(), kFirstPart));
  // Read the log until the line about the archive has come, then quit.
  std::string log;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log.find("[L167]") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char chunk[512];
    ssize_t n = read(reader, chunk, sizeof chunk);
    if (n > 0) log.append(chunk, static_cast<std::size_t>(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(reader);
  EXPECT_TRUE(feed(bytes.data() + kFirstPart, bytes.size() - kFirstPart));
  close(input[1]);
  RunResult result = testsupport::wait_program(pid, out_path, err_path);

  EXPECT_NE(log.find("[L163] START"), std::string::npos) << log;
  EXPECT_NE(log.find("[L167]"), std::string::npos) << log;
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(testsupport::split_lines(result.err),
            std::vector<std::string>{"vor: [W162] warning - unable to open execution log file '" + fifo +
                                     "': errno = 6, No such device or address"});
  EXPECT_NE(result.out.find("src/file29"), std::string::npos);  // the listing went on to the end
}

// Output whose reader has gone (vor -c -f - | head, vor -tv | head) is a
// write error: a message, the FINISH line and exit code 2, never a silent
// death by SIGPIPE.
TEST_F(VorOutputStreamsTest, AReaderThatGoesAwayIsAWriteError) {
  for (int i = 0; i < 300; ++i) testsupport::put_file(dir_.file("src/file" + std::to_string(i)), "data\n");
  ASSERT_EQ(run_in("", {"-c", "-f", archive(), "src"}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message_start;
  };
  const Case cases[] = {
      {{"-c", "-f", "-", "src"}, "vor: [W005] warning - archive write error at block "},
      {{"-tv", "-f", archive()}, "vor: [E040] \"standard output\": write error: errno = 32, Broken pipe"},
      {{"-cv", "-f", dir_.file("again.vor"), "src"}, "vor: [E040] \"standard output\": write error: errno = 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);  // the reader has gone before the first write
    RunRequest request = request_in("", c.args);
    request.timeout_seconds = 20;
    const std::size_t log_start = testsupport::read_file(log_path()).value_or("").size();
    const std::string err_path = dir_.file("stderr");
    pid_t pid = testsupport::spawn_program(request, -1, pipe_ends[1], err_path);
    close(pipe_ends[1]);
    RunResult result = testsupport::wait_program(pid, "", err_path);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.rfind(c.message_start, 0), 0u) << result.err;
    std::vector<std::string> log =
        testsupport::split_lines(testsupport::read_file(log_path()).value_or("").substr(log_start));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log_text(last_line(log)).rfind("[L165] FINISH - ", 0), 0u) << log.back();
    EXPECT_NE(last_line(log).find("exit code = 2"), std::string::npos) << log.back();
  }
}

}  // namespace
