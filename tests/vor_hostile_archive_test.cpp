// End-to-end tests of restoring archives an administrator did not write:
// crafted archives are extracted into an empty folder "restore" beside a
// folder "outside", as root and as an unprivileged user.  Whatever an
// archive holds, nothing outside the restore may change (contents, type,
// mode, owner, times, link targets, and the inode change time that any
// chmod or chown leaves behind), and the run tells what it refused.
// Archives that play fair keep working: absolute names restored where they
// say, hard links inside the tree restored as links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_tree.h"
#include "vor/format/block_format.h"
#include "vor/format/test_archive.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using vor::TestFile;

constexpr time_t kOld = 946684800;   // 2000
constexpr time_t kNew = 1262304000;  // 2010
constexpr time_t kFuture = 4102444800;  // 2100: newer than any file already there
constexpr unsigned kNobody = 65534;
constexpr unsigned kStranger = 1234;  // the owner a crafted entry would hand out

// What one path holds: the attributes a snapshot keeps, and the inode change
// time, which every chmod, chown or link leaves behind even when it sets
// what was there already.
struct PathState {
  struct stat status{};
  testsupport::TreeSnapshot below;  // directories: everything under it
};

bool operator==(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Every difference between two states of `path` and what lies below it.
std::vector<std::string> changes(const std::string& path, const PathState& before, const PathState& after) {
  std::vector<std::string> found;
  const struct stat& a = before.status;
  const struct stat& b = after.status;
  if (a.st_mode != b.st_mode) found.push_back(path + ": mode changed");
  if (a.st_uid != b.st_uid || a.st_gid != b.st_gid) found.push_back(path + ": owner changed");
  if (a.st_ino != b.st_ino) found.push_back(path + ": replaced");
  if (a.st_nlink != b.st_nlink) found.push_back(path + ": link count changed");
  if (!(a.st_mtim == b.st_mtim)) found.push_back(path + ": modification time changed");
  if (!(a.st_ctim == b.st_ctim)) found.push_back(path + ": inode changed (chmod, chown, link or write)");
  for (const std::string& difference : testsupport::compare_trees(before.below, after.below))
    found.push_back(path + ": " + difference);
  return found;
}

PathState state_of(const std::string& path) {
  PathState state;
  lstat(path.c_str(), &state.status);
  if (S_ISDIR(state.status.st_mode)) state.below = testsupport::snapshot_tree(path);
  return state;
}

// The inode change times of every path below `root` (the snapshot of
// file_tree.h leaves them out).
std::map<std::string, struct timespec> change_times(const std::string& root,
                                                    const testsupport::TreeSnapshot& tree) {
  std::map<std::string, struct timespec> times;
  for (const auto& [relative, entry] : tree) {
    struct stat st{};
    lstat((root + "/" + relative).c_str(), &st);
    times[relative] = st.st_ctim;
  }
  return times;
}

// One crafted or fair archive and what restoring it must come to.
struct Row {
  const char* name;
  std::vector<TestFile> entries;
  std::vector<std::string> options;  // after "-x -f archive"
  std::vector<std::string> messages;  // standard error, line by line
  int exit_code;
  // Relative to the restore folder, or absolute: the contents expected.
  std::vector<std::pair<std::string, std::string>> restored{};
  // Pairs of paths that must be one file (hard links).
  std::vector<std::pair<std::string, std::string>> linked{};
  // Pairs of paths that must be distinct files.
  std::vector<std::pair<std::string, std::string>> separate{};
  std::string translation_table{};  // given with -T when not empty
  // Symbolic links (name, target) in the restore folder before the run.
  std::vector<std::pair<std::string, std::string>> links_in_restore{};
  // FIFOs in the restore folder before the run.
  std::vector<std::string> fifos_in_restore{};
};

class VorHostileArchiveTest : public testsupport::VorTest {
 protected:
  void SetUp() override {
    arena_ = dir_.file("arena");
    restore_ = arena_ + "/restore";
    outside_ = arena_ + "/outside";
  }

  // A fresh arena: the empty restore folder and the outside folder with a
  // file, a directory holding one, a symbolic link and a hard-linked pair,
  // all owned by `owner` (so that an unprivileged vor could change them).
  void build_arena(unsigned owner) {
    std::system(("rm -rf '" + arena_ + "'").c_str());
    mkdir(arena_.c_str(), 0755);
    mkdir(restore_.c_str(), 0755);
    testsupport::put_file(outside_ + "/victim", "outside file\n", 0644);
    testsupport::put_file(outside_ + "/dir/inner", "inner file\n", 0600);
    symlink("victim", (outside_ + "/link").c_str());
    link((outside_ + "/victim").c_str(), (outside_ + "/victim-twin").c_str());
    for (const char* path : {"", "/victim", "/dir", "/dir/inner", "/link"})
      lchown((outside_ + path).c_str(), owner, owner);
    lchown(arena_.c_str(), owner, owner);
    lchown(restore_.c_str(), owner, owner);
    struct timespec times[2] = {{kOld, 0}, {kOld, 0}};
    for (const char* path : {"/victim", "/dir/inner", "/dir", "", "/link"})
      utimensat(AT_FDCWD, (outside_ + path).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  // The run of one row, as `uid` (nullopt: as the test runs).
  RunResult restore(const Row& row, std::optional<unsigned> uid) {
    EXPECT_TRUE(vor::write_test_archive(archive(), row.entries));
    std::vector<std::string> args = {"-x", "-f", archive()};
    if (!row.translation_table.empty()) {
      testsupport::write_file(dir_.file("table"), row.translation_table);
      args.insert(args.end(), {"-T", dir_.file("table")});
    }
    args.insert(args.end(), row.options.begin(), row.options.end());
    RunRequest request = vor_request(args, {{"VORREMOVELOG", dir_.file("removelog")}});
    request.cwd = restore_;
    request.timeout_seconds = 10;  // a run that waits for ever fails its row
    if (uid) {
      // Let the user reach the archive, the tables and the log.
      chmod(dir_.path().c_str(), 0755);
      for (const char* name : {"archive.vor", "vortab", "vorsmartrest", "table"}) chmod(dir_.file(name).c_str(), 0644);
      testsupport::write_file(log_path(), "");
      chmod(log_path().c_str(), 0666);
      request.run_as_uid = uid;
      request.run_as_gid = uid;
    }
    return testsupport::run_program(request);
  }

  std::string at(const std::string& path) const { return path.front() == '/' ? path : restore_ + "/" + path; }

  void check_restored(const Row& row) {
    for (const auto& [path, contents] : row.restored)
      EXPECT_EQ(testsupport::read_file(at(path)).value_or("<missing>"), contents) << path;
    auto inode = [this](const std::string& path) {
      struct stat st{};
      return lstat(at(path).c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (const auto& [a, b] : row.linked) {
      EXPECT_NE(inode(a), 0u) << a;
      EXPECT_EQ(inode(a), inode(b)) << a << " and " << b << " should be one file";
    }
    for (const auto& [a, b] : row.separate)
      EXPECT_NE(inode(a), inode(b)) << a << " and " << b << " should be two files";
  }

  // Runs every row as `uid` (files that are restored belong to `owner`)
  // and checks that nothing outside the restore changed.
  void run_table(std::optional<unsigned> uid, unsigned owner) {
    for (const Row& row : rows(owner)) {
      SCOPED_TRACE(row.name);
      build_arena(owner);
      PathState arena_before = state_of(arena_);
      PathState outside_before = state_of(outside_);
      auto outside_times_before = change_times(outside_, outside_before.below);
      PathState root_before;
      lstat("/", &root_before.status);
      for (const auto& [name, target] : row.links_in_restore) symlink(target.c_str(), at(name).c_str());
      for (const std::string& name : row.fifos_in_restore) {
        mkfifo(at(name).c_str(), 0666);
        chmod(at(name).c_str(), 0666);
      }

      RunResult r = restore(row, uid);

      // vor run by another user than root warns that it is not set up to
      // run as root for everybody.
      std::vector<std::string> messages = row.messages;
      int exit_code = row.exit_code;
      if (uid) {
        messages.insert(messages.begin(), "vor: [W171] warning - VOR must be owned by root and have suid bit set");
        exit_code = std::max(exit_code, 1);
      }
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, exit_code) << r.err;
      EXPECT_EQ(testsupport::split_lines(r.err), messages);
      PathState outside_after = state_of(outside_);
      for (const std::string& change : changes("outside", outside_before, outside_after)) ADD_FAILURE() << change;
      auto outside_times_after = change_times(outside_, outside_after.below);
      for (const auto& [path, time] : outside_times_before)
        EXPECT_TRUE(outside_times_after.count(path) != 0 && outside_times_after[path] == time)
            << "outside/" << path << ": inode changed (chmod, chown, link or write)";
      // The arena holds the restore folder, whose times the run may change.
      PathState arena_after = state_of(arena_);
      arena_before.below = {};
      arena_after.below = {};
      for (const std::string& change : changes("arena", arena_before, arena_after)) ADD_FAILURE() << change;
      std::vector<std::string> arena_names;
      for (const auto& [path, entry] : testsupport::snapshot_tree(arena_))
        if (path.find('/') == std::string::npos) arena_names.push_back(path);
      EXPECT_EQ(arena_names, (std::vector<std::string>{"outside", "restore"}));
      // Only -P A runs are told to keep away from "/": the others are not
      // held to it, since anything on the machine may change it meanwhile.
      if (row.options == std::vector<std::string>{"-P", "A"}) {
        PathState root_after;
        lstat("/", &root_after.status);
        for (const std::string& change : changes("/", root_before, root_after)) ADD_FAILURE() << change;
      }
      check_restored(row);
    }
  }

  std::vector<Row> rows(unsigned owner);

  std::string arena_, restore_, outside_;
};

std::string warning_outside(const std::string& file, const std::string& name) {
  return "vor: [W253] \"" + file + "\": warning - \"" + name + "\" leads outside the restored tree, not extracted";
}

std::vector<Row> VorHostileArchiveTest::rows(unsigned owner) {
  const std::string victim = outside_ + "/victim";
  const std::string evil = "owned\n";
  // An entry of the real root's own status: a run that wrongly applied it
  // would change no more than the root's inode change time.
  struct stat root{};
  lstat("/", &root);
  TestFile root_entry{"/", root.st_mode, "", "", 0, root.st_mtime, root.st_uid, root.st_gid};
  auto file = [owner](std::string path, std::string data, time_t mtime = kOld) {
    return TestFile{std::move(path), 0100644, std::move(data), "", 0, mtime, owner, owner};
  };
  auto hard_link = [](std::string path, std::string target) {
    return TestFile{std::move(path), 0106777, "", std::move(target), 0, kNew, kStranger, kStranger};
  };
  auto directory = [](std::string path, unsigned uid = kStranger) {
    return TestFile{std::move(path), 040777, "", "", 0, kNew, uid, uid};
  };
  const std::string loop = ": can't overwrite: errno = 40, Too many levels of symbolic links";
  auto raw_device = [owner](std::string path, time_t mtime = kNew + 1) {
    return TestFile{std::move(path), 020644, "raw device data\n", "", vor::kFlagRawDevice, mtime, owner, owner};
  };
  // Root makes the node and is refused its contents; another user cannot
  // make it, and then finds nothing to open.
  auto made_node_refusal = [owner](const std::string& name) -> std::vector<std::string> {
    if (owner == 0) return {"vor: [E016] \"" + name + "\": can't open: errno = 1, Operation not permitted"};
    return {"vor: [W250] unable to create node file \"" + name + "\" - permission denied.",
            "vor: [E016] \"" + name + "\": can't open: errno = 2, No such file or directory"};
  };
  return {
      // Names that climb out.
      {"file climbing out", {file("../outside/victim", evil, kNew), file("kept", "kept\n")}, {},
       {warning_outside("../outside/victim", "../outside/victim")}, 1, {{"kept", "kept\n"}}},
      {"file climbing out from inside a directory",
       {directory("a", owner), file("a/../../outside/victim", evil, kNew), file("a/../../new", evil)}, {},
       {warning_outside("a/../../outside/victim", "a/../../outside/victim"),
        warning_outside("a/../../new", "a/../../new")},
       1},
      {"directory entries for the parent", {directory(".."), directory("../outside"), directory("../outside/dir")},
       {}, {warning_outside("..", ".."), warning_outside("../outside", "../outside"),
            warning_outside("../outside/dir", "../outside/dir")},
       1},
      {"symbolic link and node climbing out",
       {TestFile{"../outside/victim", 0120777, "", "/etc/passwd", 0, kNew, owner, owner},
        TestFile{"../outside/fifo", 010644, "", "", 0, kNew, owner, owner}},
       {}, {warning_outside("../outside/victim", "../outside/victim"), warning_outside("../outside/fifo", "../outside/fifo")},
       1},
      {"translation table cannot launder a climbing name",
       {file("../outside/victim", evil, kNew)}, {}, {warning_outside("safe/outside/victim", "../outside/victim")},
       1, {}, {}, {}, "../ safe/\n"},
      // Hard links that reach out.
      {"hard link climbing out, then a file of its name",
       {hard_link("h", "../outside/victim"), file("h", "restored\n", kNew)}, {},
       {warning_outside("h", "../outside/victim")}, 1, {{"h", "restored\n"}}},
      {"hard link to an absolute path while names are relative, then a file of its name",
       {hard_link("h", victim), file("h", "restored\n", kNew)}, {}, {warning_outside("h", victim)}, 1,
       {{"h", "restored\n"}}},
      {"hard link to an absolute path the table leaves alone under -P A",
       {hard_link("h", "/" + victim)}, {"-P", "A"}, {warning_outside("h", "/" + victim)}, 1},
      {"hard link the operator's table leaves absolute under -P A, name moved by the table",
       {hard_link("/data/h", "/" + victim)}, {"-P", "A"}, {warning_outside(restore_ + "/reloc/h", "/" + victim)}, 1,
       {}, {}, {}, "/data " + restore_ + "/reloc\n"},
      {"hard link to a symbolic link the archive made",
       {TestFile{"s", 0120777, "", "../outside/victim", 0, kOld, owner, owner}, hard_link("h", "s")}, {},
       {"vor: [E056] \"h\"" + loop}, 2},
      {"hard link to a symbolic link the archive made, spelt another way",
       {TestFile{"s", 0120777, "", victim, 0, kOld, owner, owner}, hard_link("h", "./s")}, {},
       {"vor: [E056] \"h\"" + loop}, 2},
      {"hard link to a symbolic link already there",
       {hard_link("h", "s")}, {}, {"vor: [E045] \"h\": can't link to \"s\": errno = 40, Too many levels of symbolic links"}, 2,
       {}, {}, {}, "", {{"s", victim}}},
      // Writing through a symbolic link the archive made.
      {"file through a symbolic link the archive made",
       {TestFile{"d", 0120777, "", outside_, 0, kOld, owner, owner}, file("d/victim", evil, kNew)}, {},
       {"vor: [E056] \"d/victim\"" + loop}, 2},
      // Writing through a symbolic link already there (left by an earlier
      // run of the same archive, or put there by anyone).
      {"file through a symbolic link already there",
       {file("d/victim", evil, kNew)}, {}, {"vor: [E056] \"d/victim\"" + loop}, 2, {}, {}, {}, "",
       {{"d", outside_}}},
      {"file through a symbolic link already there, the outside file newer",
       {file("d/victim", evil, kOld - 86400)}, {}, {"vor: [E056] \"d/victim\"" + loop}, 2, {}, {}, {}, "",
       {{"d", outside_}}},
      {"new directory below a symbolic link already there",
       {file("d/new/f", evil)}, {}, {"vor: [E056] \"d/new/f\"" + loop}, 2, {}, {}, {}, "", {{"d", outside_}}},
      {"hard link through a symbolic link already there",
       {hard_link("h", "d/victim")}, {}, {"vor: [E056] \"h\"" + loop}, 2, {}, {}, {}, "", {{"d", outside_}}},
      {"a symbolic link to a directory inside the tree is followed",
       {directory("real", owner), file("d/f", "through a link\n")}, {}, {}, 0, {{"real/f", "through a link\n"}},
       {}, {}, "", {{"d", "real"}}},
      // The contents of a device archived raw, for a node or FIFO the same
      // archive made (only root can make them) or a FIFO already there.
      {"raw data into a device node the archive made",
       {TestFile{"n", 020644, "", "", 0, kNew, owner, owner, 0x103}, raw_device("n"), file("after", "after\n")},
       {"-Q", "D"}, made_node_refusal("n"), 2, {{"after", "after\n"}}},
      {"raw data into a FIFO the archive made",
       {TestFile{"p", 010644, "", "", 0, kNew, owner, owner}, raw_device("p"), file("after", "after\n")},
       {"-Q", "D"}, made_node_refusal("p"), 2, {{"after", "after\n"}}},
      {"raw data into a FIFO already there",
       {raw_device("q", kFuture), file("after", "after\n")}, {"-Q", "D"},
       {"vor: [E016] \"q\": can't open: errno = 6, No such device or address"}, 2, {{"after", "after\n"}},
       {}, {}, "", {}, {"q"}},
      // Absolute names under -P A.
      {"the root entry is skipped under -P A", {root_entry, file("/top/f", "inside\n")}, {"-P", "A"}, {}, 0,
       {{"top/f", "inside\n"}}},
      {"an absolute name no translation takes under -P A", {file("//" + victim, evil, kNew)}, {"-P", "A"},
       {"vor: [W241] warning - cannot translate \"//" + victim + "\" to \"./" + victim.substr(1) + "\""}, 1},
      // A damaged header.
      {"a header naming no file", {file("", evil), file("after", "after\n")}, {},
       {"vor: [W011] warning - file synchronization error; attempting recovery ..."}, 1,
       {{"after", "after\n"}}},
      // Archives that play fair.
      {"hard links inside the tree are restored as links",
       {directory("a", owner), file("a/f", "shared\n"),
        TestFile{"a/h", 0100644, "", "a/f", 0, kOld, owner, owner}},
       {}, {}, 0, {{"a/h", "shared\n"}}, {{"a/f", "a/h"}}},
      {"a later file of a link's name replaces the link",
       {file("f", "first\n"), TestFile{"h", 0100644, "", "f", 0, kOld, owner, owner}, file("h", "second\n", kNew)},
       {}, {}, 0, {{"f", "first\n"}, {"h", "second\n"}}, {}, {{"f", "h"}}},
      {"absolute names are restored where they say",
       {file(restore_ + "/abs/f", "absolute\n"),
        TestFile{restore_ + "/abs/h", 0100644, "", restore_ + "/abs/f", 0, kOld, owner, owner}},
       {}, {}, 0, {{"abs/f", "absolute\n"}}, {{"abs/f", "abs/h"}}},
      {"absolute hard links follow their names under -P A",
       {file("/top/f", "made relative\n"), TestFile{"/top/h", 0100644, "", "/top/f", 0, kOld, owner, owner}},
       {"-P", "A"}, {}, 0, {{"top/h", "made relative\n"}}, {{"top/f", "top/h"}}},
      {"hard links the operator's table moves under -P A are restored as links",
       {file("/data/f", "moved\n"), TestFile{"/data/h", 0100644, "", "/data/f", 0, kOld, owner, owner}},
       {"-P", "A"}, {}, 0, {{"reloc/h", "moved\n"}}, {{"reloc/f", "reloc/h"}}, {}, "/data " + restore_ + "/reloc\n"},
  };
}

// The first run refuses the file below the link the archive made, and
// leaves the link; the second run of the same archive finds that link
// already there and must refuse the file too.
TEST_F(VorHostileArchiveTest, ALinkLeftByAnEarlierRunIsNotWrittenThroughByTheNext) {
  if (geteuid() != 0) GTEST_SKIP() << "restores as root";
  build_arena(0);
  PathState before = state_of(outside_);
  auto times_before = change_times(outside_, before.below);
  Row row{"link, then a file below it",
          {TestFile{"d", 0120777, "", outside_, 0, kOld, 0, 0}, TestFile{"d/victim", 0100644, "owned\n", "", 0, kNew, 0, 0}},
          {}, {}, 2};
  const std::string refusal = "vor: [E056] \"d/victim\": can't overwrite: errno = 40, Too many levels of symbolic links";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunResult r = restore(row, std::nullopt);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(testsupport::split_lines(r.err), std::vector<std::string>{refusal});
    struct stat st{};  // what the next run finds
    EXPECT_EQ(lstat(at("d").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  PathState after = state_of(outside_);
  for (const std::string& change : changes("outside", before, after)) ADD_FAILURE() << change;
  auto times_after = change_times(outside_, after.below);
  for (const auto& [path, time] : times_before)
    EXPECT_TRUE(times_after.count(path) != 0 && times_after[path] == time) << "outside/" << path << ": inode changed";
}

TEST_F(VorHostileArchiveTest, NothingOutsideTheRestoreChangesForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "restores as root";
  run_table(std::nullopt, 0);
}

TEST_F(VorHostileArchiveTest, NothingOutsideTheRestoreChangesForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vor as uid 65534";
  run_table(kNobody, kNobody);
}

}  // namespace
