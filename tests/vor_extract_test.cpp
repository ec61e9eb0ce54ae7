// End-to-end tests of extraction (-x): vor is run on archives composed in
// memory and recreates their files in a scratch folder, deciding about
// existing files as an administrator restoring a backup expects.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_tree.h"
#include "vor/archive/block_format.h"
#include "vor/archive/test_archive.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using vor::TestFile;

constexpr time_t kOld = 946684800;   // 2000
constexpr time_t kNew = 1262304000;  // 2010
constexpr time_t kFuture = 4102444800;  // 2100

class VorExtractTest : public testsupport::VorTest {
 protected:
  void SetUp() override {
    out_ = dir_.file("out");
    mkdir(out_.c_str(), 0755);
  }

  // Writes the archive of `files` and runs "vor <flags> -f archive names..."
  // in the output folder.
  RunResult extract(const std::vector<TestFile>& files, std::vector<std::string> args, const Env& env = {},
                    std::optional<unsigned> uid = std::nullopt) {
    EXPECT_TRUE(vor::write_test_archive(archive(), files));
    std::vector<std::string> full = {args.front(), "-f", archive()};
    full.insert(full.end(), args.begin() + 1, args.end());
    Env with_defaults = {{"VORSMARTREST", dir_.file("smart")}, {"VORREMOVELOG", dir_.file("removelog")}};
    testsupport::write_file(dir_.file("smart"), "# none\n");
    for (const auto& [k, v] : env) with_defaults[k] = v;
    RunRequest request = vor_request(full, with_defaults);
    request.cwd = out_;
    request.run_as_uid = uid;
    request.run_as_gid = uid;
    return testsupport::run_program(request);
  }

  std::string in_out(const std::string& name) const { return out_ + "/" + name; }
  std::string contents(const std::string& name) const {
    return testsupport::read_file(in_out(name)).value_or("<missing>");
  }
  struct stat status(const std::string& name) const {
    struct stat st{};
    lstat(in_out(name).c_str(), &st);
    return st;
  }
  bool exists(const std::string& name) const {
    struct stat st{};
    return lstat(in_out(name).c_str(), &st) == 0;
  }
  void put(const std::string& name, const std::string& text, time_t mtime) {
    testsupport::write_file(in_out(name), text);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, in_out(name).c_str(), times, 0);
  }

  std::string out_;
};

TEST_F(VorExtractTest, RecreatesTheFilesOfAnArchive) {
  RunResult r = extract({{"top", 040750, "", "", 0, kOld},
                         {"top/text", 0100640, "some text\n", "", 0, kOld},
                         {"top/data", 0100600, std::string(5000, 'd'), "", 0, kOld},
                         {"top/link", 0120777, "", "text", 0, kOld},
                         {"top/hard", 0100640, "", "top/text", 0, kOld},
                         {"top/fifo", 010600, "", "", 0, kOld}},
                        {"-xv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "top\ntop/text\ntop/data\ntop/link\ntop/hard\ntop/fifo\n");
  EXPECT_EQ(contents("top/text"), "some text\n");
  EXPECT_TRUE(contents("top/data") == std::string(5000, 'd'));
  EXPECT_EQ(status("top/hard").st_ino, status("top/text").st_ino);
  EXPECT_TRUE(S_ISLNK(status("top/link").st_mode));
  EXPECT_TRUE(S_ISFIFO(status("top/fifo").st_mode));
  EXPECT_EQ(status("top").st_mode & 07777, 0750u);
  EXPECT_EQ(status("top").st_mtime, kOld);
  EXPECT_EQ(status("top/data").st_mtime, kOld);
}

TEST_F(VorExtractTest, AnOlderArchivedFileIsNotRestoredUnlessDashUrSaysSo) {
  put("notes", "disk copy\n", kNew);
  std::vector<TestFile> files = {{"notes", 0100644, "archived copy\n", "", 0, kOld}};
  RunResult kept = extract(files, {"-xvvvvv"});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("vor: [I245] \"notes\": skipped file, disk file mtime is same or newer\n"),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(contents("notes"), "disk copy\n");
  RunResult quiet = extract(files, {"-xvv"});
  EXPECT_NE(quiet.out.find("vor: [I066] \"notes\": not restored\n"), std::string::npos) << quiet.out;
  RunResult forced = extract(files, {"-x", "-u", "r"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(contents("notes"), "archived copy\n");
}

TEST_F(VorExtractTest, TypeConflictsAreErrors) {
  mkdir(in_out("was-dir").c_str(), 0755);
  put("was-file", "x\n", kOld);
  RunResult r = extract({{"was-dir", 0100644, "file\n", "", 0, kNew}, {"was-file", 040755, "", "", 0, kNew}},
                        {"-x"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [E221] \"was-dir\" : cannot overwrite directory with file\n"
            "vor: [E222] \"was-file\" : cannot overwrite file with directory\n");
  EXPECT_TRUE(S_ISDIR(status("was-dir").st_mode));
  EXPECT_EQ(contents("was-file"), "x\n");
}

TEST_F(VorExtractTest, ExtractingOneProgramAlsoRestoresItsDirectories) {
  RunResult r = extract({{"usr", 040755, "", "", 0, kOld},
                         {"usr/bin", 040711, "", "", 0, kOld},
                         {"usr/bin/ls", 0100755, "ls\n", "", 0, kOld},
                         {"usr/bin/cp", 0100755, "cp\n", "", 0, kOld},
                         {"usr/share", 040755, "", "", 0, kOld}},
                        {"-x", "usr/bin/ls"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(contents("usr/bin/ls"), "ls\n");
  EXPECT_EQ(status("usr/bin").st_mode & 07777, 0711u);
  EXPECT_EQ(status("usr").st_mtime, kOld);
  EXPECT_FALSE(exists("usr/bin/cp"));
  EXPECT_FALSE(exists("usr/share"));
}

TEST_F(VorExtractTest, ATooLongComponentIsShortenedToThirteenCharacters) {
  std::string component;
  for (int i = 0; component.size() < 256; ++i) component += static_cast<char>('a' + i % 26);
  component.resize(256);
  RunResult r = extract({{"dir/" + component, 0100644, "long\n", "", 0, kOld}}, {"-x"},
                        {{"MAXFILENAMELEN", "255"}});
  std::string shortened = "dir/" + component.substr(0, 10) + "A" + component.substr(254);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W204] filename \"dir/" + component + "\" too long, changed to \"" + shortened + "\"\n");
  EXPECT_EQ(contents(shortened), "long\n");
  EXPECT_EQ(shortened.size() - 4, 13u);
}

TEST_F(VorExtractTest, TheContentsOfAShortenedDirectoryFollowIt) {
  std::string component(300, 'x');
  component.replace(290, 10, "0123456789");
  RunResult r = extract({{component, 040755, "", "", 0, kOld}, {component + "/inside", 0100644, "in\n", "", 0, kOld}},
                        {"-x"});
  std::string shortened = component.substr(0, 9) + "AA" + "89";
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(contents(shortened + "/inside"), "in\n");
  EXPECT_EQ(status(shortened).st_mtime, kOld);
}

TEST_F(VorExtractTest, ATranslationTableMovesTheRestoredTree) {
  testsupport::write_file(dir_.file("table"), "top moved\n");
  RunResult r = extract({{"top", 040755, "", "", 0, kOld}, {"top/file", 0100644, "moved\n", "", 0, kOld}},
                        {"-x", "-T", dir_.file("table")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(contents("moved/file"), "moved\n");
  EXPECT_FALSE(exists("top"));
}

TEST_F(VorExtractTest, SharedLibrariesAreReplacedThroughATemporaryName) {
  put("libfoo.so.1", "old library\n", kOld);
  put("notes.txt", "old notes\n", kOld);
  ino_t library = status("libfoo.so.1").st_ino;
  ino_t notes = status("notes.txt").st_ino;
  std::string missing = dir_.file("no-smart-restore");
  RunResult r = extract({{"libfoo.so.1", 0100755, "new library\n", "", 0, kNew},
                         {"notes.txt", 0100644, "new notes\n", "", 0, kNew}},
                        {"-x"}, {{"VORSMARTREST", missing}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W233] warning - unable to read smart-restore pattern file: " + missing + "\n");
  EXPECT_EQ(contents("libfoo.so.1"), "new library\n");
  EXPECT_EQ(contents("notes.txt"), "new notes\n");
  EXPECT_NE(status("libfoo.so.1").st_ino, library);
  EXPECT_EQ(status("notes.txt").st_ino, notes);
  EXPECT_FALSE(exists("removelog"));
}

TEST_F(VorExtractTest, NothingIsWrittenThroughALinkTheArchiveMade) {
  std::string outside = dir_.file("outside");
  mkdir(outside.c_str(), 0755);
  testsupport::write_file(outside + "/passwd", "untouched\n");
  RunResult r = extract({{"a", 0120777, "", outside, 0, kOld},
                         {"a/passwd", 0100644, "root::0:0::/:/bin/sh\n", "", 0, kFuture},
                         {"later", 0100644, "later\n", "", 0, kNew}},
                        {"-x"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E056] \"a/passwd\": can't overwrite: errno = 40, Too many levels of symbolic links\n");
  EXPECT_EQ(testsupport::read_file(outside + "/passwd").value_or(""), "untouched\n");
  EXPECT_EQ(contents("later"), "later\n");
}

TEST_F(VorExtractTest, ADamagedDataBlockIsReportedForItsFile) {
  ASSERT_TRUE(vor::write_test_archive(archive(), {{"data", 0100644, std::string(4000, 'x'), "", 0, kOld}}));
  std::string bytes = testsupport::read_file(archive()).value();
  bytes[2 * 2048 + 300] = 'y';  // the first data block
  testsupport::write_file(archive(), bytes);
  RunRequest request = vor_request({"-x", "-f", archive()}, {{"VORSMARTREST", dir_.file("none")}});
  request.cwd = out_;
  RunResult r = testsupport::run_program(request);
  EXPECT_NE(r.err.find("vor: [W033] \"data\": warning - 1 block checksum errors\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(VorExtractTest, AnUnprivilegedUserGetsFilesWithoutForeignOwnersSetIdBitsOrNodes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vor as uid 65534";
  chown(out_.c_str(), 65534, 65534);
  chmod(dir_.path().c_str(), 0755);
  testsupport::write_file(log_path(), "");
  chmod(log_path().c_str(), 0666);
  RunResult r = extract({{"tool", 0106755, "#!/bin/sh\n", "", 0, kOld, 0, 0},
                         {"null", 020666, "", "", 0, kOld, 0, 0, makedev(1, 3)}},
                        {"-x"}, {}, 65534u);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err,
            "vor: [W171] warning - VOR must be owned by root and have suid bit set\n"
            "vor: [W021] \"tool\": warning - can't set user id: Not owner\n"
            "vor: [W022] \"tool\": warning - can't set group id: Permission denied\n"
            "vor: [W042] \"tool\": warning - error setting owner/group: errno = 1, Operation not permitted\n"
            "vor: [W250] unable to create node file \"null\" - permission denied.\n");
  EXPECT_EQ(status("tool").st_uid, 65534u);
  EXPECT_EQ(status("tool").st_mode & 07777, 0755u);
  EXPECT_FALSE(exists("null"));
}

}  // namespace

namespace {

// The fidelity of a backup: a tree written with "vor -c" and read back with
// "vor -x" elsewhere is the same tree.
class VorRoundTripTest : public testsupport::VorTest {
 protected:
  RunResult run_in(const std::string& cwd, std::vector<std::string> args, std::optional<unsigned> uid = {}) {
    RunRequest request = vor_request(std::move(args));
    request.cwd = cwd;
    request.run_as_uid = uid;
    request.run_as_gid = uid;
    return testsupport::run_program(request);
  }

  // The sample tree with the cases a restore most often gets wrong.
  void build_fidelity_tree(const std::string& root) {
    testsupport::build_sample_tree(root);
    using testsupport::put_file;
    using testsupport::pseudo_random_bytes;
    put_file(root + "/sizes/b1024", pseudo_random_bytes(1024, 11));
    put_file(root + "/sizes/b1792", pseudo_random_bytes(1792, 12));
    put_file(root + "/sizes/b1793", pseudo_random_bytes(1793, 13));
    put_file(root + "/names/new\nline", "newline in the name\n");
    put_file(root + "/names/" + std::string(127, 'a'), "127\n");
    put_file(root + "/names/" + std::string(128, 'b'), "128\n");
    put_file(root + "/names/" + std::string(255, 'c'), "255\n");
    // An archived path ("tree/deep/.../end") of exactly 1023 bytes.
    std::string deep = "/deep";
    while (4 + deep.size() + 61 + 4 <= 1023) deep += "/" + std::string(60, 'd');
    std::size_t fill = 1023 - 4 - 4 - deep.size() - 1;
    if (fill > 0) deep += "/" + std::string(fill, 'e');
    put_file(root + deep + "/end", "deep\n");
    symlink("../sizes", (root + "/names/dir-link").c_str());
    int fd = open((root + "/sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pwrite(fd, "start", 5, 0);
    pwrite(fd, "end", 3, 3 << 20);
    close(fd);
    if (geteuid() == 0) {
      chown((root + "/sizes/b1024").c_str(), 100, 200);
      chown((root + "/names").c_str(), 300, 400);
      put_file(root + "/setgid", "#!/bin/sh\n", 02755);
      chown((root + "/setgid").c_str(), 0, 50);
      chmod((root + "/setgid").c_str(), 02755);
    }
    struct timespec times[2] = {{536457600, 0}, {536457600, 0}};  // 1987
    utimensat(AT_FDCWD, (root + "/sizes/b1793").c_str(), times, 0);
    utimensat(AT_FDCWD, (root + "/sizes").c_str(), times, 0);
    utimensat(AT_FDCWD, (root + "/names").c_str(), times, 0);
  }

  // Builds the tree, archives it with "vor -c" and makes the empty folder
  // "restore"; the tree as it was archived.
  testsupport::TreeSnapshot archive_fidelity_tree() {
    build_fidelity_tree(dir_.file("tree"));
    testsupport::TreeSnapshot before = testsupport::snapshot_tree(dir_.file("tree"));
    RunResult create = run_in(dir_.path(), {"-c", "-f", "archive.vor", "tree"});
    EXPECT_EQ(create.exit_code, 0) << create.err;
    mkdir(dir_.file("restore").c_str(), 0755);
    return before;
  }
};

TEST_F(VorRoundTripTest, ATreeComesBackAsItWasArchived) {
  if (geteuid() != 0) GTEST_SKIP() << "owners and device nodes need root";
  testsupport::TreeSnapshot before = archive_fidelity_tree();
  std::string restore = dir_.file("restore");
  RunResult extract = run_in(restore, {"-x", "-f", dir_.file("archive.vor")});
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(extract.err, "");
  testsupport::TreeSnapshot after = testsupport::snapshot_tree(restore + "/tree");
  for (const std::string& difference : testsupport::compare_trees(before, after)) ADD_FAILURE() << difference;
}

TEST_F(VorRoundTripTest, AnUnprivilegedRestoreKeepsContentsButNotOwnersSetIdBitsOrSpecialFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run vor as uid 65534";
  testsupport::TreeSnapshot before = archive_fidelity_tree();
  std::string restore = dir_.file("restore");
  chown(restore.c_str(), 65534, 65534);
  chmod(dir_.path().c_str(), 0755);
  chmod(dir_.file("archive.vor").c_str(), 0644);
  testsupport::write_file(log_path(), "");
  chmod(log_path().c_str(), 0666);
  RunResult extract = run_in(restore, {"-x", "-f", dir_.file("archive.vor")}, 65534u);
  EXPECT_EQ(extract.exit_code, 1) << extract.err;
  for (const char* expected : {"[W021] \"tree/setid\": warning - can't set user id: Not owner",
                               "[W022] \"tree/setgid\": warning - can't set group id: Permission denied",
                               "[W042] \"tree/private\": warning - error setting owner/group",
                               "[W227] \"tree/dangling-link\": warning - error setting owner/group on symbolic link",
                               "[W250] unable to create node file \"tree/chardev\" - permission denied.",
                               "[W250] unable to create node file \"tree/blockdev\" - permission denied.",
                               "[W250] unable to create node file \"tree/fifo\" - permission denied."})
    EXPECT_NE(extract.err.find(expected), std::string::npos) << expected;
  testsupport::TreeSnapshot after = testsupport::snapshot_tree(restore + "/tree");
  for (auto& [path, entry] : before) {
    SCOPED_TRACE(path);
    if (entry.type == 'c' || entry.type == 'b' || entry.type == 'p') {
      EXPECT_EQ(after.count(path), 0u);
      continue;
    }
    ASSERT_EQ(after.count(path), 1u);
    const testsupport::TreeEntry& got = after[path];
    EXPECT_EQ(got.uid, 65534u);
    EXPECT_TRUE(got.contents == entry.contents);
    if (entry.type != 'l') {
      EXPECT_EQ(got.permissions, entry.permissions & ~mode_t{06000});
    }
  }
}

}  // namespace
