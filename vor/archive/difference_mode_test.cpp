/*
 * Tests the difference pass, which compares archive members with the files on disk. First it
 * checks compare_attributes level by level and report_differences at each verbosity. Then it runs
 * whole passes: each member is built from a real file in a temporary directory, ArchiveBuilder
 * lays the members out in memory, and compare_archive reads them from a MemorySource while a
 * DiagnosticCapture collects the output. Disk failures are injected by swapping entries of the
 * global system_calls table, and TearDown puts the table back. Damaged archives must still end in
 * a normal pass.
 */
#include "vor/archive/difference_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "vor/format/file_header.h"
#include "vor/select/file_selection.h"
#include "file_tree.h"
#include "vor/select/path_translation.h"
#include "run_program.h"
#include "vor/format/test_archive.h"
#include "vor/compress/lzw_operations.h"
#include "vor/base/file_status.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

using testsupport::pseudo_random_bytes;
using testsupport::put_file;

// --- The attribute rules, level by level -------------------------------------

struct AttributeCase {
  // Label printed with any failed expectation, so the failing case can be named.
  const char* what;
  mode_t type;
  // Only the disk-side copies are changed; the archived record stays as status_of_type built it.
  std::function<void(FileStatus&, std::string&)> change;  // of the disk side
  // The single kDiff bit the change should produce once the level is high enough.
  unsigned bit;
  int first_level;  // the lowest level that reports it; 5 for never
};

// Fixed values for every field, so a case changes exactly one of them. rdev is set only for
// character and block devices, and size only for regular files (5000). A change to a regular
// file's rdev, or to a directory's size, therefore starts from zero.
FileStatus status_of_type(mode_t type) {
  FileStatus s;
  s.mode = type | 0644;
  s.inode = 1234;
  s.device = 0x803;
  s.rdev = type == S_IFCHR || type == S_IFBLK ? makedev(8, 1) : 0;
  s.nlink = 1;
  s.uid = 10;
  s.gid = 20;
  s.size = type == S_IFREG ? 5000 : 0;
  s.atime = 1000000;
  s.mtime = 2000000;
  return s;
}

// Each case first checks that identical sides give no bits at level 4. It then applies its change
// and expects the bit at exactly the levels at or above first_level. For "directory links"
// (first_level 3), levels 1 and 2 expect 0 and levels 3 and 4 expect kDiffLinkCount; a first_level
// of 5 expects 0 at every level.
TEST(DifferenceAttributes, EachAttributeIsComparedFromItsLevelOn) {
  const AttributeCase cases[] = {
      {"file mode", S_IFREG, [](FileStatus& s, std::string&) { s.mode ^= 0022; }, kDiffMode, 2},
      {"directory mode", S_IFDIR, [](FileStatus& s, std::string&) { s.mode ^= 0002; }, kDiffMode, 2},
      {"inode", S_IFREG, [](FileStatus& s, std::string&) { ++s.inode; }, kDiffInode, 4},
      {"file system", S_IFREG, [](FileStatus& s, std::string&) { ++s.device; }, kDiffHostDevice, 4},
      {"device numbers", S_IFCHR, [](FileStatus& s, std::string&) { s.rdev = makedev(8, 2); },
       kDiffDeviceNumber, 3},
      {"block device numbers", S_IFBLK, [](FileStatus& s, std::string&) { s.rdev = makedev(9, 1); },
       kDiffDeviceNumber, 3},
      {"rdev of a file", S_IFREG, [](FileStatus& s, std::string&) { s.rdev = makedev(1, 1); },
       kDiffDeviceNumber, 5},
      {"file links", S_IFREG, [](FileStatus& s, std::string&) { s.nlink = 2; }, kDiffLinkCount, 2},
      {"fifo links", S_IFIFO, [](FileStatus& s, std::string&) { s.nlink = 2; }, kDiffLinkCount, 2},
      {"directory links", S_IFDIR, [](FileStatus& s, std::string&) { s.nlink = 3; }, kDiffLinkCount, 3},
      {"symbolic link links", S_IFLNK, [](FileStatus& s, std::string&) { s.nlink = 2; },
       kDiffLinkCount, 5},
      {"owner", S_IFREG, [](FileStatus& s, std::string&) { s.uid = 11; }, kDiffUid, 2},
      {"group", S_IFDIR, [](FileStatus& s, std::string&) { s.gid = 21; }, kDiffGid, 2},
      {"symbolic link owner", S_IFLNK, [](FileStatus& s, std::string&) { s.uid = 0; }, kDiffUid, 2},
      {"file size", S_IFREG, [](FileStatus& s, std::string&) { s.size = 5001; }, kDiffSize, 1},
      {"fifo size", S_IFIFO, [](FileStatus& s, std::string&) { s.size = 1; }, kDiffSize, 4},
      {"device size", S_IFCHR, [](FileStatus& s, std::string&) { s.size = 1; }, kDiffSize, 4},
      {"directory size", S_IFDIR, [](FileStatus& s, std::string&) { s.size = 4096; }, kDiffSize, 5},
      {"symbolic link size", S_IFLNK, [](FileStatus& s, std::string&) { s.size = 9; }, kDiffSize, 5},
      {"file mtime", S_IFREG, [](FileStatus& s, std::string&) { ++s.mtime; }, kDiffModificationTime, 2},
      {"directory mtime", S_IFDIR, [](FileStatus& s, std::string&) { ++s.mtime; },
       kDiffModificationTime, 4},
      {"symbolic link mtime", S_IFLNK, [](FileStatus& s, std::string&) { ++s.mtime; },
       kDiffModificationTime, 4},
      {"access time", S_IFREG, [](FileStatus& s, std::string&) { ++s.atime; }, kDiffAccessTime, 5},
      {"link target", S_IFLNK, [](FileStatus&, std::string& link) { link = "elsewhere"; }, kDiffSymlink, 2},
  };
  for (const AttributeCase& c : cases) {
    FileRecord archived;
    archived.status = status_of_type(c.type);
    // A target is set only for symbolic links, so the "link target" case has a name to differ
    // from.
    if (c.type == S_IFLNK) archived.link_name = "target";
    FileStatus disk = archived.status;
    std::string disk_link = archived.link_name;
    // Level 4 is the highest level tested, so equal sides must already be silent there.
    EXPECT_EQ(compare_attributes(archived, disk, disk_link, 4), 0u) << c.what << ": unchanged";
    c.change(disk, disk_link);
    for (int level = 1; level <= 4; ++level) {
      unsigned found = compare_attributes(archived, disk, disk_link, level);
      EXPECT_EQ(found, level >= c.first_level ? c.bit : 0u) << c.what << " at level " << level;
    }
  }
}

// Only the bits the header stores are compared: inode 1234 against 1234 + 2^32 agree in their low
// 32 bits, so no difference is found.
TEST(DifferenceAttributes, NumbersAreComparedAsTheHeaderHoldsThem) {
  FileRecord archived;
  archived.status = status_of_type(S_IFREG);
  FileStatus disk = archived.status;
  disk.inode = archived.status.inode + (1ULL << 32);  // the header keeps 32 bits
  EXPECT_EQ(compare_attributes(archived, disk, "", 4), 0u);
}

// --- The report ----------------------------------------------------------------

TEST(DifferenceReport, TerseAndVerboseLines) {
  struct Case {
    int verbosity;
    unsigned set;
    std::vector<std::string> lines;
  };
  // At verbosity 0 all names go on one line, in a fixed order whatever order the bits were
  // combined in; the second case gives "mode size contents". At verbosity 1 and above each
  // attribute gets its own line. An empty set prints nothing, and 0xfff names all twelve
  // attributes.
  const Case cases[] = {
      {0, kDiffSize | kDiffContents, {"\"a b\": size contents"}},
      {0, kDiffContents | kDiffSize | kDiffMode, {"\"a b\": mode size contents"}},
      {0, 0, {}},
      {1, kDiffSize | kDiffContents, {"\"a b\": file size different", "\"a b\": file contents different"}},
      {3,
       kDiffSymlink | kDiffHostDevice | kDiffDeviceNumber,
       {"\"a b\": host device (filesystem) different", "\"a b\": major/minor device number different",
        "\"a b\": contents of symbolic link different"}},
      {0, 0xfff, {"\"a b\": mode inode host-device major/minor-device nlinks uid gid size atime mtime "
                  "contents symlink"}},
  };
  for (const Case& c : cases) {
    // Resets the run state per case, so neither the verbosity nor earlier output carries into the
    // next case.
    reset_run_for_test();
    run_config.options.verbosity = c.verbosity;
    DiagnosticCapture capture;
    report_differences("a b", c.set);
    EXPECT_EQ(capture.listing(), c.lines) << "verbosity " << c.verbosity << " set " << c.set;
  }
}

// --- The pass over archives of real files ------------------------------------

// One archive member: its header record and its stored data.
struct Member {
  FileRecord record;
  std::string data;
};

// SetUp selects level 1 and the 'd' run mode. Because TearDown runs only once per test, tests that
// loop call SetUp again for each round; TearDown restores the globals that tests change (system
// calls, selected names, translations).
class DifferencePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_for_test();
    run_config.options.diff_level = 1;
    run_state().current_mode = 'd';
  }
  void TearDown() override {
    system_calls = real_system_calls();
    reset_selected_names();
    run_translations().clear();
  }

  // Every test file lives inside the temporary directory dir_.
  std::string path(const std::string& name) const { return dir_.file(name); }

  // The member creation would make of the disk file `name` as it is now.
  Member member_of(const std::string& name) {
    Member m;
    m.record.path = path(name);
    // Records the status the way the archive would hold it, including a symbolic link's target. A
    // failure is reported as a test failure under the file's name.
    EXPECT_TRUE(read_link_status(m.record.path, &m.record.status, &m.record.link_name, false)) << name;
    // Only regular files carry data; an unreadable file gives empty data.
    if (S_ISREG(m.record.status.mode)) m.data = testsupport::read_file(m.record.path).value_or("");
    return m;
  }

  // The same, its data compressed.
  Member compressed_member_of(const std::string& name) {
    // Expects a regular file that is readable, since lzw_measure reads the open descriptor up to
    // file_size.
    Member m = member_of(name);
    LzwFile file;
    file.name = m.record.path;
    file.fd = open(m.record.path.c_str(), O_RDONLY);
    file.file_size = static_cast<long>(m.record.status.size);
    EXPECT_TRUE(lzw_measure(file));
    close(file.fd);
    EXPECT_NE(file.compressed_data, nullptr);
    // The member's data becomes the compressed bytes, and the header fields are set to match.
    // Tests that damage the data must then update compressed_size themselves.
    m.data.assign(reinterpret_cast<const char*>(file.compressed_data), static_cast<std::size_t>(file.compressed_size));
    m.record.flags |= kFlagCompressed | kFlagCompressionRequested;
    m.record.compressed_size = static_cast<unsigned long>(file.compressed_size);
    m.record.compression_bits = run_config.options.compress_bits;
    return m;
  }

  struct PassResult {
    std::vector<std::string> listing;
    std::vector<std::string> diagnostics;
    int differences = 0;
  };

  // Runs the difference pass over an archive of `members`.
  PassResult compare(const std::vector<Member>& members) {
    // Each member becomes one record followed by its data, between the archive header and the end
    // marker.
    ArchiveBuilder builder;
    builder.add_archive_header();
    for (const Member& m : members) builder.add_record(m.record, m.data);
    builder.add_end();
    MemorySource source(builder.bytes(), {1000});
    PassResult result;
    {
      DiagnosticCapture capture;
      compare_archive(source);
      result.listing = capture.listing();
      result.diagnostics = capture.lines();
    }
    // difference_count is a run total; SetUp's reset_run_for_test keeps it per pass.
    result.differences = run_stats.difference_count;
    return result;
  }

  // Replaces only the first "%p" in each line with the path of "f"; every expected line uses at
  // most one.
  std::vector<std::string> lines_for(std::vector<std::string> templates) {
    for (std::string& line : templates) {
      std::size_t at = line.find("%p");
      if (at != std::string::npos) line.replace(at, 2, path("f"));
    }
    return templates;
  }

  testsupport::TempDir dir_;
};

struct PassCase {
  const char* what;
  int level;
  int verbosity;
  std::function<void(const std::string& disk_path, Member& archived)> change;
  std::vector<std::string> lines;  // "%p" stands for the file's path
};

// "f" is archived as it is, then each case changes the disk file or the
// archived member and compares.
class DifferenceCases : public DifferencePassTest {
 public:
  // Each case starts over: SetUp, the chosen level and verbosity, and the file rewritten from
  // `contents`. The file is then archived as it is and the case's change is applied to the disk
  // file or to the member. One file gives at most one difference, so "size contents" still counts
  // as 1.
  void run_cases(const std::string& contents, const std::vector<PassCase>& cases, bool compressed) {
    for (const PassCase& c : cases) {
      SetUp();
      run_config.options.diff_level = c.level;
      run_config.options.verbosity = c.verbosity;
      put_file(path("f"), contents);
      Member m = compressed ? compressed_member_of("f") : member_of("f");
      c.change(path("f"), m);
      PassResult result = compare({m});
      EXPECT_EQ(result.listing, lines_for(c.lines)) << c.what;
      EXPECT_EQ(result.differences, c.lines.empty() ? 0 : 1) << c.what;
      EXPECT_TRUE(result.diagnostics.empty()) << c.what << ": " << result.diagnostics.front();
      // Removes the file, so each case writes it anew.
      unlink(path("f").c_str());
    }
  }
};

// XOR with 0x5a always changes the byte and keeps the size, so only the contents differ.
void replace_byte(const std::string& disk_path, std::size_t offset) {
  std::string data = testsupport::read_file(disk_path).value();
  data[offset] = static_cast<char>(data[offset] ^ 0x5a);
  put_file(disk_path, data);
}
// Adds one byte, so size and contents both differ.
void append_byte(const std::string& disk_path) {
  put_file(disk_path, testsupport::read_file(disk_path).value() + "x");
}
void keep(const std::string&, Member&) {}

// "first byte of the last piece" uses offset size - size % 1792: for 5000 that is 5000 - 1416 =
// 3584, and for 700 it is 700 - 700 = 0. The attribute cases pair the level that stays silent with
// the level that reports, as in the attribute table.
std::vector<PassCase> file_cases(std::size_t size) {
  return {
      {"unchanged", 4, 0, keep, {}},
      {"same size, other bytes", 1, 0, [](const std::string& p, Member&) { replace_byte(p, 1); },
       {"\"%p\": contents"}},
      {"last byte only", 1, 0, [size](const std::string& p, Member&) { replace_byte(p, size - 1); },
       {"\"%p\": contents"}},
      {"first byte of the last piece", 1, 0,
       [size](const std::string& p, Member&) { replace_byte(p, size - size % 1792); }, {"\"%p\": contents"}},
      {"longer on disk", 1, 0, [](const std::string& p, Member&) { append_byte(p); }, {"\"%p\": size contents"}},
      {"longer on disk, verbose", 1, 1, [](const std::string& p, Member&) { append_byte(p); },
       {"%p", "\"%p\": file size different", "\"%p\": file contents different"}},
      {"owner at -d", 1, 0, [](const std::string&, Member& m) { ++m.record.status.uid; }, {}},
      {"owner at -dd", 2, 0, [](const std::string&, Member& m) { ++m.record.status.uid; }, {"\"%p\": uid"}},
      {"mode at -dd", 2, 0, [](const std::string& p, Member&) { chmod(p.c_str(), 0600); }, {"\"%p\": mode"}},
      {"mtime at -d", 1, 0, [](const std::string&, Member& m) { m.record.status.mtime -= 60; }, {}},
      {"mtime at -dd", 2, 0, [](const std::string&, Member& m) { m.record.status.mtime -= 60; },
       {"\"%p\": mtime"}},
      {"inode at -ddd", 3, 0, [](const std::string&, Member& m) { ++m.record.status.inode; }, {}},
      {"inode at -dddd", 4, 0, [](const std::string&, Member& m) { ++m.record.status.inode; },
       {"\"%p\": inode"}},
  };
}

TEST_F(DifferenceCases, FileInDataBlocks) {
  const std::size_t size = 5000;
  // A 5000-byte file from seed 7.
  run_cases(pseudo_random_bytes(size, 7), file_cases(size), false);
}

TEST_F(DifferenceCases, FileHeldInItsHeader) {
  const std::size_t size = 700;
  // A 700-byte file from seed 8; its last-piece case changes byte 0.
  run_cases(pseudo_random_bytes(size, 8), file_cases(size), false);
}

// Repeated numbered lines, at least 9000 bytes, archived compressed. The same cases must then be
// found through decompression.
TEST_F(DifferenceCases, CompressedFile) {
  std::string text;
  while (text.size() < 9000) text += "a line of text that compresses well, number " + std::to_string(text.size()) + "\n";
  run_cases(text, file_cases(text.size()), true);
}

// Exactly 1792 bytes: byte 1791 is the last one, and appending gives 1793.
TEST_F(DifferenceCases, ExactlyOneBlock) {
  run_cases(pseudo_random_bytes(1792, 9), {
      {"last byte", 1, 0, [](const std::string& p, Member&) { replace_byte(p, 1791); }, {"\"%p\": contents"}},
      {"one more", 1, 0, [](const std::string& p, Member&) { append_byte(p); }, {"\"%p\": size contents"}},
  }, false);
}

// The archived directory mtime is set an hour back; only level 4 may report it, as "directory
// mtime" requires in the attribute table.
TEST_F(DifferencePassTest, DirectoryMtimeIsReportedOnlyAtLevelFour) {
  mkdir(path("d").c_str(), 0755);
  Member dir = member_of("d");
  dir.record.status.mtime -= 3600;
  for (int level = 1; level <= 4; ++level) {
    SetUp();
    run_config.options.diff_level = level;
    PassResult result = compare({dir});
    std::vector<std::string> expected;
    if (level == 4) expected = {"\"" + path("d") + "\": mtime"};
    EXPECT_EQ(result.listing, expected) << "level " << level;
  }
}

// "h" is archived as a hard link to "f", with no data. Its disk bytes differ from f's at the same
// size, yet no level reports contents or a difference.
TEST_F(DifferencePassTest, HardLinkEntryIsComparedByAttributesOnly) {
  put_file(path("f"), "original contents");
  Member file = member_of("f");
  put_file(path("h"), "other bytes here!");  // same size, other bytes
  Member link = member_of("h");
  link.record.link_name = path("f");
  link.data.clear();
  for (int level = 1; level <= 4; ++level) {
    SetUp();
    run_config.options.diff_level = level;
    PassResult result = compare({file, link});
    EXPECT_TRUE(result.listing.empty()) << "level " << level << ": " << result.listing.front();
    EXPECT_EQ(result.differences, 0);
  }
  // An attribute of the link entry is still compared.
  link.record.status.gid += 1;
  SetUp();
  run_config.options.diff_level = 2;
  EXPECT_EQ(compare({file, link}).listing, std::vector<std::string>{"\"" + path("h") + "\": gid"});
}

// The link is archived pointing at "somewhere" and then remade to point at "elsewhere". The
// archived mtime is zeroed, so only the target can differ at levels 1 and 2.
TEST_F(DifferencePassTest, SymbolicLinkTargetFromLevelTwo) {
  ASSERT_EQ(symlink("somewhere", path("l").c_str()), 0);
  Member link = member_of("l");
  unlink(path("l").c_str());
  ASSERT_EQ(symlink("elsewhere", path("l").c_str()), 0);
  link.record.status.mtime = 0;  // not compared below level 4
  for (int level = 1; level <= 2; ++level) {
    SetUp();
    run_config.options.diff_level = level;
    std::vector<std::string> expected;
    if (level == 2) expected = {"\"" + path("l") + "\": symlink"};
    EXPECT_EQ(compare({link}).listing, expected);
  }
}

// A link whose target is missing still exists itself, so even level 4 finds nothing and warns of
// nothing.
TEST_F(DifferencePassTest, DanglingSymbolicLinkExists) {
  ASSERT_EQ(symlink("missing-target", path("l").c_str()), 0);
  Member link = member_of("l");
  run_config.options.diff_level = 4;
  PassResult result = compare({link});
  EXPECT_TRUE(result.listing.empty());
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_EQ(result.differences, 0);
}

// "a" grows by one byte, "c" keeps its size with one byte changed, and "b" is untouched. Lines
// come in archive order, and any difference makes the exit code 1.
TEST_F(DifferencePassTest, OneTerseLinePerFile) {
  put_file(path("a"), "aaaa");
  put_file(path("b"), "bbbb");
  put_file(path("c"), "cccc");
  std::vector<Member> members = {member_of("a"), member_of("b"), member_of("c")};
  put_file(path("a"), "aaaaa");
  put_file(path("c"), "cccC");
  PassResult result = compare(members);
  EXPECT_EQ(result.listing, (std::vector<std::string>{"\"" + path("a") + "\": size contents",
                                                        "\"" + path("c") + "\": contents"}));
  EXPECT_EQ(result.differences, 2);
  EXPECT_EQ(compute_exit_code(), 1);
}

// A missing disk file gives warning W012 and counts as a difference, but it is not an error.
TEST_F(DifferencePassTest, MissingFileIsAWarningAndCounts) {
  put_file(path("gone"), "data");
  Member m = member_of("gone");
  unlink(path("gone").c_str());
  PassResult result = compare({m});
  EXPECT_TRUE(result.listing.empty());
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_NE(result.diagnostics[0].find("[W012] \"" + path("gone") + "\": no file"), std::string::npos)
      << result.diagnostics[0];
  EXPECT_EQ(result.differences, 1);
  EXPECT_EQ(run_stats.error_count, 0);
}

// A catalog member is passed over even though its disk file was removed: no "no file" warning and
// no difference.
TEST_F(DifferencePassTest, ArchiveCatalogIsNotCompared) {
  put_file(path("catalog"), "list");
  Member m = member_of("catalog");
  m.record.flags |= kFlagCatalog;
  unlink(path("catalog").c_str());
  PassResult result = compare({m});
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_EQ(result.differences, 0);
}

// The record names /archived/f, and the translation maps it onto the temporary directory, where
// "f" exists unchanged.
TEST_F(DifferencePassTest, TranslatedPathIsComparedOnDisk) {
  put_file(path("f"), "translated");
  Member m = member_of("f");
  m.record.path = "/archived/f";
  ASSERT_TRUE(add_run_translation("/archived", dir_.path()));
  run_config.options.verbosity = 0;
  PassResult result = compare({m});
  // Only the translation's own report, no difference.
  EXPECT_EQ(result.listing, std::vector<std::string>{"vor: [I215] translating \"/archived\" to \"" + dir_.path() + "\""});
  EXPECT_EQ(result.differences, 0);
  for (const std::string& line : result.diagnostics) EXPECT_EQ(line.find("no file"), std::string::npos) << line;
}

// Failures on the disk side, injected through the system-call table.
struct FailureCase {
  // Label printed with any failed expectation.
  const char* what;
  // Replaces one entry of system_calls before the pass.
  std::function<void()> inject;
  const char* message;  // tag and text expected in the diagnostics
  // Whether the failure must also raise run_stats.error_count.
  bool error;
};

int failing_open(const char*, int, mode_t) {
  errno = EACCES;
  return -1;
}
ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}
// Closes the real descriptor before reporting EIO, so the pass still frees it.
int failing_close(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}
// Refuses only the read check; other access checks go to the real call.
int refusing_read_access(const char* path, int how) {
  if (how == R_OK) {
    errno = EACCES;
    return -1;
  }
  return ::access(path, how);
}

// Open and read failures are errors (E016, E018), while a refused access check is a warning
// (W058). Each one gives a single diagnostic, counts as one difference and prints no listing line.
// The real calls are restored right after the pass, before any ASSERT can leave the loop.
TEST_F(DifferencePassTest, DiskFailuresAreReportedAndCounted) {
  const FailureCase cases[] = {
      {"open", [] { system_calls.open = failing_open; }, "[E016] \"%p\": can't open", true},
      {"read", [] { system_calls.read = failing_read; }, "[E018] \"%p\": read error", true},
      {"access", [] { system_calls.access = refusing_read_access; }, "[W058] \"%p\": can't access for read", false},
  };
  for (const FailureCase& c : cases) {
    SetUp();
    put_file(path("f"), pseudo_random_bytes(4000, 3));
    Member m = member_of("f");
    c.inject();
    PassResult result = compare({m});
    system_calls = real_system_calls();
    EXPECT_TRUE(result.listing.empty()) << c.what;
    ASSERT_EQ(result.diagnostics.size(), 1u) << c.what;
    std::string expected = lines_for({c.message})[0];
    EXPECT_NE(result.diagnostics[0].find(expected), std::string::npos) << c.what << ": " << result.diagnostics[0];
    EXPECT_EQ(result.differences, 1) << c.what;
    EXPECT_EQ(run_stats.error_count, c.error ? 1 : 0) << c.what;
  }
}

// The contents were compared before the close failed, so W017 is the only output and no difference
// is counted.
TEST_F(DifferencePassTest, CloseFailureIsAWarningOnly) {
  put_file(path("f"), "contents");
  Member m = member_of("f");
  system_calls.close = failing_close;
  PassResult result = compare({m});
  system_calls = real_system_calls();
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_NE(result.diagnostics[0].find("[W017]"), std::string::npos) << result.diagnostics[0];
  EXPECT_EQ(result.differences, 0);
}

// Flips the middle byte and drops the last one, with compressed_size updated so the header agrees
// with the shorter data.
TEST_F(DifferencePassTest, DamagedCompressedDataIsADifference) {
  std::string text(6000, 'z');
  put_file(path("f"), text);
  Member m = compressed_member_of("f");
  m.data[m.data.size() / 2] ^= 0x7f;
  m.data.resize(m.data.size() - 1);
  m.record.compressed_size = m.data.size();
  PassResult result = compare({m});
  EXPECT_EQ(result.listing, lines_for({"\"%p\": contents"}));
  EXPECT_EQ(result.differences, 1);
}

// Keeps only the first half of the compressed stream; decompression runs out early, and that shows
// as different contents.
TEST_F(DifferencePassTest, CompressedDataCutShortIsADifference) {
  std::string text;
  while (text.size() < 20000) text += "words and more words " + std::to_string(text.size()) + "\n";
  put_file(path("f"), text);
  Member m = compressed_member_of("f");
  m.data.resize(m.data.size() / 2);
  m.record.compressed_size = m.data.size();
  PassResult result = compare({m});
  EXPECT_EQ(result.listing, lines_for({"\"%p\": contents"}));
  EXPECT_EQ(result.differences, 1);
}

// No end marker is added, and the last kBlockSize bytes are removed, so reading stops inside the
// 6000-byte file's data.
TEST_F(DifferencePassTest, ArchiveEndingInsideTheDataIsADifference) {
  put_file(path("f"), pseudo_random_bytes(6000, 4));
  Member m = member_of("f");
  ArchiveBuilder builder;
  builder.add_archive_header();
  builder.add_record(m.record, m.data);
  std::string bytes = builder.bytes();
  bytes.resize(bytes.size() - kBlockSize);  // the last data block is lost
  MemorySource source(bytes);
  DiagnosticCapture capture;
  compare_archive(source);
  EXPECT_EQ(capture.listing(), lines_for({"\"%p\": contents"}));
  EXPECT_EQ(run_stats.difference_count, 1);
}


// Damaged archives: cut short anywhere, or with bytes changed at random
// (fixed seed), the pass ends normally and reports only well-formed lines.
class DamagedArchiveTest : public DifferencePassTest {
 protected:
  // Three members: a 5000-byte random file, a small file and a symbolic link to "a".
  std::string sample_archive() {
    put_file(path("a"), pseudo_random_bytes(5000, 11));
    put_file(path("b"), "small file\n");
    EXPECT_EQ(symlink("a", path("l").c_str()), 0);
    ArchiveBuilder builder;
    builder.add_archive_header();
    for (const char* name : {"a", "b", "l"}) {
      Member m = member_of(name);
      builder.add_record(m.record, m.data);
    }
    builder.add_end();
    return builder.bytes();
  }
  // At level 4, every listing line must be a quoted report about a file, and at most one
  // difference may be counted per member (three).
  void expect_sound_pass(const std::string& bytes, const std::string& what) {
    SetUp();
    run_config.options.diff_level = 4;
    MemorySource source(bytes);
    DiagnosticCapture capture;
    compare_archive(source);
    for (const std::string& line : capture.listing()) EXPECT_EQ(line[0], '"') << what << ": " << line;
    EXPECT_LE(run_stats.difference_count, 3) << what;
  }
};

// Tries the prefixes of every 61st length, from the empty archive up.
TEST_F(DamagedArchiveTest, CutShortAtAnyLength) {
  std::string bytes = sample_archive();
  for (std::size_t length = 0; length < bytes.size(); length += 61)
    expect_sound_pass(bytes.substr(0, length), "cut at " + std::to_string(length));
}

TEST_F(DamagedArchiveTest, ChangedBytes) {
  std::string bytes = sample_archive();
  unsigned state = 12345;
  // A fixed linear congruential generator makes every round repeatable; the shift drops its
  // low-order bits.
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    std::string damaged = bytes;
    // Sets 40 randomly chosen positions to random byte values.
    for (int i = 0; i < 40; ++i) damaged[next() % damaged.size()] = static_cast<char>(next());
    expect_sound_pass(damaged, "round " + std::to_string(round));
  }
}

// -a puts the disk file's times back after reading it.
int utime_calls = 0;
// Counts the calls, then passes them on so the times are really set.
int counting_utime(const char* path, const struct utimbuf* times) {
  ++utime_calls;
  return ::utime(path, times);
}

// The access time is set before the modification time. With -a level 0, the pass must not call
// utime; with level 1, it calls utime once.
TEST_F(DifferencePassTest, TimesArePutBackWithOptionA) {
  put_file(path("f"), pseudo_random_bytes(3000, 5));
  struct utimbuf old_times {};
  old_times.actime = 946684800;   // 2000, before the modification time
  old_times.modtime = 1262304000;  // 2010
  ASSERT_EQ(utime(path("f").c_str(), &old_times), 0);
  Member m = member_of("f");
  system_calls.utime = counting_utime;
  for (int level : {0, 1}) {
    SetUp();
    // Restores the times before each round, so each pass starts from the same state.
    ASSERT_EQ(utime(path("f").c_str(), &old_times), 0);
    utime_calls = 0;
    run_config.options.reset_atime_level = level;
    compare({m});
    EXPECT_EQ(utime_calls, level) << "-a level " << level;
  }
  // After the level-1 pass, both times must be back at their set values.
  struct stat after {};
  ASSERT_EQ(stat(path("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_atime, old_times.actime);
  EXPECT_EQ(after.st_mtime, old_times.modtime);
}

}  // namespace
}  // namespace vor
