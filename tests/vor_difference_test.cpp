// End-to-end tests of difference mode: vor archives a real tree, the tree is
// changed on disk, and vor -d (up to -dddd) must report exactly what changed,
// count it in the exit code, and leave the disk as it was.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archive_files.h"
#include "file_tree.h"
#include "run_program.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::pseudo_random_bytes;
using testsupport::put_file;

// Fixture over a scratch directory; each test builds the tree, archives it as archive.vor, changes
// it and then runs a difference pass against it.
class VorDifferenceTest : public testsupport::ScratchVorTest {
 public:
  std::string file(const std::string& name) const { return dir_.file(name); }

  // t/small (held in its header), t/five (three data blocks), t/hard (a hard
  // link of t/five), t/link (a symbolic link), t/sub (a directory).
  void build_tree() {
    put_file(dir_.file("t/small"), std::string(600, 's'));
    put_file(dir_.file("t/five"), pseudo_random_bytes(5000, 7));
    // t/hard shares t/five's inode, so a later change to the bytes or mode of either shows through
    // both names on disk.
    ASSERT_EQ(link(dir_.file("t/five").c_str(), dir_.file("t/hard").c_str()), 0);
    // The target is relative ("small"), so the link stays valid inside t wherever the scratch
    // directory lies.
    ASSERT_EQ(symlink("small", dir_.file("t/link").c_str()), 0);
    ASSERT_EQ(mkdir(dir_.file("t/sub").c_str(), 0755), 0);
    put_file(dir_.file("t/sub/text"), "some text\n");
    // Times in the past, so that reading a file does not show as a change of
    // the directories' times.
    for (const char* name : {"t/small", "t/five", "t/sub/text", "t/sub", "t"}) set_times(name, 1262304000, 1262304000);
  }
  // Sets both times at once. An ASSERT failing here returns only from this helper, so the calling
  // test goes on after the failure is recorded.
  void set_times(const std::string& name, time_t atime, time_t mtime) {
    struct utimbuf times {};
    times.actime = atime;
    times.modtime = mtime;
    ASSERT_EQ(utime(dir_.file(name).c_str(), &times), 0) << name;
  }
  // Extra options go between "-f archive.vor" and the single name operand t, so every entry in the
  // archive starts with "t".
  void archive_tree(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-c", "-f", "archive.vor"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("t");
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // XOR with the nonzero mask 0x21 always changes the byte and never the length. For example, 's'
  // (0x73) becomes 'R' (0x52). The offset must lie inside the file, since the index is not
  // checked. Both times are put back afterwards so that only the contents differ.
  void change_byte(const std::string& name, std::size_t offset) {
    std::string data = testsupport::read_file(dir_.file(name)).value();
    data[offset] = static_cast<char>(data[offset] ^ 0x21);
    put_file(dir_.file(name), data);
    set_times(name, 1262304000, 1262304000);
    set_times("t", 1262304000, 1262304000);
  }
};

// One row of the table: the change made after archiving, the difference option, and the exact
// stdout and exit code expected.
struct Case {
  const char* what;
  std::function<void(VorDifferenceTest&)> change;
  std::string option;  // -d to -dddd, maybe with -v
  std::string out;     // the listing expected
  int exit_code;
};

TEST_F(VorDifferenceTest, ReportsWhatChangedAtEachLevel) {
  const Case cases[] = {
      {"nothing changed", [](VorDifferenceTest&) {}, "-dddd", "", 0},
      {"same size, other bytes", [](VorDifferenceTest& t) { t.change_byte("t/sub/text", 2); }, "-d",
       "\"t/sub/text\": contents\n", 1},
      {"last byte only", [](VorDifferenceTest& t) { t.change_byte("t/five", 4999); }, "-d",
       "\"t/five\": contents\n", 1},
      {"small file, last byte", [](VorDifferenceTest& t) { t.change_byte("t/small", 599); }, "-d",
       "\"t/small\": contents\n", 1},
      {"longer on disk",
       [](VorDifferenceTest& t) {
         // 601 bytes against the 600 archived, so both the size and the contents are reported; the
         // times are reset so that mtime does not join them.
         put_file(t.file("t/small"), std::string(601, 's'));
         t.set_times("t/small", 1262304000, 1262304000);
       },
       "-d", "\"t/small\": size contents\n", 1},
      {"owner at -d", [](VorDifferenceTest& t) { ASSERT_EQ(lchown(t.file("t/sub/text").c_str(), 65534, -1), 0); },
       "-d", "", 0},
      {"owner at -dd", [](VorDifferenceTest& t) { ASSERT_EQ(lchown(t.file("t/sub/text").c_str(), 65534, -1), 0); },
       "-dd", "\"t/sub/text\": uid\n", 1},
      {"directory mtime at -ddd", [](VorDifferenceTest& t) { t.set_times("t/sub", 1262304000, 1262309999); },
       "-ddd", "", 0},
      {"directory mtime at -dddd", [](VorDifferenceTest& t) { t.set_times("t/sub", 1262304000, 1262309999); },
       "-dddd", "\"t/sub\": mtime\n", 1},
      {"link target at -dd",
       [](VorDifferenceTest& t) {
         // Replacing the link changes the directory t, whose times are restored so that only the
         // link target differs.
         unlink(t.file("t/link").c_str());
         ASSERT_EQ(symlink("five", t.file("t/link").c_str()), 0);
         t.set_times("t", 1262304000, 1262304000);
       },
       "-dd", "\"t/link\": symlink\n", 1},
      {"mode at -dd", [](VorDifferenceTest& t) { chmod(t.file("t/five").c_str(), 0600); }, "-dd",
       "\"t/five\": mode\n\"t/hard\": mode\n", 1},
  };
  // Every case alters the tree, so the tree and the archive are removed and rebuilt each time;
  // SCOPED_TRACE tags failures with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -rf '" + dir_.file("t") + "' '" + dir_.file("archive.vor") + "'").c_str());
    build_tree();
    archive_tree();
    c.change(*this);
    // No name operand is given, so every archived entry is compared.
    RunResult r = run({c.option, "-f", "archive.vor"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

TEST_F(VorDifferenceTest, VerboseReportNamesEachDifference) {
  build_tree();
  archive_tree();
  put_file(file("t/small"), std::string(601, 's'));
  set_times("t/small", 1262304000, 1262304000);
  set_times("t", 1262304000, 1262304000);
  RunResult r = run({"-dv", "-f", "archive.vor"});
  // With -v each difference is spelled out on its own line, in the order size then contents.
  EXPECT_NE(r.out.find("\"t/small\": file size different\n\"t/small\": file contents different\n"),
            std::string::npos)
      << r.out;
  // Unchanged entries must not appear at all.
  EXPECT_EQ(r.out.find("\"t/five\""), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(VorDifferenceTest, HardLinkEntryIsComparedByAttributesOnly) {
  build_tree();
  archive_tree();
  // t/hard is archived as a link to t/five: a change of their shared bytes
  // shows once, at t/five.
  change_byte("t/five", 10);
  // Even at -dd, where modes and owners are checked, the bytes shared with t/hard are reported
  // once.
  RunResult r = run({"-dd", "-f", "archive.vor"});
  EXPECT_EQ(r.out, "\"t/five\": contents\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(VorDifferenceTest, MissingFileIsAWarning) {
  build_tree();
  archive_tree();
  unlink(dir_.file("t/sub/text").c_str());
  // The unlink changed t/sub's mtime; it is reset so that the only finding is the missing file.
  set_times("t/sub", 1262304000, 1262304000);
  RunResult r = run({"-d", "-f", "archive.vor"});
  EXPECT_EQ(r.out, "");
  // A missing file goes to stderr as a warning rather than to the listing, and still makes the
  // exit code 1.
  EXPECT_NE(r.err.find("[W012] \"t/sub/text\": no file"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(VorDifferenceTest, NamedPathOnly) {
  build_tree();
  archive_tree();
  change_byte("t/five", 1);
  change_byte("t/sub/text", 1);
  // The operand t/sub limits the comparison, so the change made to t/five is not reported.
  RunResult r = run({"-d", "-f", "archive.vor", "t/sub"});
  EXPECT_EQ(r.out, "\"t/sub/text\": contents\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(VorDifferenceTest, ArchiveFromStandardInput) {
  build_tree();
  archive_tree();
  change_byte("t/small", 0);
  // "-f -" reads the archive itself from stdin, which needs a request whose stdin_text is filled
  // in before the run.
  RunRequest r = request({"-d", "-f", "-"});
  r.stdin_text = testsupport::read_file(file("archive.vor")).value();
  RunResult result = testsupport::run_program(r);
  EXPECT_EQ(result.out, "\"t/small\": contents\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 1);
}

// Names read from standard input drop a leading ./ or / as the operands do.
TEST_F(VorDifferenceTest, NamesFromStandardInputFollowThePrefixRule) {
  build_tree();
  // A second archive made with an absolute operand, to check that names from stdin match whichever
  // form the archive holds.
  RunResult created = run({"-c", "-f", "absolute.vor", file("t")});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  archive_tree();
  change_byte("t/sub/text", 1);
  struct StdinCase {
    std::string archive;
    std::string name;
    std::string out;
  };
  const StdinCase cases[] = {
      {"archive.vor", "./t/sub", "\"t/sub/text\": contents\n"},
      {"absolute.vor", file("t/sub"), "\"" + file("t/sub/text") + "\": contents\n"},
  };
  for (const StdinCase& c : cases) {
    // The trailing "-" operand takes the names from stdin, one per line.
    RunRequest r = request({"-d", "-f", c.archive, "-"});
    r.stdin_text = c.name + "\n";
    RunResult result = testsupport::run_program(r);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.exit_code, 1) << c.name;
  }
}

// With -w and names from standard input (which skip the selection test and
// its confirmation) each compared file is still confirmed; a refused file is
// not compared.
TEST_F(VorDifferenceTest, ConfirmationWithNamesFromStandardInput) {
  build_tree();
  archive_tree();
  change_byte("t/sub/text", 1);
  // Replies are taken in turn: y confirms t/sub and n refuses t/sub/text, so the changed file is
  // skipped and the exit code is 0.
  testsupport::write_file(file("replies"), "y\nn\n");
  testsupport::write_file(file("queries"), "");
  RunRequest r = request({"-d", "-w", "-I", "q," + file("queries"), "-I", "r," + file("replies"), "-f",
                          "archive.vor", "-"});
  r.stdin_text = "t/sub\n";
  RunResult result = testsupport::run_program(r);
  EXPECT_EQ(testsupport::read_file(file("queries")).value_or(""),
            "d t/sub: please confirm [y/n/g] d t/sub/text: please confirm [y/n/g] ");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(VorDifferenceTest, UnreadableFileForAnUnprivilegedUser) {
  build_tree();
  archive_tree();
  chmod(file("t/five").c_str(), 0600);
  // The scratch directory is opened up so that uid 65534 can reach the tree. Only t/five, now
  // 0600, stays unreadable to it.
  chmod(dir_.path().c_str(), 0755);
  RunRequest r = request({"-d", "-f", "archive.vor"});
  r.run_as_uid = 65534;
  r.run_as_gid = 65534;
  RunResult result = testsupport::run_program(r);
  EXPECT_NE(result.err.find("[W058] \"t/five\": can't access for read"), std::string::npos) << result.err;
  EXPECT_EQ(result.exit_code, 1);
}

// A member stored compressed (by the classic compress program) is compared
// through the decompressor.
TEST_F(VorDifferenceTest, CompressedMember) {
  std::string text;
  while (text.size() < 30000) text += "line " + std::to_string(text.size()) + " of a compressible text\n";
  put_file(file("c.txt"), text);
  RunRequest compress;
  compress.program = "/usr/bin/compress";
  compress.args = {"-c"};
  compress.env = {{"PATH", "/usr/bin:/bin"}};
  compress.stdin_text = text;
  RunResult stream = testsupport::run_program(compress);
  ASSERT_EQ(stream.exit_code, 0) << stream.err;
  ASSERT_LT(stream.out.size(), text.size());
  testsupport::ComposedFile member;
  member.path = "c.txt";
  member.data = stream.out;
  member.flags = 0x008 | 0x010;  // compressed, compression asked for
  // The size given is the uncompressed length, which the comparison checks the file on disk
  // against.
  member.size = text.size();
  testsupport::write_archive(file("archive.vor"), {member});
  RunResult same = run({"-d", "-f", "archive.vor"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.exit_code, 0);
  // The final '\n' becomes '!', which keeps the size and changes only the contents.
  text[text.size() - 1] = '!';
  put_file(file("c.txt"), text);
  RunResult changed = run({"-d", "-f", "archive.vor"});
  EXPECT_EQ(changed.out, "\"c.txt\": contents\n");
  EXPECT_EQ(changed.exit_code, 1);
}

TEST_F(VorDifferenceTest, DifferencePassAfterCreation) {
  build_tree();
  // Creation followed by a -dd pass over the tree just archived; nothing has changed, so nothing
  // is printed.
  RunResult r = run({"-cdd", "-f", "archive.vor", "t"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// The pass after creation compares every file the creation archived below
// the names, however they were spelled: its activity lines repeat the
// creation's, without the directories that only lead to a name.
TEST_F(VorDifferenceTest, PassAfterCreationComparesWhateverTheNamesLookLike) {
  struct NamesCase {
    const char* what;
    std::vector<std::string> names;
    std::string cwd;
    // The prefix used to pick, out of the creation's -v lines, those entries the later pass must
    // list again.
    std::string top;  // what the compared paths begin with
  };
  build_tree();
  const NamesCase cases[] = {
      {"relative", {"t"}, dir_.path(), "t"},
      {"with ./", {"./t"}, dir_.path(), "./t"},
      {"absolute", {file("t")}, dir_.path(), file("t")},
      {"none", {}, file("t/sub"), "."},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto run_in_place = [&](const std::string& modes) {
      // The archive path is absolute, so each case may run in its own working directory. The old
      // archive is removed so that -c starts fresh.
      unlink(file("archive.vor").c_str());
      std::vector<std::string> args = {modes, "-f", file("archive.vor")};
      args.insert(args.end(), c.names.begin(), c.names.end());
      RunRequest r = request(args);
      r.cwd = c.cwd;
      return testsupport::run_program(r);
    };
    RunResult created = run_in_place("-cv");
    ASSERT_EQ(created.exit_code, 0) << created.err;
    std::string compared;
    std::istringstream lines(created.out);
    for (std::string line; std::getline(lines, line);)
      if (line.compare(0, c.top.size(), c.top) == 0) compared += line + "\n";
    ASSERT_NE(compared, "");
    RunResult result = run_in_place("-cddv");
    // The combined run prints the creation's lines first, then each kept line once more as it is
    // compared.
    EXPECT_EQ(result.out, created.out + compared);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST_F(VorDifferenceTest, OptionAPutsTheTimesBack) {
  build_tree();
  archive_tree();
  // An atime earlier than the mtime, so that reading t/five would visibly move it unless -a puts
  // it back.
  set_times("t/five", 946684800, 1262304000);
  RunResult r = run({"-d", "-a", "-f", "archive.vor"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat after {};
  ASSERT_EQ(stat(dir_.file("t/five").c_str(), &after), 0);
  EXPECT_EQ(after.st_atime, 946684800);
  EXPECT_EQ(after.st_mtime, 1262304000);
}

}  // namespace
