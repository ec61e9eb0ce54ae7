// Double buffering (-D) end to end: the device transfers run in a second
// process, and nothing a user sees may change because of it.  Archives made
// with and without -D are the same byte for byte (test mode fixes the
// archive time), over several volumes; every reading mode reads them the
// same; a drive failure in the device process gives the same messages and
// exit code as without -D; SIGINT still ends the archive properly; and
// whichever of the two processes is killed, no message queue or shared
// memory segment of the run is left in the system.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_tree.h"
#include "terminal_session.h"
#include "run_program.h"
#include "vor_test.h"

namespace testsupport {
namespace {

using Strings = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Strings with(Strings args, const Strings& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Fields of the lines of a /proc/sysvipc table, without its heading.
std::vector<std::vector<long>> sysvipc_rows(const std::string& table) {
  std::vector<std::vector<long>> rows;
  std::ifstream in("/proc/sysvipc/" + table);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<long> row;
    long value = 0;
    while (fields >> value) row.push_back(value);
    rows.push_back(row);
  }
  return rows;
}

// Queues last used by one of `pids` (lspid, lrpid are columns 5 and 6) and
// segments made by one of them (cpid is column 4).
int ipc_objects_of(const std::set<long>& pids) {
  int found = 0;
  for (const auto& row : sysvipc_rows("msg"))
    if (row.size() > 6 && (pids.count(row[5]) || pids.count(row[6]))) ++found;
  for (const auto& row : sysvipc_rows("shm"))
    if (row.size() > 4 && pids.count(row[4])) ++found;
  return found;
}

// The processes that wrote `log_lines` (the pid is their second field).
std::set<long> logged_pids(const std::vector<std::string>& log_lines) {
  std::set<long> pids;
  for (const std::string& line : log_lines) {
    std::size_t first = line.find('|');
    if (first != std::string::npos) pids.insert(std::atol(line.c_str() + first + 1));
  }
  return pids;
}

// Children of `pid`, from /proc.
std::vector<long> children_of(pid_t pid) {
  std::vector<long> children;
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::ifstream in(path);
  long child = 0;
  while (in >> child) children.push_back(child);
  return children;
}

// Whether `pid` waits in a read (x86-64 system call 0).
bool blocked_in_read(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return in >> call && call == 0;
}

bool process_exists(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0; }

template <typename Condition>
bool wait_until(Condition condition, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class DoubleBufferTest : public VorTest {
 protected:
  void SetUp() override {
    source_ = dir_.file("work/src");
    put_file(source_ + "/keep", "small\n");
  }

  std::string volume(const std::string& set, int n) const { return dir_.file(set + std::to_string(n)); }

  Strings devices(const std::string& set, int count) const {
    Strings args;
    for (int i = 1; i <= count; ++i) args.insert(args.end(), {"-f", volume(set, i)});
    return args;
  }

  // A table with an entry of 200 KB for each volume of both sets.
  Env volume_table(int count) {
    std::string table;
    for (const char* set : {"single", "double"})
      for (int i = 1; i <= count; ++i) table += volume(set, i) + " size=200k bufsize=20k\n";
    write_file(dir_.file("volumes-tab"), table);
    return {{"VORTAB", dir_.file("volumes-tab")}};
  }

  // A FIFO and a shell that holds it open for reading; it reads nothing
  // until `drain` says how, so a writer fills the pipe and waits.
  pid_t start_fifo_reader(const std::string& fifo, const std::string& drain) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", drain.c_str(), "sh", fifo.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // vor creating onto a FIFO whose reader never reads: both vor processes
  // wait, the ring full.  Returns vor's pid and its device process's pid.
  pid_t start_stuck_creation(long* device_pid) {
    for (int i = 0; i < 20; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 3 + i));
    std::string fifo = dir_.file("fifo");
    reader_ = start_fifo_reader(fifo, "exec 3< \"$1\"; exec sleep 30");
    RunRequest r = vor_request({"-c", "-D", "-f", fifo, "src"});
    pid_t vor = spawn_program(r, -1, -1, dir_.file("err"), dir_.file("out"));
    *device_pid = 0;
    wait_until([&] {
      std::vector<long> children = children_of(vor);
      if (children.empty()) return false;
      *device_pid = children.front();
      return ipc_objects_of({vor, *device_pid}) >= 2;
    }, 10000);
    return vor;
  }

  void TearDown() override {
    if (reader_ > 0) {
      kill(reader_, SIGKILL);
      waitpid(reader_, nullptr, 0);
    }
  }

  std::string source_;
  pid_t reader_ = -1;
};

// Five volumes of 200 KB, compressed, with and without -D: the same volumes
// byte for byte; listing, inspection, comparison and extraction read the
// -D archive with -D as they read it without.
TEST_F(DoubleBufferTest, RoundTripOverFiveVolumesIsTheSameAsWithout) {
  Env env = volume_table(5);
  std::string text;
  for (int line = 0; text.size() < 120 * 1024; ++line) text += "line " + std::to_string(line) + " compresses\n";
  put_file(source_ + "/a/text", text, 0600);
  put_file(source_ + "/b/larger_than_a_volume", pseudo_random_bytes(330 * 1024, 22));
  put_file(source_ + "/c/middle", pseudo_random_bytes(150 * 1024, 23));
  put_file(source_ + "/d/last", pseudo_random_bytes(170 * 1024, 24));
  TreeSnapshot original = snapshot_tree(source_);

  RunResult single = run_vor(with(with({"-cZ", "-Q", "T", "-b", "20k"}, devices("single", 5)), {"src"}), env);
  ASSERT_EQ(single.exit_code, 0) << single.err;
  RunResult doubled = run_vor(with(with({"-cZ", "-D", "-Q", "T", "-b", "20k"}, devices("double", 5)), {"src"}), env);
  ASSERT_EQ(doubled.exit_code, 0) << doubled.err;
  EXPECT_EQ(doubled.err, single.err);
  int volumes = 0;
  for (int i = 1; i <= 5; ++i) {
    std::optional<std::string> a = read_file(volume("single", i));
    std::optional<std::string> b = read_file(volume("double", i));
    ASSERT_EQ(a.has_value(), b.has_value()) << i;
    if (!a) continue;
    ++volumes;
    EXPECT_EQ(a->size(), b->size()) << i;
    EXPECT_TRUE(*a == *b) << "volume " << i << " differs";
  }
  EXPECT_GE(volumes, 4);
  bool device_process_logged = false;
  for (const std::string& line : doubled.log_lines)
    device_process_logged |= log_text(line) == "[L164] START - child process for double-buffering";
  EXPECT_TRUE(device_process_logged);

  for (const char* mode : {"-tv", "-i", "-d"}) {
    RunResult plain = run_vor(with({mode, "-b", "20k"}, devices("double", 5)), env);
    RunResult with_d = run_vor(with({mode, "-D", "-b", "20k"}, devices("double", 5)), env);
    EXPECT_EQ(plain.exit_code, 0) << mode << plain.err;
    EXPECT_EQ(with_d.exit_code, 0) << mode << with_d.err;
    EXPECT_EQ(with_d.out, plain.out) << mode;
    EXPECT_EQ(with_d.err, plain.err) << mode;
  }
  std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  RunRequest extract = vor_request(with({"-x", "-D", "-b", "20k"}, devices("double", 5)), env);
  extract.cwd = restore;
  RunResult extracted = run_program(extract);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  for (const std::string& difference : compare_trees(original, snapshot_tree(restore + "/src")))
    ADD_FAILURE() << difference;
}

// -D is taken without a word in every mode that uses the device; at
// verbosity 4 the ring is described.  The header information never
// double-buffers.
TEST_F(DoubleBufferTest, OptionIsTakenWithoutWarnings) {
  put_file(source_ + "/data.txt", "some data\n");
  RunResult created = run_vor({"-cD", "-f", archive(), "src"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.err, "");
  struct Case {
    Strings args;
    std::string out_part;
  } cases[] = {
      {{"-tD", "-f", archive()}, "src/data.txt"},
      {{"-iD", "-f", archive()}, ""},
      {{"-tvvvvD", "-f", archive()}, "double buffering to " + archive() + ", 4 shared memory segments, each 60Kb\n"},
      {{"-gD", "-f", archive()}, ""},
  };
  for (const Case& c : cases) {
    RunResult r = run_vor(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_TRUE(contains(r.out, c.out_part)) << c.args[0] << "\n" << r.out;
    bool device_process = false;
    for (const std::string& line : r.log_lines) device_process |= contains(line, "[L164]");
    EXPECT_EQ(device_process, c.args[0] != "-gD") << c.args[0];
  }
}

// With -D and -V the summary counts the blocks the device process wrote.
TEST_F(DoubleBufferTest, SummaryCountsWhatTheDeviceProcessWrote) {
  put_file(source_ + "/data", pseudo_random_bytes(100 * 1024, 9));
  RunResult made = run_vor({"-c", "-D", "-V", "-f", archive(), "src"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::optional<std::string> data = read_file(archive());
  ASSERT_TRUE(data.has_value());
  std::string written = "Archive I/O:\t\t" + std::to_string(data->size() / 2048) + " blocks";
  EXPECT_TRUE(contains(made.out, written)) << made.out;
}

// A drive that fails the first write (ENOSPC, which its entry calls write
// protection): the device process gives the messages and ends the run with
// its code, the same as a run without -D.
TEST_F(DoubleBufferTest, DriveFailureInTheDeviceProcessEndsTheRunAsWithout) {
  write_file(dir_.file("full-tab"), "/dev/full wperr=28\n");
  Env env = {{"VORTAB", dir_.file("full-tab")}};
  RunResult single = run_vor({"-c", "-f", "/dev/full", "src"}, env);
  RunResult doubled = run_vor({"-c", "-D", "-f", "/dev/full", "src"}, env);
  EXPECT_EQ(single.exit_code, 2);
  EXPECT_EQ(doubled.exit_code, single.exit_code);
  EXPECT_TRUE(contains(doubled.err, "warning - media write protected or wrong density")) << doubled.err;
  EXPECT_EQ(doubled.err, single.err);
  std::string finish = "[L165] FINISH - 1 warnings, 1 errors, exit code = 2";
  ASSERT_FALSE(doubled.log_lines.empty());
  EXPECT_EQ(log_text(doubled.log_lines.back()), log_text(single.log_lines.back()));
  int finish_lines = 0;
  for (const std::string& line : doubled.log_lines) finish_lines += contains(line, "FINISH");
  EXPECT_EQ(finish_lines, 1);
}

// SIGINT while a slow reader drains the archive: the creation ends the
// archive with its end block, which a listing then reads to the end.
TEST_F(DoubleBufferTest, InterruptStillEndsTheArchive) {
  for (int i = 0; i < 30; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 40 + i));
  std::string fifo = dir_.file("fifo");
  std::string copy = dir_.file("copy.vor");
  reader_ = start_fifo_reader(fifo, "exec < \"$1\"; while :; do n=$(dd bs=20480 count=1 status=none | tee -a '" +
                                        copy + "' | wc -c); [ \"$n\" = 0 ] && break; sleep 0.05; done");
  RunRequest r = vor_request({"-c", "-D", "-f", fifo, "src"});
  r.signal_after_ms = 700;
  r.signal_number = SIGINT;
  RunResult made = run_program(r);
  EXPECT_EQ(made.exit_code, 2) << made.err;
  EXPECT_TRUE(contains(made.err, "error - received interrupt signal (SIGINT)")) << made.err;
  int status = 0;
  ASSERT_EQ(waitpid(reader_, &status, 0), reader_);
  reader_ = -1;
  RunResult listed = run_vor({"-t", "-f", copy});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_TRUE(contains(listed.out, "src/")) << listed.out;
  EXPECT_FALSE(contains(listed.out, "src/f29")) << "the interrupt came too late to stop the creation";
}

// kill -9 of vor itself: its device process follows, and neither the queue
// nor a segment of the run stays behind.
TEST_F(DoubleBufferTest, KilledMainProcessLeavesNoQueueOrSegment) {
  long device = 0;
  pid_t vor = start_stuck_creation(&device);
  ASSERT_GT(device, 0);
  std::set<long> pids = {vor, device};
  ASSERT_GE(ipc_objects_of(pids), 2) << "the run's queue and segments are in /proc/sysvipc";
  kill(vor, SIGKILL);
  wait_program(vor, dir_.file("out"), dir_.file("err"));
  EXPECT_TRUE(wait_until([&] { return !process_exists(device); }, 5000)) << "the device process outlived vor";
  EXPECT_TRUE(wait_until([&] { return ipc_objects_of(pids) == 0; }, 2000));
}

// kill -9 of the device process: vor says so, exits 2, and removes the
// queue; the segments go with the last detach.
TEST_F(DoubleBufferTest, KilledDeviceProcessEndsTheRunAndLeavesNothing) {
  long device = 0;
  pid_t vor = start_stuck_creation(&device);
  ASSERT_GT(device, 0);
  std::set<long> pids = {vor, device};
  ASSERT_GE(ipc_objects_of(pids), 2);
  kill(static_cast<pid_t>(device), SIGKILL);
  RunResult ended = wait_program(vor, dir_.file("out"), dir_.file("err"));
  EXPECT_EQ(ended.exit_code, 2);
  EXPECT_TRUE(contains(ended.err, "double buffer child died, status 0x9")) << ended.err;
  EXPECT_EQ(ipc_objects_of(pids), 0);
}

// A key pressed while the device process asks for volume 2 belongs to that
// dialogue, as without -D: SIGINT to the whole group must not make the main
// process end the archive early.  The replies come through a FIFO once the
// question is up.
TEST_F(DoubleBufferTest, KeyDuringTheDeviceProcesssDialogueIsLeftToIt) {
  for (int i = 1; i <= 3; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 60 + i));
  write_file(dir_.file("two-tab"), volume("v", 1) + " size=200k bufsize=20k\n" + volume("v", 2) + " size=200k bufsize=20k\n");
  Env env = {{"VORTAB", dir_.file("two-tab")}};
  std::string replies = dir_.file("replies");
  std::string prompts = dir_.file("prompts");
  ASSERT_EQ(mkfifo(replies.c_str(), 0600), 0);
  write_file(prompts, "");
  Strings args = {"-c", "-D", "-I", "q," + prompts, "-I", "r," + replies, "-f", volume("v", 1), "src"};
  pid_t vor = spawn_program(vor_request(args, env), -1, -1, dir_.file("err"), dir_.file("out"));
  int fifo = open(replies.c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(prompts).value_or(""), "load volume 2"); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(-vor, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string answers = "n\n" + volume("v", 2) + "\n";
  EXPECT_EQ(write(fifo, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  close(fifo);
  RunResult made = wait_program(vor, dir_.file("out"), dir_.file("err"));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_FALSE(contains(made.err, "SIGINT")) << made.err;
  RunResult listed = run_vor({"-t", "-f", volume("v", 1), "-f", volume("v", 2)}, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(contains(listed.out, "src/f3")) << listed.out;
}

// The other way round: the main process, reading with -D, finds volume 2
// where it expects 1 and the operator escapes to a shell, which sends
// SIGQUIT to its process group.  The device process reading ahead leaves
// the key to the shell, and the run reads volume 2 to its end, as without -D.
TEST_F(DoubleBufferTest, KeyDuringTheMainProcesssCommandIsLeftToIt) {
  // Volumes larger than the ring, so that the device process still reads.
  for (int i = 1; i <= 5; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(300 * 1024, 70 + i));
  write_file(dir_.file("large-tab"), volume("single", 1) + " size=1m bufsize=20k\n" + volume("single", 2) +
                                         " size=1m bufsize=20k\n");
  Env env = {{"VORTAB", dir_.file("large-tab")}};
  RunResult made = run_vor(with({"-c", "-b", "20k"}, with(devices("single", 2), {"src"})), env);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string shell = dir_.file("quitting-shell");
  put_file(shell, "#!/bin/sh\ntrap '' QUIT\nkill -QUIT 0\n", 0755);
  env["SHELL"] = shell;
  // Continue with volume 2 (twice: the found volume, the missing archive
  // header), then quit where the next volume is asked for.
  std::string answers = "s\nc\nc\nq\n";
  write_file(dir_.file("replies"), answers);
  write_file(dir_.file("prompts"), "");
  Strings reversed = {"-f", volume("single", 2), "-f", volume("single", 1)};
  Strings listing = {"-t", "-b", "20k", "-I", "q," + dir_.file("prompts"), "-I", "r," + dir_.file("replies")};
  RunResult plain = run_vor(with(listing, reversed), env);
  write_file(dir_.file("replies"), answers);
  RunResult with_d = run_vor(with(with(listing, {"-D"}), reversed), env);
  EXPECT_EQ(last_line(plain.err), "vor: [E201] user entered Q => QUIT in routine [tty_newmedia]");
  EXPECT_EQ(with_d.exit_code, plain.exit_code) << with_d.err;
  EXPECT_EQ(with_d.out, plain.out);
  EXPECT_EQ(with_d.err, plain.err);
}

// A volume read with -D that ends without its end block: the end of the
// volume is inferred in the main process, and the entry's reset command runs
// when the volume is closed, as without -D.
TEST_F(DoubleBufferTest, ResetCommandRunsAfterAnErrorWhileReading) {
  for (int i = 1; i <= 3; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(300 * 1024, 80 + i));
  RunResult made = run_vor({"-c", "-b", "20k", "-f", archive(), "src"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_EQ(truncate(archive().c_str(), 400 * 1024), 0);
  std::string resets = dir_.file("resets");
  write_file(dir_.file("reset-tab"), archive() + " resetcmd=\"echo reset >> " + resets + "\"\n");
  Env env = {{"VORTAB", dir_.file("reset-tab")}};
  for (bool double_buffered : {false, true}) {
    SCOPED_TRACE(double_buffered ? "-D" : "without -D");
    unlink(resets.c_str());
    write_file(dir_.file("replies"), "q\n");
    write_file(dir_.file("prompts"), "");
    Strings args = {"-t", "-b", "20k", "-I", "q," + dir_.file("prompts"), "-I", "r," + dir_.file("replies"), "-f", archive()};
    if (double_buffered) args.push_back("-D");
    RunResult listed = run_vor(args, env);
    EXPECT_EQ(listed.exit_code, 2) << listed.err;
    EXPECT_EQ(read_file(resets).value_or(""), "reset\n");
    bool logged = false;
    for (const std::string& line : listed.log_lines) logged |= contains(line, "[L179] issued reset cmd");
    EXPECT_TRUE(logged);
  }
}

// SIGTERM sent to the device process alone: its loop ends, it says why, and
// the run ends with exit code 2 instead of passing for a finished one.
TEST_F(DoubleBufferTest, TerminatedDeviceProcessSaysSoAndFailsTheRun) {
  long device = 0;
  pid_t vor = start_stuck_creation(&device);
  ASSERT_GT(device, 0);
  kill(static_cast<pid_t>(device), SIGTERM);
  RunResult ended = wait_program(vor, dir_.file("out"), dir_.file("err"));
  EXPECT_EQ(ended.exit_code, 2);
  EXPECT_TRUE(contains(ended.err, "vor: [E157] error - received terminate signal (SIGTERM)")) << ended.err;
  EXPECT_EQ(ipc_objects_of({vor, device}), 0);
}


// Runs whose volumes a changer loads: a slots folder and a drive path.
class ChangerTest : public DoubleBufferTest {
 protected:
  // MOUNTCMD and UNMOUNTCMD as a tape changer: mounting moves the volume's
  // slot file to the drive path, unmounting moves it back; both log their
  // arguments.
  Env changer() {
    mkdir(slots().c_str(), 0755);
    std::string mount = dir_.file("mount.sh");
    std::string unmount = dir_.file("unmount.sh");
    put_file(mount,
             "#!/bin/sh\necho \"mount $*\" >> " + calls() + "\n"
             "if [ -f " + slots() + "/$2 ]; then mv " + slots() + "/$2 \"$1\"; fi\n", 0755);
    put_file(unmount, "#!/bin/sh\necho \"unmount $*\" >> " + calls() + "\nmv \"$1\" " + slots() + "/$2\n", 0755);
    return {{"MOUNTCMD", mount}, {"UNMOUNTCMD", unmount}};
  }
  std::string slots() const { return dir_.file("slots"); }
  std::string calls() const { return dir_.file("calls"); }
  std::string drive() const { return dir_.file("drive"); }

  // The slot files (volume 1 on) and the command calls of the runs so far,
  // taken out, which leaves the changer empty.
  struct Changed {
    std::vector<std::string> volumes;
    std::string calls;
  };
  Changed take_changer_contents() {
    Changed changed;
    for (int i = 1; i <= 9; ++i) {
      std::optional<std::string> data = read_file(slots() + "/" + std::to_string(i));
      if (!data) break;
      changed.volumes.push_back(*data);
      unlink((slots() + "/" + std::to_string(i)).c_str());
    }
    changed.calls = read_file(calls()).value_or("");
    unlink(calls().c_str());
    return changed;
  }
};

// A creation over three volumes the changer scripts load: with -D the same
// command calls, volume bytes and messages as without; listing and
// extraction with -D load the volumes the same way and restore the tree.
TEST_F(ChangerTest, MountCommandsRoundTripIsTheSameAsWithout) {
  for (int i = 0; i < 5; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 90 + i));
  TreeSnapshot original = snapshot_tree(source_);
  Env env = changer();
  Strings creation = {"-c", "-Q", "T", "-s", "200k", "-b", "20k", "-f", drive(), "src"};
  RunResult single = run_vor(creation, env);
  ASSERT_EQ(single.exit_code, 0) << single.err;
  Changed without = take_changer_contents();
  RunResult doubled = run_vor(with({"-D"}, creation), env);
  ASSERT_EQ(doubled.exit_code, 0) << doubled.err;
  EXPECT_EQ(doubled.err, single.err);
  EXPECT_EQ(doubled.out, single.out);
  std::set<long> pids = logged_pids(doubled.log_lines);
  EXPECT_GE(pids.size(), 2u) << "the device process logs its start";
  Changed with_d = take_changer_contents();
  EXPECT_EQ(with_d.calls, without.calls);
  ASSERT_EQ(without.volumes.size(), 3u) << without.calls;
  ASSERT_EQ(with_d.volumes.size(), without.volumes.size());
  for (std::size_t i = 0; i < without.volumes.size(); ++i)
    EXPECT_TRUE(with_d.volumes[i] == without.volumes[i]) << "volume " << i + 1 << " differs";
  EXPECT_EQ(ipc_objects_of(pids), 0);

  // Back into the slots for reading, which loads the volumes the same way
  // with -D as without.
  Strings listing = {"-t", "-s", "200k", "-b", "20k", "-f", drive()};
  std::map<bool, RunResult> listed;
  std::map<bool, std::string> listing_calls;
  for (bool double_buffered : {false, true}) {
    for (std::size_t i = 0; i < with_d.volumes.size(); ++i)
      write_file(slots() + "/" + std::to_string(i + 1), with_d.volumes[i]);
    listed[double_buffered] = run_vor(double_buffered ? with(listing, {"-D"}) : listing, env);
    listing_calls[double_buffered] = take_changer_contents().calls;
  }
  EXPECT_EQ(listed[true].exit_code, 0) << listed[true].err;
  EXPECT_EQ(listed[true].err, listed[false].err);
  EXPECT_EQ(listed[true].out, listed[false].out);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(contains(listed[true].out, "src/f" + std::to_string(i))) << listed[true].out;
  EXPECT_EQ(listing_calls[true], listing_calls[false]);
  EXPECT_TRUE(contains(listing_calls[true], "unmount " + drive() + " 3 t ")) << listing_calls[true];
  EXPECT_EQ(ipc_objects_of(logged_pids(listed[true].log_lines)), 0);
  for (std::size_t i = 0; i < with_d.volumes.size(); ++i)
    write_file(slots() + "/" + std::to_string(i + 1), with_d.volumes[i]);
  std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  RunRequest extract = vor_request({"-x", "-D", "-s", "200k", "-b", "20k", "-f", drive()}, env);
  extract.cwd = restore;
  RunResult extracted = run_program(extract);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  for (const std::string& difference : compare_trees(original, snapshot_tree(restore + "/src")))
    ADD_FAILURE() << difference;
  EXPECT_EQ(ipc_objects_of(logged_pids(extracted.log_lines)), 0);
}

// At a terminal: the device process asks for volume 2, and the operator's
// answers (a new device, then its name) reach its question; the run ends
// well and the two volumes read back whole.
TEST_F(DoubleBufferTest, VolumeChangeAnsweredAtATerminal) {
  for (int i = 1; i <= 3; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 100 + i));
  write_file(dir_.file("two-tab"), volume("v", 1) + " size=200k bufsize=20k\n" + volume("v", 2) + " size=200k bufsize=20k\n");
  Env env = {{"VORTAB", dir_.file("two-tab")}};
  TerminalSession session(vor_request({"-c", "-D", "-f", volume("v", 1), "src"}, env));
  ASSERT_TRUE(session.expect("load volume 2 - press ENTER to continue on device '" + volume("v", 1) + "'"));
  ASSERT_TRUE(session.expect("(N)ew device"));
  ASSERT_TRUE(session.expect(">> "));
  EXPECT_TRUE(wait_until([&] {
    for (long child : children_of(session.pid()))
      if (blocked_in_read(child)) return true;
    return false;
  }, 2000)) << "the device process asks";
  session.answer("n");
  ASSERT_TRUE(session.expect(">> "));
  session.answer(volume("v", 2));
  ASSERT_TRUE(session.expect("(C)ontinue  (L)abel [default: C] >> "));
  session.answer("");
  EXPECT_EQ(session.wait(), 0) << session.output();
  std::set<long> pids = logged_pids(split_lines(read_file(log_path()).value_or("")));
  EXPECT_GE(pids.size(), 2u);
  EXPECT_EQ(ipc_objects_of(pids), 0);
  RunResult listed = run_vor({"-t", "-f", volume("v", 1), "-f", volume("v", 2)}, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_TRUE(contains(listed.out, "src/f3")) << listed.out;
}

// The lines of standard output without those that name the run itself
// (its times and the archive id made from its process id).
Strings without_run_identity(const std::string& out) {
  Strings kept;
  for (const std::string& line : split_lines(out))
    if (line.rfind("Started:", 0) != 0 && line.rfind("Completed:", 0) != 0 && line.rfind("Archive id:", 0) != 0)
      kept.push_back(line);
  return kept;
}

// A listing's lines split into vor's messages ("vor: [...") and the rest
// (names, summary), and for each message the number of other lines before it.
struct SplitListing {
  Strings messages;
  Strings others;
  std::vector<std::size_t> others_before;
};
SplitListing split_listing(const std::string& out) {
  SplitListing split;
  for (const std::string& line : without_run_identity(out)) {
    if (line.rfind("vor: [", 0) == 0) {
      split.messages.push_back(line);
      split.others_before.push_back(split.others.size());
    } else {
      split.others.push_back(line);
    }
  }
  return split;
}

// Verbose runs (-v, and -V with its summary) over three volumes, with -D and
// without: standard error is the same; so is the listing, except that the
// device process, writing behind the main process, reports a finished
// volume no sooner than the run without -D does, so names listed later may
// come before it.  The volume reports keep their order, and the listing
// (read ahead, not behind) is the same line for line.
TEST_F(DoubleBufferTest, VerboseOutputIsTheSameAsWithout) {
  Env env = volume_table(3);
  for (int i = 0; i < 5; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 110 + i));
  for (const char* verbosity : {"-v", "-V"}) {
    SCOPED_TRACE(verbosity);
    std::map<bool, RunResult> made;
    std::map<bool, RunResult> listed;
    for (bool double_buffered : {false, true}) {
      for (int i = 1; i <= 3; ++i) unlink(volume("single", i).c_str());
      Strings options = {"-Q", "T", "-b", "20k", verbosity};
      if (double_buffered) options.push_back("-D");
      made[double_buffered] = run_vor(with(with(with({"-c"}, options), devices("single", 3)), {"src"}), env);
      listed[double_buffered] = run_vor(with(with({"-t"}, options), devices("single", 3)), env);
      EXPECT_EQ(ipc_objects_of(logged_pids(made[double_buffered].log_lines)), 0);
      EXPECT_EQ(ipc_objects_of(logged_pids(listed[double_buffered].log_lines)), 0);
    }
    for (auto* runs : {&made, &listed}) {
      const char* mode = runs == &made ? "creation" : "listing";
      EXPECT_EQ((*runs)[true].exit_code, 0) << mode << (*runs)[true].err;
      EXPECT_EQ((*runs)[true].exit_code, (*runs)[false].exit_code) << mode;
      EXPECT_EQ(split_lines((*runs)[true].err), split_lines((*runs)[false].err)) << mode;
    }
    EXPECT_EQ(without_run_identity(listed[true].out), without_run_identity(listed[false].out));
    EXPECT_TRUE(contains(listed[true].out, "src/f4")) << listed[true].out;
    SplitListing plain = split_listing(made[false].out);
    SplitListing doubled = split_listing(made[true].out);
    EXPECT_EQ(doubled.others, plain.others);
    ASSERT_EQ(doubled.messages, plain.messages);
    for (std::size_t i = 0; i < plain.messages.size(); ++i)
      EXPECT_GE(doubled.others_before[i], plain.others_before[i]) << plain.messages[i] << "\n" << made[true].out;
  }
}

// One damaged data block in the middle volume of three: every reading mode gives
// the same messages, output and exit code with -D as without, and the
// extractions restore the same tree.
TEST_F(DoubleBufferTest, DamagedBlockReadsTheSameAsWithout) {
  Env env = volume_table(3);
  for (int i = 0; i < 5; ++i) put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 120 + i));
  RunResult made = run_vor(with(with({"-c", "-b", "20k"}, devices("single", 3)), {"src"}), env);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string middle = read_file(volume("single", 2)).value_or("");
  ASSERT_EQ(middle.size(), 200u * 1024);
  for (std::size_t at = 50 * 2048 + 700; at < 50 * 2048 + 720; ++at) middle[at] = static_cast<char>(middle[at] ^ 0x5a);
  write_file(volume("single", 2), middle);
  for (const char* mode : {"-t", "-i", "-d", "-x"}) {
    SCOPED_TRACE(mode);
    std::map<bool, RunResult> runs;
    for (bool double_buffered : {false, true}) {
      std::string into = dir_.file(double_buffered ? "restore-double" : "restore-single");
      mkdir(into.c_str(), 0755);
      Strings args = with({mode, "-b", "20k"}, devices("single", 3));
      if (double_buffered) args.push_back("-D");
      RunRequest request = vor_request(args, env);
      if (std::string(mode) == "-x") request.cwd = into;
      runs[double_buffered] = run_program(request);
      EXPECT_EQ(ipc_objects_of(logged_pids(runs[double_buffered].log_lines)), 0);
    }
    if (std::string(mode) != "-t") {  // a listing passes over data blocks unread
      EXPECT_NE(runs[false].exit_code, 0) << "the damage is found";
      EXPECT_FALSE(runs[false].err.empty());
    }
    EXPECT_EQ(runs[true].exit_code, runs[false].exit_code);
    EXPECT_EQ(runs[true].err, runs[false].err);
    EXPECT_EQ(runs[true].out, runs[false].out);
  }
  for (const std::string& difference :
       compare_trees(snapshot_tree(dir_.file("restore-single/src")), snapshot_tree(dir_.file("restore-double/src"))))
    ADD_FAILURE() << difference;
}

}  // namespace
}  // namespace testsupport
