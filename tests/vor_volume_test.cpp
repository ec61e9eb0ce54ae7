// Multi-volume archives on plain files: a volume already written in the run
// is never written over without the operator's word, an operator's reply
// file that ends never loops or overwrites, and a listing that meets the
// wrong volume says so instead of reading it.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_tree.h"
#include "run_program.h"
#include "terminal_session.h"
#include "vor_test.h"
#include "vor/format/block_format.h"

namespace testsupport {
namespace {

constexpr std::size_t kVolumeFieldOffset = 180;
constexpr std::size_t kMagicOffset = 176;
constexpr std::size_t kVolumeBytes = 200 * 1024;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class VolumeTest : public VorTest {
 protected:
  void SetUp() override {
    source_ = dir_.file("work/src");
    put_file(source_ + "/keep", "small\n");
  }

  // Files of 100 KB each: two fill one 200 KB volume.
  void add_files(int count) {
    for (int i = 0; i < count; ++i)
      put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 7 + i));
  }

  std::string volume(int n) const { return dir_.file("v" + std::to_string(n)); }

  std::vector<std::string> device_args(int count) const {
    std::vector<std::string> args;
    for (int i = 1; i <= count; ++i) {
      args.push_back("-f");
      args.push_back(volume(i));
    }
    return args;
  }

  // Runs vor with replies from a file holding `replies`; the prompts go to
  // a file, returned in `prompts`.
  RunResult run_with_replies(std::vector<std::string> args, const std::string& replies, std::string* prompts,
                             const Env& env = {}) {
    write_file(dir_.file("replies"), replies);
    write_file(dir_.file("prompts"), "");
    args.insert(args.begin(), {"-I", "q," + dir_.file("prompts"), "-I", "r," + dir_.file("replies")});
    RunResult r = run_vor(args, env);
    *prompts = read_file(dir_.file("prompts")).value_or("");
    return r;
  }

  // The first block of a volume file: kind and volume number (from 1).
  static std::string first_block_kind(const std::string& path) {
    std::string data = read_file(path).value_or("");
    return data.size() < 2048 ? "" : data.substr(kMagicOffset, 4);
  }
  static int volume_number(const std::string& path) {
    std::string data = read_file(path).value_or("");
    return data.size() < 2048 ? -1 : std::stoi(data.substr(kVolumeFieldOffset, 4), nullptr, 16) + 1;
  }

  std::string source_;
};

std::vector<std::string> creation(std::vector<std::string> devices) {
  std::vector<std::string> args = {"-c", "-s", "200k", "-b", "20k"};
  args.insert(args.end(), devices.begin(), devices.end());
  args.push_back("src");
  return args;
}

// Five volumes onto four names: the fifth comes back to the first name, which
// holds volume 1 of this very archive.
TEST_F(VolumeTest, WrapOntoTheFirstNameIsCaughtByOverwriteProtection) {
  add_files(9);
  struct Case {
    const char* title;
    const char* replies;
    const char* last_line;
  } cases[] = {
      {"operator quits", "\ny\nq\n", "vor: [E201] user entered Q => QUIT in routine [overwrite_check]"},
      {"reply file ends", "\ny\n", "vor: [E196] error - attempt limit exceeded ... VOR terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (int i = 1; i <= 4; ++i) unlink(volume(i).c_str());
    std::string prompts;
    RunResult r = run_with_replies(creation(device_args(4)), c.replies, &prompts);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(contains(prompts, "vor: [A121] load volume 5 - press ENTER to continue on device '" + volume(1) + "'"))
        << prompts;
    EXPECT_TRUE(contains(prompts, "vor: [A199] OVERWRITE PROTECT: this is volume [1] of current backup archive\a\n"
                                  "vor: [A200] insert another volume and press ENTER to continue\n"
                                  "vor: [Q120] (C)ontinue  (O)verwrite  (Q)uit [default: C] >> "))
        << prompts;
    std::vector<std::string> errors = split_lines(r.err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), c.last_line);
    EXPECT_EQ(first_block_kind(volume(1)), "1234");
    EXPECT_EQ(volume_number(volume(1)), 1);
    EXPECT_EQ(read_file(volume(1))->size(), kVolumeBytes);
  }
}

// One name, replies from a file that ends at the second volume: the empty
// answers never mean "overwrite", and the first volume stays whole.
TEST_F(VolumeTest, EndedReplyFileNeverRewritesThePreviousVolume) {
  add_files(3);
  struct Case {
    const char* title;
    const char* replies;
  } cases[] = {
      {"name confirmation refused by the ended file", ""},
      {"file name confirmed, then the protection question", "\ny\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    unlink(volume(1).c_str());
    std::string prompts;
    RunResult r = run_with_replies(creation(device_args(1)), c.replies, &prompts);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(last_line(r.err), "vor: [E196] error - attempt limit exceeded ... VOR terminated");
    EXPECT_EQ(first_block_kind(volume(1)), "1234");
    EXPECT_EQ(read_file(volume(1))->size(), kVolumeBytes);
  }
  EXPECT_TRUE(contains(read_file(dir_.file("prompts")).value_or(""),
                       "vor: [A199] OVERWRITE PROTECT: volume not changed\a\n"));
}

// At a terminal: the same medium offered again is named as not changed, and
// Quit ends the run with the volume intact.
TEST_F(VolumeTest, SameMediumAtATerminalIsNotWrittenOver) {
  add_files(3);
  RunRequest request = vor_request(creation(device_args(1)));
  TerminalSession session(request);
  ASSERT_TRUE(session.expect("load volume 2 - press ENTER to continue on device '" + volume(1) + "'"));
  ASSERT_TRUE(session.expect(">> "));
  session.answer("");
  ASSERT_TRUE(session.expect("overwrite file \"" + volume(1) + "\" ? [y/n] [default: n] >> "));
  session.answer("y");
  ASSERT_TRUE(session.expect("OVERWRITE PROTECT: volume not changed"));
  ASSERT_TRUE(session.expect("(C)ontinue  (O)verwrite  (Q)uit [default: C] >> "));
  session.answer("q");
  EXPECT_EQ(session.wait(), 2);
  EXPECT_TRUE(contains(session.output(), "user entered Q => QUIT in routine [overwrite_check]"));
  EXPECT_EQ(volume_number(volume(1)), 1);
  EXPECT_EQ(read_file(volume(1))->size(), kVolumeBytes);
}

// MOUNTCMD and UNMOUNTCMD as a tape changer: mounting moves the volume's
// slot file to the drive path, unmounting moves it back; both log their
// arguments.  A three-volume creation and its listing run without a prompt.
TEST_F(VolumeTest, MountCommandsChangeTheMediaWithoutQuestions) {
  add_files(5);
  std::string slots = dir_.file("slots");
  mkdir(slots.c_str(), 0755);
  std::string calls = dir_.file("calls");
  std::string mount = dir_.file("mount.sh");
  std::string unmount = dir_.file("unmount.sh");
  put_file(mount,
           "#!/bin/sh\necho \"mount $*\" >> " + calls + "\n"
           "if [ -f " + slots + "/$2 ]; then mv " + slots + "/$2 \"$1\"; fi\n", 0755);
  put_file(unmount, "#!/bin/sh\necho \"unmount $*\" >> " + calls + "\nmv \"$1\" " + slots + "/$2\n", 0755);
  std::string drive = dir_.file("drive");
  Env env = {{"MOUNTCMD", mount}, {"UNMOUNTCMD", unmount}};
  RunResult made = run_program(vor_request(creation({"-f", drive}), env));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(volume_number(slots + "/1"), 1);
  EXPECT_EQ(volume_number(slots + "/2"), 2);
  EXPECT_EQ(volume_number(slots + "/3"), 3);
  EXPECT_EQ(read_file(calls).value_or(""), "mount " + drive + " 1 c 200\nunmount " + drive + " 1 c 200\n"
                                           "mount " + drive + " 2 c 200\nunmount " + drive + " 2 c 200\n"
                                           "mount " + drive + " 3 c 200\nunmount " + drive + " 3 c " +
                                           std::to_string(read_file(slots + "/3")->size() / 1024) + "\n");
  RunResult listed = run_program(vor_request({"-t", "-s", "200k", "-b", "20k", "-f", drive}, env));
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(contains(listed.out, "src/f4")) << listed.out;
}

// A compressed archive over five volumes, each a plain file with a table
// entry of 200 KB: a file larger than a volume, and hard links whose names
// fall on different volumes.  Restored, the tree is the same in bytes and
// attributes, and listing, inspection and comparison read every volume.
TEST_F(VolumeTest, CompressedRoundTripOverFiveVolumes) {
  std::string table;
  for (int i = 1; i <= 5; ++i) table += volume(i) + " size=200k bufsize=20k\n";
  Env env = {{"VORTAB", dir_.file("volumes-tab")}};
  write_file(dir_.file("volumes-tab"), table);
  std::string text;
  for (int line = 0; text.size() < 120 * 1024; ++line) text += "line " + std::to_string(line) + " compresses\n";
  put_file(source_ + "/a/linked", pseudo_random_bytes(90 * 1024, 21), 0640);
  put_file(source_ + "/b/larger_than_a_volume", pseudo_random_bytes(330 * 1024, 22));
  put_file(source_ + "/c/text", text, 0600);
  put_file(source_ + "/d/middle", pseudo_random_bytes(150 * 1024, 23));
  put_file(source_ + "/e/last", pseudo_random_bytes(170 * 1024, 24));
  for (const char* name : {"/b/linked_again", "/d/linked_again", "/e/linked_last"})
    ASSERT_EQ(link((source_ + "/a/linked").c_str(), (source_ + name).c_str()), 0);
  ASSERT_EQ(chown((source_ + "/c/text").c_str(), 123, 456), 0);
  struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimes((source_ + "/d/middle").c_str(), times), 0);
  TreeSnapshot original = snapshot_tree(source_);

  std::vector<std::string> devices = device_args(5);
  std::vector<std::string> create = {"-cZ", "-b", "20k"};
  create.insert(create.end(), devices.begin(), devices.end());
  create.push_back("src");
  RunResult made = run_vor(create, env);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(volume_number(volume(i)), i) << i;
  EXPECT_FALSE(read_file(dir_.file("v6")).has_value());

  // The inspection names the volume each name starts on: the hard links are
  // not all on one volume, the name after the large file is on a later
  // volume than the large file, and the last volume is read.
  std::vector<std::string> inspect = {"-ivv", "-b", "20k"};
  inspect.insert(inspect.end(), devices.begin(), devices.end());
  RunResult inspected = run_vor(inspect, env);
  EXPECT_EQ(inspected.exit_code, 0) << inspected.err;
  EXPECT_EQ(inspected.err, "");
  std::map<std::string, int> volume_of;
  std::string after_large;  // the name archived after the large file
  std::string previous;
  for (const std::string& line : split_lines(inspected.out)) {
    std::size_t bracket = line.find("] src");
    if (bracket == std::string::npos) continue;
    std::size_t open = line.rfind('[', bracket);
    std::string name = line.substr(bracket + 2);
    name = name.substr(0, name.find(" linked to "));
    volume_of[name] = std::stoi(line.substr(open + 1, bracket - open - 1));
    if (previous == "src/b/larger_than_a_volume") after_large = name;
    previous = name;
  }
  ASSERT_EQ(volume_of.size(), 15u) << inspected.out;
  std::set<int> link_volumes;
  for (const char* name : {"src/a/linked", "src/b/linked_again", "src/d/linked_again", "src/e/linked_last"})
    link_volumes.insert(volume_of[name]);
  EXPECT_GE(link_volumes.size(), 2u) << inspected.out;
  ASSERT_FALSE(after_large.empty()) << inspected.out;
  EXPECT_GT(volume_of[after_large], volume_of["src/b/larger_than_a_volume"]) << inspected.out;
  int last_volume = 0;
  for (const auto& [name, number] : volume_of) last_volume = std::max(last_volume, number);
  EXPECT_EQ(last_volume, 5) << inspected.out;

  std::vector<std::string> list = {"-t", "-b", "20k"};
  list.insert(list.end(), devices.begin(), devices.end());
  RunResult listed = run_vor(list, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(split_lines(listed.out).size(), 15u) << listed.out;

  std::vector<std::string> compare = {"-d", "-b", "20k"};
  compare.insert(compare.end(), devices.begin(), devices.end());
  RunResult compared = run_vor(compare, env);
  EXPECT_EQ(compared.exit_code, 0) << compared.err << compared.out;
  EXPECT_EQ(compared.err, "");

  std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  std::vector<std::string> extract = {"-x", "-b", "20k"};
  extract.insert(extract.end(), devices.begin(), devices.end());
  RunRequest request = vor_request(extract, env);
  request.cwd = restore;
  RunResult extracted = run_program(request);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  std::vector<std::string> differences = compare_trees(original, snapshot_tree(restore + "/src"));
  EXPECT_TRUE(differences.empty()) << differences.front();
}

// Writing over an archive file of an earlier run: the file's first block
// says when that archive was made and how often the medium was written.
// A recent archive or a worn medium is named and the operator decides; an
// expired one is written without a question.  The new volume goes on with
// the write count, and the catalog of the archive written over goes.
TEST_F(VolumeTest, OverwriteProtectionOfAnEarlierArchive) {
  constexpr std::size_t kArtimeOffset = 152, kWritesOffset = 212, kIdSuffixOffset = 216;
  constexpr long kDay = 86400;
  struct Case {
    const char* title;
    long days_old;
    long writes;
    Env env;
    const char* reply;  // to the protection question
    std::string reason;  // "": no question; "%DATE%" stands for the archive's date
    int exit_code;
    long writes_after;  // the new first block's count, 0: the old volume kept
  } cases[] = {
      {"recent archive, quit", 3, 4, {}, "q\n", "volume is from archive written on %DATE%", 2, 0},
      {"recent archive, overwrite", 3, 4, {}, "o\n", "volume is from archive written on %DATE%", 0, 5},
      {"recent archive, continue then quit", 3, 4, {}, "c\nq\n", "volume is from archive written on %DATE%", 2, 0},
      {"archive past the recycle days", 8, 4, {}, "", "", 0, 5},
      {"shorter recycle days", 3, 4, {{"RECYCLEDAYS", "2"}}, "", "", 0, 5},
      {"worn medium", 30, 1000, {}, "q\n", "volume has been written 1000 times, max write limit is 1000 times", 2, 0},
      {"worn below a lower limit", 30, 20, {{"MAXWRITES", "20"}}, "o\n",
       "volume has been written 20 times, max write limit is 20 times", 0, 21},
      {"one write short of the limit", 30, 999, {}, "", "", 0, 1000},
      {"no write limit", 30, 5000, {{"MAXWRITES", "0"}}, "", "", 0, 5001},
  };
  std::string catalogs = dir_.file("catalogs");
  mkdir(catalogs.c_str(), 0755);
  std::string archive_file = dir_.file("earlier.vor");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    unlink(archive_file.c_str());
    ASSERT_EQ(run_vor({"-c", "-f", archive_file, "src"}).exit_code, 0);
    std::string data = read_file(archive_file).value_or("");
    ASSERT_GE(data.size(), 2048u);
    time_t made = time(nullptr) - c.days_old * kDay;
    char field[16];
    std::snprintf(field, sizeof field, "%8lx", static_cast<unsigned long>(made));
    data.replace(kArtimeOffset, 8, field);
    std::snprintf(field, sizeof field, "%4lx", static_cast<unsigned long>(c.writes));
    data.replace(kWritesOffset, 4, field);
    write_file(archive_file, data);
    std::string id = data.substr(kArtimeOffset, 8) + data.substr(kIdSuffixOffset, 4);
    std::replace(id.begin(), id.end(), ' ', '0');
    std::string catalog = catalogs + "/" + id;
    write_file(catalog, "src\n");

    Env env = c.env;
    env["VORCATDIR"] = catalogs;  // without its closing slash
    write_file(dir_.file("replies"), std::string("y\n") + c.reply);
    write_file(dir_.file("prompts"), "");
    RunResult r = run_vor({"-I", "q," + dir_.file("prompts"), "-I", "r," + dir_.file("replies"), "-c", "-f",
                           archive_file, "src"},
                          env);
    std::string prompts = read_file(dir_.file("prompts")).value_or("");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err << prompts;
    std::string reason = c.reason;
    if (std::size_t at = reason.find("%DATE%"); at != std::string::npos) {
      struct tm t{};
      gmtime_r(&made, &t);
      char date[64];
      std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &t);
      reason.replace(at, 6, date);
    }
    if (reason.empty()) {
      EXPECT_FALSE(contains(prompts, "OVERWRITE PROTECT")) << prompts;
    } else {
      EXPECT_TRUE(contains(prompts, "vor: [A199] OVERWRITE PROTECT: " + reason + "\a\n"
                                    "vor: [A200] insert another volume and press ENTER to continue\n"
                                    "vor: [Q120] (C)ontinue  (O)verwrite  (Q)uit [default: C] >> "))
          << prompts;
    }
    std::string after = read_file(archive_file).value_or("");
    ASSERT_GE(after.size(), 2048u);
    if (c.writes_after == 0) {
      EXPECT_EQ(last_line(r.err), "vor: [E201] user entered Q => QUIT in routine [overwrite_check]");
      EXPECT_EQ(after.substr(kArtimeOffset, 8), data.substr(kArtimeOffset, 8));
      EXPECT_TRUE(read_file(catalog).has_value());
    } else {
      EXPECT_EQ(std::stol(after.substr(kWritesOffset, 4), nullptr, 16), c.writes_after);
      EXPECT_NE(after.substr(kArtimeOffset, 8), data.substr(kArtimeOffset, 8));
      EXPECT_FALSE(read_file(catalog).has_value());
    }
    unlink(catalog.c_str());
  }
}

// The volume report line as designed for `blocks` on `volume`, with the
// elapsed time the line itself shows (a slow machine may take a second).
std::string volume_report(const std::string& line, const char* verb, long blocks, int volume) {
  std::size_t comma = line.find("], ");
  if (comma == std::string::npos) return "(no volume report)";
  int hours = 0, minutes = 0, seconds = 0;
  if (std::sscanf(line.c_str() + comma + 3, "%d:%d:%d", &hours, &minutes, &seconds) != 3) return "(no time)";
  long elapsed = hours * 3600L + minutes * 60L + seconds;
  char text[160];
  std::snprintf(text, sizeof text, "[L182] %s %ld blocks (%ld KBytes) on volume [%d], %d:%02d:%02d, %ld Kb/sec ", verb,
                blocks, blocks * 2, volume, hours, minutes, seconds, elapsed > 0 ? blocks * 2 / elapsed : 9999L);
  return text;
}

// Plain files with table entries that ask for long rewind waits: a plain
// file does not rewind, so neither the check before each volume is written
// nor the read-back after it waits; each finished volume is reported in the
// log.
TEST_F(VolumeTest, PlainFilesSkipTheRewindWaitAndEachVolumeIsReported) {
  add_files(3);
  std::string table;
  for (int i = 1; i <= 2; ++i) table += volume(i) + " size=200k maxrewindtime=60 minrewindtime=30\n";
  write_file(dir_.file("rewind-tab"), table);
  // Both exist, so both are read before they are written.
  write_file(volume(1), "");
  write_file(volume(2), "");
  write_file(dir_.file("replies"), "y\n");
  write_file(dir_.file("prompts"), "");
  time_t started = time(nullptr);
  RunResult r = run_vor({"-I", "r," + dir_.file("replies"), "-I", "q," + dir_.file("prompts"), "-c", "-b", "20k",
                         "-f", volume(1), "-f", volume(2), "src"},
                        {{"VORTAB", dir_.file("rewind-tab")}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(time(nullptr) - started, 10);
  EXPECT_EQ(volume_number(volume(2)), 2);
  std::vector<std::string> reports;
  for (const std::string& line : r.log_lines) {
    std::string text = log_text(line);
    EXPECT_FALSE(contains(text, "seconds to")) << text;
    if (text.rfind("[L182]", 0) == 0) reports.push_back(text);
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], volume_report(reports[0], "wrote", 100, 1));
  long second_blocks = static_cast<long>(read_file(volume(2))->size() / 2048);
  EXPECT_EQ(reports[1], volume_report(reports[1], "wrote", second_blocks, 2));

  RunResult listed = run_vor({"-t", "-b", "20k", "-f", volume(1), "-f", volume(2)},
                             {{"VORTAB", dir_.file("rewind-tab")}});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  std::vector<std::string> read_reports;
  for (const std::string& line : listed.log_lines)
    if (log_text(line).rfind("[L182]", 0) == 0) read_reports.push_back(log_text(line));
  // A listing seeks over file data: the blocks reported are those read.
  ASSERT_EQ(read_reports.size(), 2u);
  for (int v = 1; v <= 2; ++v) {
    const std::string& line = read_reports[v - 1];
    long blocks = std::atol(line.c_str() + std::string("[L182] read ").size());
    EXPECT_GT(blocks, 0) << line;
    EXPECT_EQ(line, volume_report(line, "read", blocks, v));
  }
}

// Volumes written into the tree being archived: every one of them is the
// archive, the one being written as much as the first and the ones still to
// come, and none is archived into itself.
TEST_F(VolumeTest, EveryVolumeInTheTreeIsSkipped) {
  add_files(3);
  std::vector<std::string> devices;
  std::string table;
  for (int i = 1; i <= 3; ++i) {
    std::string name = source_ + "/vols/v" + std::to_string(i);
    table += name + " size=200k bufsize=20k\n";
    devices.insert(devices.end(), {"-f", name});
  }
  write_file(dir_.file("tree-tab"), table);
  Env env = {{"VORTAB", dir_.file("tree-tab")}};
  mkdir((source_ + "/vols").c_str(), 0755);
  // A volume of an earlier run, about to be written over, is no file to keep.
  write_file(source_ + "/vols/v3", "old volume\n");
  std::vector<std::string> create = {"-c", "-b", "20k"};
  create.insert(create.end(), devices.begin(), devices.end());
  // The files first, then the folder the volumes are written into.
  for (int i = 0; i < 3; ++i) create.push_back("src/f" + std::to_string(i));
  create.push_back("src/vols");
  RunResult made = run_vor(create, env);
  EXPECT_EQ(made.exit_code, 1) << made.err;  // the warnings below
  std::string skipped;
  for (int i = 1; i <= 3; ++i)
    skipped += "vor: [W209] warning - skipped archive file \"src/vols/v" + std::to_string(i) + "\"\n";
  EXPECT_EQ(made.err, skipped);

  std::vector<std::string> list = {"-t", "-b", "20k"};
  list.insert(list.end(), devices.begin(), devices.end());
  RunResult listed = run_vor(list, env);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "src\nsrc/f0\nsrc/f1\nsrc/f2\nsrc/vols\n");
}

// An archive that holds a file of the same name as one of its own volumes,
// extracted where those volumes are, with every type overwritten: the volume
// still to be read is not written over.
TEST_F(VolumeTest, ExtractionNeverWritesOverAVolumeStillToBeRead) {
  const std::string old_tree = dir_.file("work/old");
  put_file(old_tree + "/vols/v2", "a file of an earlier tree\n");
  put_file(old_tree + "/big", pseudo_random_bytes(300 * 1024, 5));
  std::vector<std::string> devices;
  std::string table;
  for (int i = 1; i <= 3; ++i) {
    std::string name = dir_.file("work/vols/v" + std::to_string(i));
    table += name + " size=200k bufsize=20k\n";
    devices.insert(devices.end(), {"-f", name});
  }
  mkdir(dir_.file("work").c_str(), 0755);
  mkdir(dir_.file("work/vols").c_str(), 0755);
  write_file(dir_.file("tree-tab"), table);
  Env env = {{"VORTAB", dir_.file("tree-tab")}};
  std::vector<std::string> create = {"-c", "-b", "20k"};
  create.insert(create.end(), devices.begin(), devices.end());
  create.insert(create.end(), {"vols", "big"});  // the small file on the first volume
  RunRequest made_request = vor_request(create, env);
  made_request.cwd = old_tree;
  RunResult made = run_program(made_request);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::optional<std::string> second_volume = read_file(dir_.file("work/vols/v2"));
  ASSERT_TRUE(second_volume.has_value());

  std::vector<std::string> extract = {"-x", "-ua", "-b", "20k"};
  extract.insert(extract.end(), devices.begin(), devices.end());
  RunResult extracted = run_vor(extract, env);
  EXPECT_EQ(extracted.exit_code, 1) << extracted.err;
  EXPECT_EQ(extracted.err, "vor: [W209] warning - skipped archive file \"vols/v2\"\n");
  EXPECT_TRUE(read_file(dir_.file("work/vols/v2")) == second_volume) << "the second volume was written over";
  EXPECT_TRUE(read_file(dir_.file("work/big")) == read_file(old_tree + "/big")) << "the large file differs";
}

class VolumeListingTest : public VolumeTest {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    add_files(2);
    // Larger than a volume: a listing seeks from volume 2 past volumes 3 and
    // 4 to the last file, on volume 5.
    put_file(source_ + "/large", pseudo_random_bytes(550 * 1024, 3));
    put_file(source_ + "/z_last", pseudo_random_bytes(60 * 1024, 11));
    RunResult made = run_vor(creation(device_args(5)));
    ASSERT_EQ(made.exit_code, 1) << made.err;  // the names have no table entries
    ASSERT_EQ(volume_number(volume(5)), 5);
    complete_ = run_vor(listing());
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> args = {"-t", "-s", "200k", "-b", "20k"};
    std::vector<std::string> devices = device_args(5);
    args.insert(args.end(), devices.begin(), devices.end());
    return args;
  }
  void swap_volumes(int a, int b) {
    std::string spare = dir_.file("spare");
    ASSERT_EQ(rename(volume(a).c_str(), spare.c_str()), 0);
    ASSERT_EQ(rename(volume(b).c_str(), volume(a).c_str()), 0);
    ASSERT_EQ(rename(spare.c_str(), volume(b).c_str()), 0);
  }

  RunResult complete_;
};

TEST_F(VolumeListingTest, SkippedVolumeTakesTheNameOfItsNumber) {
  EXPECT_EQ(complete_.exit_code, 1) << complete_.err;
  EXPECT_TRUE(contains(complete_.out, "src/large")) << complete_.out;
  EXPECT_TRUE(contains(complete_.out, "src/z_last")) << complete_.out;
  EXPECT_FALSE(contains(complete_.err, "[W011]")) << complete_.err;
  EXPECT_FALSE(contains(complete_.err, "[W110]")) << complete_.err;
  for (const std::string& line : split_lines(complete_.err))
    EXPECT_TRUE(contains(line, "[W133] warning - no entry for device")) << line;
}

TEST_F(VolumeListingTest, SwappedVolumesAreNamedAndReloadReadsTheRightOne) {
  swap_volumes(2, 3);
  struct Case {
    const char* title;
    std::string replies;
    int exit_code;
    const char* last_line;
  } cases[] = {
      {"reply file ends", "", 2, "vor: [E196] error - attempt limit exceeded ... VOR terminated"},
      {"operator quits", "q\n", 2, "vor: [E201] user entered Q => QUIT in routine [bad_vol]"},
      {"reload with the right names", "r\nn\n" + volume(3) + "\n", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string prompts;
    RunResult r = run_with_replies(listing(), c.replies, &prompts);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, "vor: [W110] warning - found volume 3, expecting 2\n")) << r.err;
    EXPECT_TRUE(contains(prompts, "vor: [Q120] (R)eload  (C)ontinue  (S)hell  (Q)uit [default: R] >> ")) << prompts;
    if (c.last_line != nullptr) {
      EXPECT_EQ(last_line(r.err), c.last_line);
      EXPECT_NE(r.out, complete_.out);
    } else {
      EXPECT_EQ(r.out, complete_.out);
    }
  }
}

// At a terminal: volume 3 offered where volume 2 is due is named, and the
// operator reloads, names the file that holds volume 2, and the listing
// reads on whole.
TEST_F(VolumeListingTest, WrongVolumeReloadedAtATerminal) {
  swap_volumes(2, 3);
  TerminalSession session(vor_request(listing()));
  ASSERT_TRUE(session.expect("warning - found volume 3, expecting 2"));
  ASSERT_TRUE(session.expect("(R)eload  (C)ontinue  (S)hell  (Q)uit [default: R] >> "));
  session.answer("r");
  ASSERT_TRUE(session.expect("load volume 2 - press ENTER to continue on device '" + volume(2) + "'"));
  ASSERT_TRUE(session.expect("(N)ew device"));
  ASSERT_TRUE(session.expect(">> "));
  session.answer("n");
  ASSERT_TRUE(session.expect(">> "));
  session.answer(volume(3));
  EXPECT_EQ(session.wait(), 1);
  for (const std::string& name : split_lines(complete_.out)) EXPECT_TRUE(contains(session.output(), name)) << name;
  EXPECT_FALSE(contains(session.output(), "found volume 2"));
}

// A volume of another archive offered as volume 2: it is named with the date
// of the archive it belongs to, and Reload with the right volume reads on.
TEST_F(VolumeListingTest, VolumeOfAnotherArchiveIsNamedAndReloadReadsTheRightOne) {
  constexpr std::size_t kArtimeOffset = 152;
  // Another archive of the same tree, made in a later second.
  time_t made = time(nullptr);
  while (time(nullptr) == made) usleep(10000);
  std::vector<std::string> others;
  for (int i = 1; i <= 5; ++i) {
    others.push_back("-f");
    others.push_back(dir_.file("other" + std::to_string(i)));
  }
  ASSERT_EQ(run_vor(creation(others)).exit_code, 1);
  std::string good = dir_.file("good2");
  ASSERT_EQ(rename(volume(2).c_str(), good.c_str()), 0);
  ASSERT_EQ(rename(dir_.file("other2").c_str(), volume(2).c_str()), 0);
  std::string foreign = read_file(volume(2)).value_or("");
  ASSERT_GE(foreign.size(), 2048u);
  time_t foreign_time = static_cast<time_t>(std::stol(foreign.substr(kArtimeOffset, 8), nullptr, 16));
  struct tm t{};
  gmtime_r(&foreign_time, &t);
  char date[64];
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &t);
  struct Case {
    const char* title;
    std::string replies;
    const char* last_line;
  } cases[] = {
      {"operator quits", "q\n", "vor: [E201] user entered Q => QUIT in routine [bad_vol]"},
      {"reply file ends", "", "vor: [E196] error - attempt limit exceeded ... VOR terminated"},
      {"reload with the right volume", "r\nn\n" + good + "\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string prompts;
    RunResult r = run_with_replies(listing(), c.replies, &prompts);
    EXPECT_TRUE(contains(r.err, std::string("vor: [W112] warning - volume not part of archive created ") + date + "\n"))
        << r.err;
    EXPECT_TRUE(contains(prompts, "vor: [Q120] (R)eload  (C)ontinue  (S)hell  (Q)uit [default: R] >> ")) << prompts;
    if (c.last_line != nullptr) {
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_EQ(last_line(r.err), c.last_line);
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(r.out, complete_.out);
    }
  }
}


// Volumes written onto names that each have a table entry of 200 KB, so that
// no name needs the operator's word.
class TableVolumeTest : public VolumeTest {
 protected:
  void write_table(int count, const std::map<int, std::string>& keywords = {}) {
    std::string table;
    for (int i = 1; i <= count; ++i) {
      auto extra = keywords.find(i);
      table += volume(i) + (extra == keywords.end() ? " size=200k bufsize=20k" : " " + extra->second) + "\n";
    }
    write_file(table_path(), table);
  }
  std::string table_path() const { return dir_.file("volume-tab"); }
  Env table_env(Env env = {}) const {
    env["VORTAB"] = table_path();
    return env;
  }
  std::vector<std::string> with_devices(std::vector<std::string> args, int first, int last) const {
    for (int i = first; i <= last; ++i) {
      args.push_back("-f");
      args.push_back(volume(i));
    }
    return args;
  }
};

// -Q V takes the first volume offered as the first one read: a listing or
// extraction from volume 2 on reads volumes 2 and 3 without asking for
// volume 1, and restores the files whose headers are there.  Without -Q V
// the volume is named as the wrong one.
TEST_F(TableVolumeTest, DashQVReadsFromALaterVolume) {
  add_files(4);
  write_table(3);
  std::vector<std::string> create = with_devices({"-c", "-b", "20k"}, 1, 3);
  create.push_back("src");
  ASSERT_EQ(run_vor(create, table_env()).exit_code, 0);
  ASSERT_EQ(volume_number(volume(3)), 3);
  RunResult whole = run_vor(with_devices({"-t"}, 1, 3), table_env());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;

  RunResult later = run_vor(with_devices({"-t", "-Q", "V"}, 2, 3), table_env());
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(later.err, "");
  std::vector<std::string> all = split_lines(whole.out), from_two = split_lines(later.out);
  ASSERT_FALSE(from_two.empty());
  ASSERT_LT(from_two.size(), all.size());
  EXPECT_TRUE(std::equal(from_two.begin(), from_two.end(), all.end() - static_cast<long>(from_two.size())))
      << later.out;

  std::string restore = dir_.file("restore");
  mkdir(restore.c_str(), 0755);
  RunRequest extract = vor_request(with_devices({"-x", "-Q", "V"}, 2, 3), table_env());
  extract.cwd = restore;
  RunResult extracted = run_program(extract);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  for (const std::string& name : from_two) {
    if (name == "src") continue;
    EXPECT_EQ(read_file(restore + "/" + name), read_file(dir_.file("work/" + name))) << name;
  }

  std::string prompts;
  RunResult refused = run_with_replies(with_devices({"-t"}, 2, 3), "q\n", &prompts, table_env());
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(contains(refused.err, "vor: [W110] warning - found volume 2, expecting 1\n")) << refused.err;
}

// -L: the label of the first volume read must match, or the run ends; a later
// volume whose label differs is named and the operator decides.  The
// inspection reads every block, so it meets the first block of each volume,
// which carries the label.
TEST_F(TableVolumeTest, LabelOfEachVolumeIsChecked) {
  add_files(3);
  write_table(2);
  std::vector<std::string> create = with_devices({"-c", "-b", "20k", "-L", "LBLxq"}, 1, 2);
  create.push_back("src");
  ASSERT_EQ(run_vor(create, table_env()).exit_code, 0);
  RunResult whole = run_vor(with_devices({"-i", "-L", "LBLxq"}, 1, 2), table_env());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;

  RunResult first = run_vor(with_devices({"-i", "-L", "other"}, 1, 2), table_env());
  EXPECT_EQ(first.exit_code, 2);
  EXPECT_EQ(last_line(first.err), "vor: [W246] tape label of volume 1 does not match with -L argument");

  // Volume 2 relabelled, its first block sound again.
  std::string data = read_file(volume(2)).value_or("");
  std::size_t at = data.find("LBLxq");
  ASSERT_LT(at, 2048u);
  data.replace(at, 5, "OTHER");
  vor::stamp_block(data.data(), 1);
  write_file(volume(2), data);
  struct Case {
    const char* reply;
    int exit_code;
    const char* last_line;
  } cases[] = {
      {"q\n", 2, "vor: [E201] user entered Q => QUIT in routine [bad_vol]"},
      {"c\n", 1, "vor: [W246] tape label of volume 2 does not match with -L argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string prompts;
    RunResult r = run_with_replies(with_devices({"-i", "-L", "LBLxq"}, 1, 2), c.reply, &prompts, table_env());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, "vor: [W246] tape label of volume 2 does not match with -L argument\n")) << r.err;
    EXPECT_EQ(last_line(r.err), c.last_line);
    EXPECT_TRUE(contains(prompts, "(R)eload  (C)ontinue  (S)hell  (Q)uit [default: R] >> ")) << prompts;
    if (c.exit_code == 1) {
      EXPECT_EQ(r.out, whole.out);
    }
  }
}

// An entry with "qfwrite" and no overwrite protection: before the first
// write the operator is told the medium's data goes; Continue writes, Quit
// leaves it, Shell runs the operator's shell and asks again.
TEST_F(TableVolumeTest, QfwriteWarningBeforeTheFirstWrite) {
  write_file(table_path(), archive() + " qfwrite\n");
  std::string shell = dir_.file("shell.sh");
  std::string marker = dir_.file("shell-ran");
  put_file(shell, "#!/bin/sh\necho ran > " + marker + "\n", 0755);
  std::string question = "vor: [A113] alert - all data currently on \"" + archive() + "\" will be destroyed\n"
                         "vor: [Q120] (R)eload  (C)ontinue  (Q)uit  (S)hell [default: R] >> ";
  struct Case {
    const char* replies;
    int exit_code;
    int questions;
    bool shell_ran;
  } cases[] = {
      {"c\n", 0, 1, false},
      {"q\n", 2, 1, false},
      {"s\nc\n", 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies);
    unlink(archive().c_str());
    unlink(marker.c_str());
    write_file(dir_.file("replies"), c.replies);
    write_file(dir_.file("prompts"), "");
    RunResult r = run_vor({"-I", "q," + dir_.file("prompts"), "-I", "r," + dir_.file("replies"), "-c", "-f",
                           archive(), "src"},
                          table_env({{"OVERWRITEPROTECT", "no"}, {"SHELL", shell}}));
    std::string prompts = read_file(dir_.file("prompts")).value_or("");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err << prompts;
    int asked = 0;
    for (std::size_t at = prompts.find(question); at != std::string::npos; at = prompts.find(question, at + 1)) ++asked;
    EXPECT_EQ(asked, c.questions) << prompts;
    EXPECT_EQ(read_file(marker).has_value(), c.shell_ran);
    if (c.exit_code == 0) {
      EXPECT_EQ(first_block_kind(archive()), "1234");
    } else {
      EXPECT_EQ(last_line(r.err), "vor: [E201] user entered Q => QUIT in routine [qfwrite]");
      EXPECT_EQ(read_file(archive()).value_or("").size(), 0u);
    }
  }
}

// The second name's entry asks for another buffer size or a smaller
// maximum: the run keeps its buffer size, says so, and the archive reads
// back whole (the listing, reading whole buffers, says so again).
TEST_F(TableVolumeTest, NewDeviceEntryCannotChangeTheBufferSize) {
  add_files(2);
  struct Case {
    const char* second_entry;
    std::vector<std::string> warnings;
  } cases[] = {
      {"size=200k bufsize=10k",
       {"vor: [W083] warning - attempt to change buffer size from 20480 to 10240 ignored (incompatible vortab entries)"}},
      {"size=200k bufsize=20k maxbufsize=10k",
       {"vor: [W008] warning - buffer size (20Kb) exceeds maximum (10Kb) allowed for device"}},
      {"size=200k bufsize=20k", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_entry);
    for (int i = 1; i <= 2; ++i) unlink(volume(i).c_str());
    write_table(2, {{2, c.second_entry}});
    std::vector<std::string> create = with_devices({"-c"}, 1, 2);
    create.push_back("src");
    RunResult made = run_vor(create, table_env());
    EXPECT_EQ(made.exit_code, c.warnings.empty() ? 0 : 1) << made.err;
    EXPECT_EQ(split_lines(made.err), c.warnings);
    EXPECT_EQ(volume_number(volume(2)), 2);
    EXPECT_EQ(read_file(volume(2)).value_or("").size() % (20 * 1024), 0u);
    RunResult listed = run_vor(with_devices({"-t"}, 1, 2), table_env());
    EXPECT_EQ(listed.exit_code, c.warnings.empty() ? 0 : 1) << listed.err;
    EXPECT_EQ(split_lines(listed.err), c.warnings);
    EXPECT_EQ(split_lines(listed.out).size(), 4u) << listed.out;
  }
}

// The second -f name has no table entry: vor warns and asks whether to
// create the file; with VORTABONLY it is refused until the rounds run out;
// invoked as "zeruru" it is taken without a word.
TEST_F(TableVolumeTest, NameWithoutAnEntryAtAVolumeChange) {
  add_files(2);
  std::string zeruru = dir_.file("zeruru");
  ASSERT_EQ(symlink((build_dir() + "/bin/vor").c_str(), zeruru.c_str()), 0);
  std::string warning = "[W133] warning - no entry for device \"" + volume(2) + "\" in \"vortab\"";
  struct Case {
    const char* title;
    Env env;
    bool as_zeruru;
    int exit_code;
    int warnings;
    bool second_written;
  } cases[] = {
      {"confirmed by the operator", {}, false, 1, 1, true},
      {"VORTABONLY", {{"VORTABONLY", "yes"}}, false, 2, 10, false},
      {"zeruru", {}, true, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (int i = 1; i <= 2; ++i) unlink(volume(i).c_str());
    write_table(1);
    write_file(dir_.file("replies"), "y\n");
    write_file(dir_.file("prompts"), "");
    RunRequest request = vor_request(with_devices({"-I", "q," + dir_.file("prompts"), "-I",
                                                   "r," + dir_.file("replies"), "-c"},
                                                  1, 2),
                                     table_env(c.env));
    request.args.push_back("src");
    if (c.as_zeruru) request.program = zeruru;
    RunResult r = run_program(request);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    int warned = 0;
    for (const std::string& line : split_lines(r.err)) warned += contains(line, warning);
    EXPECT_EQ(warned, c.warnings) << r.err;
    EXPECT_EQ(volume_number(volume(2)) == 2, c.second_written);
    if (!c.second_written) {
      EXPECT_EQ(last_line(r.err), "vor: [E196] error - attempt limit exceeded ... VOR terminated");
    }
    if (c.as_zeruru) {
      EXPECT_EQ(read_file(dir_.file("prompts")).value_or(""), "");
    }
  }
}

// Mount commands that go wrong: an unmount that fails blocks the next mount
// of that device and ends the run; a device kept open ("noreopen") is still
// open when the unmount runs, which is said.
TEST_F(TableVolumeTest, MountCommandFailures) {
  add_files(3);
  std::string drive = dir_.file("drive");
  std::string calls = dir_.file("calls");
  std::string mount = dir_.file("mount.sh");
  put_file(mount, "#!/bin/sh\necho \"mount $*\" >> " + calls + "\n", 0755);
  struct Case {
    const char* title;
    const char* entry;
    const char* unmount_exit;
    int exit_code;
    std::vector<std::string> errors;
  } cases[] = {
      {"failed unmount", "size=200k", "3", 2,
       {"vor: [E207] error - failed UNMOUNTCMD of volume 1 on device \"" + drive + "\" (exit code = 3)",
        "vor: [E243] error - previous UNMOUNTCMD on device \"" + drive + "\" failed"}},
      {"device kept open", "size=200k noreopen noautoscan", "0", 1,
       {"vor: [W226] \"" + drive + "\" : device open when UNMOUNTCMD was called (loc=3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    unlink(drive.c_str());
    unlink(calls.c_str());
    std::string unmount = dir_.file("unmount.sh");
    put_file(unmount, "#!/bin/sh\necho \"unmount $*\" >> " + calls + "\nexit " + c.unmount_exit + "\n", 0755);
    write_file(table_path(), drive + " " + c.entry + "\n");
    RunResult r = run_vor({"-c", "-b", "20k", "-f", drive, "src"},
                          table_env({{"MOUNTCMD", mount}, {"UNMOUNTCMD", unmount}}));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(split_lines(r.err), c.errors);
    EXPECT_EQ(split_lines(read_file(calls).value_or("")).front(), "mount " + drive + " 1 c 200");
  }
}

// The check before an existing archive file is written reads it into the
// scan buffer, which the entry's autoscan buffer size makes a share of the
// 200 KB buffer.
TEST_F(TableVolumeTest, ScanBufferOfTheOverwriteCheckIsSizedFromTheEntry) {
  write_file(table_path(), archive() + " bufsize=200k asbufsize=64k\n");
  write_file(archive(), "");
  write_file(dir_.file("replies"), "y\n");
  write_file(dir_.file("prompts"), "");
  RunResult r = run_vor({"-I", "r," + dir_.file("replies"), "-I", "q," + dir_.file("prompts"), "-c", "-f", archive(),
                         "src"},
                        table_env());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(split_lines(r.err), std::vector<std::string>{"vor: [W208] warning - autoscan buffer size adjusted to 50Kb"});
  EXPECT_EQ(first_block_kind(archive()), "1234");
}

}  // namespace
}  // namespace testsupport
