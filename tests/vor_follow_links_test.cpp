// End-to-end tests of -Q L: creation archives a symbolic link that leads to
// a regular file as that file (its data and status under the link's name),
// and listing, estimate, difference mode and extraction take the entry as
// the regular file it now is.  Links to anything else stay links.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_contents.h"
#include "file_tree.h"
#include "run_program.h"
#include "vor_test.h"
#include "vor/format/block_format.h"

namespace {

using testsupport::ArchivedFile;
using testsupport::DecodedArchive;
using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::decode_archive;
using testsupport::type_letter;

constexpr std::size_t kDataSize = 5000;  // takes data blocks
constexpr std::size_t kSmallSize = 100;  // fits in its header

// Fixture over the scratch directory dir_. Each test first builds its tree with build_tree() (or
// its own files) and then runs the program through run() or request().
class VorFollowLinksTest : public testsupport::ScratchVorTest {
 protected:
  // If the archive can't be read, an empty string is decoded instead, so the test goes on to its
  // checks rather than stopping here.
  DecodedArchive archive_of(const std::string& name) {
    return decode_archive(testsupport::read_file(dir_.file(name)).value_or(""));
  }

  // t/data and t/small are regular files; the links lead to them, to a file
  // outside the tree, to a directory and to nothing.
  void build_tree() {
    data_ = testsupport::pseudo_random_bytes(kDataSize, 11);
    small_ = std::string(kSmallSize, 's');
    testsupport::put_file(dir_.file("t/data"), data_, 0640);
    testsupport::put_file(dir_.file("t/small"), small_, 0604);
    testsupport::put_file(dir_.file("outside"), "outside the tree\n", 0644);
    testsupport::put_file(dir_.file("t/sub/inner"), "inner\n");
    make_link("data", "t/to_data");
    make_link("small", "t/to_small");
    // An absolute target outside t/, so following it pulls in a file the walk of t would not
    // reach.
    make_link(dir_.file("outside"), "t/to_outside");
    make_link("sub", "t/to_sub");
    make_link("missing", "t/dangling");
  }
  // The link's own times are old, so that a check through the link instead
  // of its file would see a change.
  void make_link(const std::string& target, const std::string& name) {
    // A failed ASSERT in this void helper only returns from make_link. The calling test keeps
    // running and is marked failed.
    ASSERT_EQ(symlink(target.c_str(), dir_.file(name).c_str()), 0) << name;
    // lutimes sets the times of the link itself and leaves the target untouched.
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(lutimes(dir_.file(name).c_str(), old), 0) << name;
  }

  std::string data_;
  std::string small_;
};

// One link made by build_tree(). followed_to is nullptr for links that must stay links under -Q L.
struct LinkCase {
  const char* path;
  const char* target;          // the link's target as written
  const char* followed_to;     // the file -Q L archives in its place, or nullptr
};

// t/to_outside has no target string because its target is the absolute scratch path. The target is
// only checked for entries that stay links.
const LinkCase kLinks[] = {
    {"t/to_data", "data", "t/data"},
    {"t/to_small", "small", "t/small"},
    {"t/to_outside", nullptr, "outside"},
    {"t/to_sub", "sub", nullptr},
    {"t/dangling", "missing", nullptr},
};

// Archives t twice, without and with -Q L, and compares each link's entry across the two archives.
TEST_F(VorFollowLinksTest, LinksToRegularFilesAreArchivedAsTheFilesTheyLeadTo) {
  build_tree();
  RunResult plain = run({"-c", "-f", "plain.vor", "t"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  RunResult followed = run({"-c", "-Q", "L", "-f", "followed.vor", "t"});
  ASSERT_EQ(followed.exit_code, 0) << followed.err;
  EXPECT_EQ(followed.err, "");
  DecodedArchive without = archive_of("plain.vor");
  DecodedArchive with = archive_of("followed.vor");
  EXPECT_TRUE(with.problems.empty()) << with.problems.front();
  // Following swaps an entry's contents but neither adds nor drops entries.
  EXPECT_EQ(with.files.size(), without.files.size());
  for (const LinkCase& c : kLinks) {
    SCOPED_TRACE(c.path);
    const ArchivedFile* as_link = without.find(c.path);
    const ArchivedFile* entry = with.find(c.path);
    ASSERT_NE(as_link, nullptr);
    ASSERT_NE(entry, nullptr);
    // Baseline: without -Q L every case, followed or not, is archived as a link.
    EXPECT_EQ(type_letter(as_link->mode), 'l');
    if (c.followed_to == nullptr) {
      EXPECT_EQ(type_letter(entry->mode), 'l');
      EXPECT_EQ(entry->link_name, c.target);
      EXPECT_TRUE(entry->data.empty());
      continue;
    }
    struct stat target{};
    ASSERT_EQ(stat(dir_.file(c.followed_to).c_str(), &target), 0);
    EXPECT_EQ(type_letter(entry->mode), 'f');
    // The stored mode keeps the file type bits, so it is compared with the low 16 bits of st_mode,
    // type included.
    EXPECT_EQ(entry->mode, target.st_mode & 0xffff);
    // The link's own mtime was set old, so a match here shows the target's time was taken.
    EXPECT_EQ(entry->mtime, target.st_mtime);
    EXPECT_EQ(entry->link_name, "");
    EXPECT_TRUE(entry->data == testsupport::read_file(dir_.file(c.followed_to)).value()) << entry->data.size();
    // Data is held in the header exactly when it fits the extension area. Here t/small (100 bytes)
    // is in the header and t/data (5000) is not.
    EXPECT_EQ((entry->flags & vor::kFlagDataInHeader) != 0, entry->data.size() <= vor::kExtensionAreaSize) << entry->flags;
  }
  // The files themselves are archived as before, not as links to the copies.
  const ArchivedFile* data = with.find("t/data");
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->data == data_);
  EXPECT_EQ(data->link_name, "");
}

TEST_F(VorFollowLinksTest, EstimateCountsTheDataOfFollowedLinks) {
  build_tree();
  RunResult create = run({"-c", "-Q", "L", "-f", "followed.vor", "t"});
  ASSERT_EQ(create.exit_code, 0) << create.err;
  // The estimate under -Q L must equal the real archive's size in blocks.
  long end = archive_of("followed.vor").end_address;
  RunResult estimate = run({"-e", "-Q", "L", "-f", "/dev/null", "t"});
  ASSERT_EQ(estimate.exit_code, 0) << estimate.err;
  // The archive header, the files (the end block not counted by the address).
  std::string blocks = " " + std::to_string(end + 1) + " archive blocks,";
  EXPECT_NE(estimate.out.find(blocks), std::string::npos) << estimate.out << " wanted" << blocks;
  RunResult without = run({"-e", "-f", "/dev/null", "t"});
  // Without -Q L the links carry no data, so the estimate must come out as a different number.
  EXPECT_EQ(without.out.find(blocks), std::string::npos) << "the copied data counts: " << without.out;
}

TEST_F(VorFollowLinksTest, ListingAndExtractionTakeFollowedLinksAsRegularFiles) {
  build_tree();
  RunResult create = run({"-c", "-Q", "L", "-f", "followed.vor", "t"});
  ASSERT_EQ(create.exit_code, 0) << create.err;

  // In the verbose listing a line begins with the mode string, whose first character is '-' for a
  // regular file.
  RunResult listing = run({"-t", "-v", "-v", "-f", "followed.vor"});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  for (const std::string& line : testsupport::split_lines(listing.out)) {
    if (line.find(" t/to_data") != std::string::npos || line.find(" t/to_small") != std::string::npos) {
      EXPECT_EQ(line[0], '-') << line;
      EXPECT_EQ(line.find("symbolic link"), std::string::npos) << line;
    }
    if (line.find(" t/to_sub") != std::string::npos) {
      EXPECT_NE(line.find("symbolic link to sub"), std::string::npos) << line;
    }
  }

  ASSERT_EQ(mkdir(dir_.file("restore").c_str(), 0755), 0);
  // Extracts into the empty restore directory, so the relative entry names land under it.
  RunRequest extract = request({"-x", "-f", dir_.file("followed.vor")});
  extract.cwd = dir_.file("restore");
  RunResult restored = testsupport::run_program(extract);
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  for (const LinkCase& c : kLinks) {
    SCOPED_TRACE(c.path);
    std::string path = dir_.file("restore/" + std::string(c.path));
    struct stat got{};
    // lstat, not stat, so an entry restored as a link is seen as a link rather than as its target.
    ASSERT_EQ(lstat(path.c_str(), &got), 0);
    if (c.followed_to == nullptr) {
      EXPECT_TRUE(S_ISLNK(got.st_mode));
      continue;
    }
    struct stat target{};
    ASSERT_EQ(stat(dir_.file(c.followed_to).c_str(), &target), 0);
    EXPECT_TRUE(S_ISREG(got.st_mode));
    // Only permission and special bits are compared; the type is checked by S_ISREG.
    EXPECT_EQ(got.st_mode & 07777, target.st_mode & 07777);
    EXPECT_EQ(got.st_mtime, target.st_mtime);
    EXPECT_TRUE(testsupport::read_file(path) == testsupport::read_file(dir_.file(c.followed_to)));
  }
}

// The line of `text` that starts with `start`, or "".
std::string line_of(const std::string& text, const std::string& start) {
  // rfind with position 0 can only match at the start, which makes it a prefix test.
  for (const std::string& line : testsupport::split_lines(text))
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

TEST_F(VorFollowLinksTest, DifferenceModeComparesAFollowedLinkByWhatItLeadsTo) {
  build_tree();
  // -c -d compares right after creating. Empty output means the links' old times went unnoticed
  // because the targets were compared.
  RunResult same = run({"-c", "-d", "-Q", "L", "-f", "followed.vor", "t"});
  EXPECT_EQ(same.exit_code, 0) << same.err << same.out;
  EXPECT_EQ(same.out, "");

  // Same size and mode, new bytes: only the contents of t/small differ from the archive.
  testsupport::put_file(dir_.file("t/small"), std::string(kSmallSize, 'S'), 0604);
  RunResult changed = run({"-d", "-Q", "L", "-f", "followed.vor"});
  // Exit status 1 reports differences found.
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_NE(line_of(changed.out, "\"t/to_small\":").find(" contents"), std::string::npos) << changed.out;
  EXPECT_EQ(line_of(changed.out, "\"t/to_data\":"), "") << changed.out;

  // Without -Q L the disk t/to_data is a link while the archive holds a regular file, so a
  // difference is reported.
  RunResult without = run({"-d", "-f", "followed.vor", "t/to_data"});
  EXPECT_EQ(without.exit_code, 1) << "without -Q L the disk link is not the archived file";
  EXPECT_NE(without.out.find("\"t/to_data\":"), std::string::npos) << without.out;
}

TEST_F(VorFollowLinksTest, ALinkToTheArchiveBeingWrittenStaysALink) {
  build_tree();
  // Relative to t/, this link leads to the archive file that the run itself writes.
  make_link("../followed.vor", "t/to_archive");
  RunResult create = run({"-c", "-Q", "L", "-f", "followed.vor", "t"});
  ASSERT_EQ(create.exit_code, 0) << create.err;
  EXPECT_EQ(create.err, "");
  DecodedArchive archive = archive_of("followed.vor");
  ASSERT_NE(archive.find("t/to_archive"), nullptr);
  EXPECT_EQ(type_letter(archive.find("t/to_archive")->mode), 'l');
  EXPECT_EQ(archive.find("t/to_archive")->link_name, "../followed.vor");
}

TEST_F(VorFollowLinksTest, AFollowedLinkIsCompressedLikeItsFile) {
  std::string text;
  while (text.size() < 30000) text += "line " + std::to_string(text.size()) + " of a compressible text\n";
  testsupport::put_file(dir_.file("z/text"), text);
  make_link("text", "z/to_text");
  RunResult create = run({"-c", "-Z", "-Q", "L", "-f", "compressed.vor", "z"});
  ASSERT_EQ(create.exit_code, 0) << create.err;
  EXPECT_EQ(create.err, "") << "no change is seen through the link";
  DecodedArchive archive = archive_of("compressed.vor");
  ASSERT_NE(archive.find("z/to_text"), nullptr);
  // Compression applies to the followed link's data as it would to t/text itself.
  EXPECT_NE(archive.find("z/to_text")->flags & vor::kFlagCompressed, 0u);

  ASSERT_EQ(mkdir(dir_.file("restore").c_str(), 0755), 0);
  RunRequest extract = request({"-x", "-f", dir_.file("compressed.vor")});
  extract.cwd = dir_.file("restore");
  RunResult restored = testsupport::run_program(extract);
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  struct stat got{};
  ASSERT_EQ(lstat(dir_.file("restore/z/to_text").c_str(), &got), 0);
  // The compressed data of the followed link comes back as a regular file with the original text.
  EXPECT_TRUE(S_ISREG(got.st_mode));
  EXPECT_TRUE(testsupport::read_file(dir_.file("restore/z/to_text")) == text);
}

TEST_F(VorFollowLinksTest, ALinkToAFileTheUserCannotReadIsNotArchived) {
  // Only root can run the program as another user here.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  build_tree();
  testsupport::put_file(dir_.file("secret"), "root only\n", 0600);
  make_link(dir_.file("secret"), "t/to_secret");
  ASSERT_EQ(mkdir(dir_.file("out").c_str(), 0777), 0);
  // chmod after mkdir because the process umask may have narrowed the 0777 given to mkdir.
  chmod(dir_.file("out").c_str(), 0777);
  // The scratch directory must be searchable by the other user to reach t and out.
  chmod(dir_.path().c_str(), 0755);
  RunRequest r = request({"-c", "-Q", "L", "-f", dir_.file("out/a.vor"), "t"});
  // The run drops to another user and group, who can't read the 0600 secret.
  r.run_as_uid = 65534;
  r.run_as_gid = 65534;
  RunResult result = testsupport::run_program(r);
  // Exit status 2 marks the error, yet the archive is still written with the other entries.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("[E016] \"t/to_secret\": can't open"), std::string::npos) << result.err;
  DecodedArchive archive = archive_of("out/a.vor");
  // The skipped entry leaves no broken record behind.
  EXPECT_TRUE(archive.problems.empty());
  EXPECT_EQ(archive.find("t/to_secret"), nullptr);
  ASSERT_NE(archive.find("t/to_small"), nullptr) << "a readable target is archived";
  EXPECT_EQ(type_letter(archive.find("t/to_small")->mode), 'f');
}

}  // namespace
