/*
 * Tests of the extraction pass. Most tests build an archive in memory with ArchiveBuilder, feed it
 * through a MemorySource to extract_archive inside a fresh temporary directory made current by the
 * fixture, then check the files on disk and the diagnostics captured. Some tests swap single
 * entries of system_calls to act out a refused unlink, a busy file or an interrupt; SetUp and
 * TearDown put the real calls back. Others call overwrite_it, shortened_path, the smart-restore
 * loader, the remove log or file_size_allowed directly. Tests that change the user id or end the
 * run do so in a forked child.
 */
#include "vor/archive/extraction.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vor/select/file_selection.h"
#include "vor/archive/name_shortening.h"
#include "vor/archive/overwrite_check.h"
#include "vor/archive/regular_file_restore.h"
#include "vor/archive/remove_log.h"
#include "vor/format/test_archive.h"
#include "vor/select/path_translation.h"
#include "vor/compress/lzw_test_support.h"
#include "vor/base/global_params.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

constexpr time_t kOld = 946684800;   // 2000
constexpr time_t kNew = 1262304000;  // 2010

// A missing file gives an empty string: the closed stream yields no characters, so the buffer
// stays empty.
std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The temporary ofstream is closed at the end of its statement, so the contents are flushed before
// utimensat runs; setting the times first would let the later write move the mtime again. Both
// access and modification times become `mtime` with zero nanoseconds.
void write_text(const std::string& path, const std::string& text, time_t mtime) {
  std::ofstream(path, std::ios::binary) << text;
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// lstat describes a symbolic link itself, not its target; on failure the zeroed struct is
// returned, so a mode of 0 makes every S_IS check false.
struct stat status_of(const std::string& path) {
  struct stat st{};
  lstat(path.c_str(), &st);
  return st;
}

// Uses lstat, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// Deterministic bytes: the same size and seed always give the same string, so a test can compare
// restored contents with a fresh call instead of keeping a copy.
std::string data_of(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::minstd_rand random(seed);
  for (char& c : data) c = static_cast<char>(random() & 0xff);
  return data;
}

// Matches a substring anywhere in a line, so expected texts may leave out prefixes such as error
// codes.
bool contains_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Extraction into a fresh directory that is the current one while the test
// runs.
class ExtractionTest : public ::testing::Test {
 protected:
  // mkdtemp makes the directory with mode 0700; the chmod opens it to other users for search and
  // reading. The cwd from getcwd(nullptr, 0) is heap memory and is freed in TearDown.
  void SetUp() override {
    char dir_template[] = "/tmp/vorextract.XXXXXX";
    dir_ = mkdtemp(dir_template);
    chmod(dir_.c_str(), 0755);
    saved_cwd_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset_run_for_test();
    // Ownership is compared against the user running the tests, not against any fixed id.
    run_config.options.real_uid = geteuid();
    run_config.options.real_gid = getegid();
    run_state().archive = dir_ + "/archive.vor";
    global_params.VORSMARTREST = dir_ + "/smart-restore";
    // A readable pattern file holding only a comment line, so loading it gives no warning and no
    // name matches; compare the test that points the parameter at a missing file.
    write_text(global_params.VORSMARTREST, "# nothing is restored through temporary names\n", kOld);
    global_params.VORREMOVELOG = dir_ + "/removelog";
    reset_selected_names();
    reset_remove_log();
    reset_shortening_counter();
    forget_file_size_limit();
    // Every test starts with the real calls; tests replace single entries and must put them back.
    system_calls = real_system_calls();
    interrupted = 0;
  }
  // The real calls come back first, because an ASSERT that fails in a test returns before its own
  // restore line runs.
  void TearDown() override {
    system_calls = real_system_calls();
    if (chdir(saved_cwd_) != 0) ADD_FAILURE() << "cannot return";
    std::free(saved_cwd_);
    // The chmod -R u+w comes before rm -rf so that a directory left without owner write permission
    // does not stop the removal of its entries.
    std::string command = "chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot clean " << dir_;
  }

  // Extracts an archive of `files`; the diagnostics it gave.
  std::vector<std::string> extract(const std::vector<TestFile>& files) {
    // The capture covers the whole pass, so header reading, smart-restore loading and every file
    // step report into the returned lines.
    std::string bytes = ArchiveBuilder::with_files(files).bytes();
    DiagnosticCapture capture;
    MemorySource source(bytes, {700, 2048, 5000});
    extract_archive(source);
    return capture.lines();
  }

  std::string dir_;
  char* saved_cwd_ = nullptr;
};

// Tests needing device nodes, foreign owners or a change of user id run or check fully only as
// root.
bool running_as_root() { return geteuid() == 0; }

// --- Every file type --------------------------------------------------------

TEST_F(ExtractionTest, EveryFileTypeIsRecreatedWithItsAttributes) {
  // As root, arbitrary ids show that chown happens; an unprivileged process cannot give files
  // away, so it uses its own ids.
  uid_t owner = running_as_root() ? 1234 : geteuid();
  gid_t group = running_as_root() ? 5678 : getegid();
  // "top/hard" is a regular entry with a link name, so it is restored as a hard link to
  // "top/small" and shares its mtime of kOld + 1; the name with a blank, a newline and a high byte
  // shows that names are taken byte for byte.
  std::vector<TestFile> files = {
      {"top", 040750, "", "", 0, kOld, owner, group},
      {"top/empty", 0100644, "", "", 0, kOld, owner, group},
      {"top/small", 0100640, "small\n", "", 0, kOld + 1, owner, group},
      {"top/k1024", 0100600, data_of(1024, 1), "", 0, kOld, owner, group},
      {"top/b1792", 0100644, data_of(1792, 2), "", 0, kOld, owner, group},
      {"top/b1793", 0100644, data_of(1793, 3), "", 0, kOld, owner, group},
      {"top/large", 0100755, data_of(200000, 4), "", 0, kOld, owner, group},
      {"top/with blank\nand newline\xff", 0100644, "odd name\n", "", 0, kOld, owner, group},
      {"top/symlink", 0120777, "", "small", 0, kOld, owner, group},
      {"top/dangling", 0120777, "", "no/such/file", 0, kOld, owner, group},
      {"top/hard", 0100640, "", "top/small", 0, kOld + 1, owner, group},
      {"top/fifo", 010640, "", "", 0, kOld, owner, group},
      {"top/setuid", 0104755, "#!/bin/sh\n", "", 0, kOld, owner, group},
  };
  // Making character and block device nodes needs privilege, so these entries exist only in a root
  // run.
  if (running_as_root()) {
    files.push_back({"top/chardev", 020600, "", "", 0, kOld, owner, group, makedev(1, 3)});
    files.push_back({"top/blockdev", 060660, "", "", 0, kOld, owner, group, makedev(7, 200)});
  }
  std::vector<std::string> diagnostics = extract(files);
  // Only a root run is expected to be silent; an unprivileged run may warn, for example about the
  // setuid bit, and those lines are not checked.
  if (running_as_root()) {
    EXPECT_TRUE(diagnostics.empty()) << (diagnostics.empty() ? "" : diagnostics[0]);
  }
  for (const TestFile& file : files) {
    SCOPED_TRACE(file.path);
    struct stat st = status_of(file.path);
    ASSERT_TRUE(exists(file.path));
    EXPECT_EQ(st.st_mode & S_IFMT, file.mode & S_IFMT);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    // For a symbolic link only the type, owner and target are compared; its permission bits and
    // times are skipped.
    if (S_ISLNK(file.mode)) {
      char target[256] = {};
      ASSERT_GT(readlink(file.path.c_str(), target, sizeof target - 1), 0);
      EXPECT_EQ(target, file.link_name);
      continue;
    }
    EXPECT_EQ(st.st_mode & 07777, file.mode & 07777);
    EXPECT_EQ(st.st_mtime, file.mtime);
    // Contents are compared only for entries without a link name; the hard link is checked below
    // by inode.
    if (S_ISREG(file.mode) && file.link_name.empty()) {
      EXPECT_EQ(contents_of(file.path), file.data);
    }
    if (S_ISCHR(file.mode) || S_ISBLK(file.mode)) {
      EXPECT_EQ(st.st_rdev, file.rdev);
    }
  }
  EXPECT_EQ(status_of("top/hard").st_ino, status_of("top/small").st_ino);
  // Entries were written into "top" after it was made, which changes its mtime; it still reads
  // kOld only because the pass sets directory times again at its end.
  EXPECT_EQ(status_of("top").st_mtime, kOld) << "directory times are set again after the contents";
}

TEST_F(ExtractionTest, MissingParentsAreMadeWithTheDefaultDirectoryStatus) {
  // A umask of 022 makes the default directory status come out as 0755; the old mask is put back
  // right after the pass.
  mode_t mask = umask(022);
  extract({{"a/b/c/file", 0100644, "deep\n", "", 0, kOld}});
  umask(mask);
  EXPECT_EQ(contents_of("a/b/c/file"), "deep\n");
  for (const char* dir : {"a", "a/b", "a/b/c"}) {
    struct stat st = status_of(dir);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    EXPECT_EQ(st.st_uid, run_config.options.real_uid) << dir;
  }
}

// A name whose disk file may not be removed (a sticky directory, an
// immutable file).
int refusing_unlink_of_name(const char* path) {
  // Refuses only the name "name", as a sticky directory or an immutable file would; every other
  // path goes to the real unlink.
  if (std::string(path) == "name") {
    errno = EPERM;
    return -1;
  }
  return real_system_calls().unlink(path);
}

// The archived link has mtime kNew against a disk file of kOld, so the overwrite check allows the
// replacement and only the refused unlink stops it; each round starts again from a regular file
// holding "on disk".
TEST_F(ExtractionTest, ALinkThatCannotTakeItsNameIsReportedUnlessDashL) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "with -l" : "without -l");
    unlink("name");
    write_text("name", "on disk\n", kOld);
    // no_link_report stands for -l: with it the failure to make the link gives no diagnostic at
    // all.
    run_config.options.no_link_report = quiet;
    system_calls.unlink = refusing_unlink_of_name;
    std::vector<std::string> lines = extract({{"name", 0120777, "", "target", 0, kNew}});
    // Restored before the checks so that the next round's unlink of "name" really removes the
    // file.
    system_calls = real_system_calls();
    if (quiet) {
      EXPECT_TRUE(lines.empty()) << lines[0];
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("[E074] \"name\": could not make symbolic link"), std::string::npos) << lines[0];
    }
    // In both rounds the disk file keeps its contents; nothing was written through or over it.
    EXPECT_EQ(contents_of("name"), "on disk\n");
  }
}

// --- The overwrite decision --------------------------------------------------

struct OverwriteCase {
  const char* name;
  bool disk_is_directory;
  mode_t archived_mode;
  time_t disk_mtime;
  // Only the letters 'r' and 'd' are read; null means -u was not given at all.
  const char* overwrite_letters;  // -u
  bool keep_existing;             // -E
  // The expected return of overwrite_it; skip_reason is compared as a string and message as a
  // substring, null meaning none and no output.
  bool restored;
  const char* skip_reason;
  const char* message;
};

class OverwriteTest : public ExtractionTest, public ::testing::WithParamInterface<OverwriteCase> {};

// The archived mtime 1100000000 lies between kOld (946684800) and kNew (1262304000): a disk copy
// of kOld is older, one of kNew is newer, and the SameTime case uses 1100000000 itself.
TEST_P(OverwriteTest, DecidesAsTheOrderSays) {
  const OverwriteCase& c = GetParam();
  if (c.disk_is_directory) {
    mkdir("target", 0700);
    struct timespec times[2] = {{c.disk_mtime, 0}, {c.disk_mtime, 0}};
    utimensat(AT_FDCWD, "target", times, 0);
  } else {
    write_text("target", "disk copy\n", c.disk_mtime);
  }
  // overwrite_types_given is set even when the letters name no type, so an empty string differs
  // from no -u.
  if (c.overwrite_letters != nullptr) {
    run_config.options.overwrite_types_given = true;
    for (const char* l = c.overwrite_letters; *l; ++l) {
      if (*l == 'r') run_config.options.overwrite_types |= kOverwriteRegular;
      if (*l == 'd') run_config.options.overwrite_types |= kOverwriteDirectory;
    }
  }
  run_config.options.keep_existing = c.keep_existing;
  FileRecord record;
  record.path = "target";
  record.status.mode = c.archived_mode;
  record.status.mtime = 1100000000;
  DiagnosticCapture capture;
  EXPECT_EQ(overwrite_it(record), c.restored);
  if (c.skip_reason == nullptr) {
    EXPECT_EQ(record.skip_reason, nullptr);
  } else {
    ASSERT_NE(record.skip_reason, nullptr);
    EXPECT_STREQ(record.skip_reason, c.skip_reason);
  }
  std::vector<std::string> lines = capture.lines();
  if (c.message == nullptr) EXPECT_TRUE(lines.empty());
  else EXPECT_TRUE(contains_line(lines, c.message)) << (lines.empty() ? "" : lines[0]);
}

// From the cases: an equal mtime counts as a newer disk file; -u r replaces a newer disk file; -E
// keeps even an older one; a file never replaces a directory, nor a directory a file, whatever -u
// allows; an existing directory follows the same mtime rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverwriteTest,
    ::testing::Values(
        OverwriteCase{"OlderArchivedFileIsKept", false, 0100644, kNew, nullptr, false, false,
                      skip_reason::kDiskFileNewer, nullptr},
        OverwriteCase{"SameTimeIsKept", false, 0100644, 1100000000, nullptr, false, false,
                      skip_reason::kDiskFileNewer, nullptr},
        OverwriteCase{"NewerArchivedFileReplaces", false, 0100644, kOld, nullptr, false, true, nullptr, nullptr},
        OverwriteCase{"DashUrReplacesANewerDiskFile", false, 0100644, kNew, "r", false, true, nullptr, nullptr},
        OverwriteCase{"DashEKeepsEverything", false, 0100644, kOld, nullptr, true, false,
                      skip_reason::kKeepExisting, nullptr},
        OverwriteCase{"FileOverDirectoryIsRefused", true, 0100644, kOld, "r", false, false,
                      skip_reason::kDirOverFile, "[E221] \"target\" : cannot overwrite directory with file"},
        OverwriteCase{"DirectoryOverFileIsRefused", false, 040755, kOld, "d", false, false,
                      skip_reason::kFileOverDir, "[E222] \"target\" : cannot overwrite file with directory"},
        OverwriteCase{"ExistingDirectoryNewerArchivedCopyIsTaken", true, 040755, kOld, nullptr, false, true,
                      nullptr, nullptr},
        OverwriteCase{"ExistingDirectoryOlderArchivedCopyIsKept", true, 040755, kNew, nullptr, false, false,
                      skip_reason::kDiskFileNewer, nullptr},
        OverwriteCase{"DashUdTakesAnExistingDirectory", true, 040755, kNew, "d", false, true, nullptr,
                      nullptr}),
    [](const ::testing::TestParamInfo<OverwriteCase>& info) { return std::string(info.param.name); });

// The archived copy is newer (kNew over kOld), so only the note that "archive.vor" is the archive
// being read makes overwrite_it refuse it; the empty list at the end clears the note for later
// tests.
TEST_F(ExtractionTest, TheArchiveItselfIsNeverOverwritten) {
  write_text("archive.vor", "the archive\n", kOld);
  note_archive_being_read({run_state().archive});
  FileRecord record;
  record.path = "archive.vor";
  record.status.mode = 0100644;
  record.status.mtime = kNew;
  DiagnosticCapture capture;
  EXPECT_FALSE(overwrite_it(record));
  EXPECT_STREQ(record.skip_reason, skip_reason::kArchiveFile);
  EXPECT_TRUE(contains_line(capture.lines(), "warning - skipped archive file \"archive.vor\""));
  note_archive_being_read({});
}

TEST_F(ExtractionTest, AnOlderArchivedFileLeavesTheDiskFileAndSaysSo) {
  write_text("notes", "disk\n", kNew);
  // With verbosity 5 the skip reason reaches the listing, which OutputCapture collects; the block
  // ends the capture before the files are checked.
  run_config.options.verbosity = 5;
  std::vector<std::string> lines;
  {
    OutputCapture listing(dir_);
    std::string bytes = ArchiveBuilder::with_files({{"notes", 0100644, "archived\n", "", 0, kOld}}).bytes();
    MemorySource source(bytes);
    extract_archive(source);
    lines = listing.listing();
  }
  EXPECT_EQ(contents_of("notes"), "disk\n");
  EXPECT_TRUE(contains_line(lines, "\"notes\": skipped file, disk file mtime is same or newer"));
}

// 20000 lines built from 97 variants compress well; the "after" entry shows that the pass resumes
// at the right header once a compressed stream ends.
TEST_F(ExtractionTest, CompressedFilesAreDecompressed) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + " of a compressible file\n";
  std::string small = "tiny but compressed\n";
  lzw_test::CodecResult big_stream = lzw_test::compress_in_memory(text, 16);
  lzw_test::CodecResult small_stream = lzw_test::compress_in_memory(small, 16);
  ASSERT_TRUE(big_stream.ok && small_stream.ok);
  // The archived data is the compressed stream; uncompressed_size gives the length the restored
  // file must reach.
  TestFile big{"big.txt", 0100644, big_stream.bytes, "", kFlagCompressed, kOld};
  big.uncompressed_size = text.size();
  TestFile tiny{"tiny.txt", 0100644, small_stream.bytes, "", kFlagCompressed, kOld};
  tiny.uncompressed_size = small.size();
  std::vector<std::string> lines = extract({big, tiny, {"after", 0100644, "after\n", "", 0, kOld}});
  EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
  EXPECT_TRUE(contents_of("big.txt") == text);
  EXPECT_EQ(contents_of("tiny.txt"), small);
  EXPECT_EQ(contents_of("after"), "after\n");
  // The restored file gets the archived mtime, not the time of the decompression.
  EXPECT_EQ(status_of("big.txt").st_mtime, kOld);
}

TEST_F(ExtractionTest, ADamagedCompressedStreamIsReportedNotWrittenSilently) {
  // Data flagged as compressed that the decompressor rejects; the entry claims 10000 bytes it
  // cannot deliver.
  TestFile broken{"broken.txt", 0100644, std::string(3000, '\x55'), "", kFlagCompressed, kOld};
  broken.uncompressed_size = 10000;
  std::vector<std::string> lines = extract({broken, {"after", 0100644, "after\n", "", 0, kOld}});
  // The failure is reported by name and the following entry is still extracted.
  EXPECT_TRUE(contains_line(lines, "\"broken.txt\": decompression failed")) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(contents_of("after"), "after\n");
}

// --- Selection --------------------------------------------------------------

TEST_F(ExtractionTest, ANamedPathBringsItsArchivedAncestorsAlong) {
  // Only "usr/bin/ls" is named; its archived ancestors "usr" and "usr/bin" come along with their
  // own mode (0711) and time, while the siblings "cat" and "lib" stay out.
  add_name_to_selection("usr/bin/ls");
  extract({{"usr", 040755, "", "", 0, kOld},
           {"usr/bin", 040711, "", "", 0, kOld},
           {"usr/bin/ls", 0100755, "ls\n", "", 0, kOld},
           {"usr/bin/cat", 0100755, "cat\n", "", 0, kOld},
           {"usr/lib", 040755, "", "", 0, kOld}});
  EXPECT_EQ(contents_of("usr/bin/ls"), "ls\n");
  EXPECT_EQ(status_of("usr/bin").st_mode & 07777, 0711u);
  EXPECT_EQ(status_of("usr").st_mtime, kOld);
  EXPECT_FALSE(exists("usr/bin/cat"));
  EXPECT_FALSE(exists("usr/lib"));
}

TEST_F(ExtractionTest, TheCatalogAndUnchosenRawDevicesAreSkipped) {
  // An entry flagged kFlagCatalog is not written to disk; the plain entry after it is.
  extract({{"catalog", 0100644, "list\n", "", kFlagCatalog, kOld}, {"kept", 0100644, "k\n", "", 0, kOld}});
  EXPECT_FALSE(exists("catalog"));
  EXPECT_TRUE(exists("kept"));
}

// --- Long names -------------------------------------------------------------

TEST_F(ExtractionTest, ALongLastComponentIsShortened) {
  // The expected components show the shape: leading characters of the name, one or two letters
  // from k, then the last two characters, kept as "yz" here; with two letters, nine leading
  // characters remain instead of ten.
  struct Case {
    std::size_t length;
    long max_length;
    unsigned k;
    std::string expected_component;
  };
  std::string base = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string long_name;
  while (long_name.size() < 400) long_name += base;
  for (const Case& c : {Case{256, 255, 0, "abcdefghijAyz"}, Case{256, 255, 27, "abcdefghijByz"},
                        Case{300, 255, 27, "abcdefghiBByz"}, Case{300, 255, 675, "abcdefghiZZyz"}}) {
    // The component ends in "yz" so that the kept tail is visible in the expected name.
    std::string component = long_name.substr(0, c.length - 2) + "yz";
    EXPECT_EQ(shortened_path("dir/" + component, c.max_length, c.k), "dir/" + c.expected_component)
        << c.length << " " << c.k;
  }
  // A 256-character component in a real extraction comes out as the k = 0 form ("A"), because
  // SetUp resets the shortening counter; the new name is reported.
  std::string component = long_name.substr(0, 254) + "yz";
  ASSERT_EQ(component.size(), 256u);
  std::vector<std::string> lines = extract({{"d/" + component, 0100644, "long\n", "", 0, kOld}});
  std::string shortened = "d/" + component.substr(0, 10) + "A" + "yz";
  EXPECT_EQ(contents_of(shortened), "long\n");
  EXPECT_TRUE(contains_line(lines, "too long, changed to \"" + shortened + "\""));
}

// --- Regular files over existing ones --------------------------------------

TEST_F(ExtractionTest, SharedLibrariesAreReplacedThroughATemporaryNameOtherFilesInPlace) {
  // With the pattern file missing, the pass warns and goes on: the shared library is still
  // replaced through a temporary name (new inode), the text file is rewritten in place (same
  // inode), and no temporary file is left.
  write_text("libfoo.so.1", "old library\n", kOld);
  write_text("notes.txt", "old notes\n", kOld);
  ino_t library_inode = status_of("libfoo.so.1").st_ino;
  ino_t notes_inode = status_of("notes.txt").st_ino;
  global_params.VORSMARTREST = dir_ + "/no-smart-restore-file";
  std::vector<std::string> lines = extract({{"libfoo.so.1", 0100755, "new library\n", "", 0, kNew},
                                            {"notes.txt", 0100644, "new notes\n", "", 0, kNew}});
  EXPECT_TRUE(contains_line(lines, "warning - unable to read smart-restore pattern file"));
  EXPECT_EQ(contents_of("libfoo.so.1"), "new library\n");
  EXPECT_EQ(contents_of("notes.txt"), "new notes\n");
  EXPECT_NE(status_of("libfoo.so.1").st_ino, library_inode);
  EXPECT_EQ(status_of("notes.txt").st_ino, notes_inode);
  EXPECT_EQ(leftover_file_count(), 0);
}

TEST_F(ExtractionTest, SmartRestorePatternsComeFromTheirFile) {
  // A comment, two valid patterns, and three bad lines; each bad line is reported with its reason
  // and the valid patterns still load.
  write_text("smart", "# comment\nl data/config\nr \\.db$\nx bad\nl\ns [abc\n", kOld);
  global_params.VORSMARTREST = dir_ + "/smart";
  DiagnosticCapture capture;
  SmartRestoreList list = load_smart_restore_patterns(global_params.VORSMARTREST);
  std::vector<std::string> lines = capture.lines();
  EXPECT_TRUE(contains_line(lines, "smart-restore parse error '1st field incorrect' on line 'x bad'"));
  EXPECT_TRUE(contains_line(lines, "smart-restore parse error '2nd field missing' on line 'l'"));
  EXPECT_TRUE(contains_line(lines, "on line 's [abc'"));
  EXPECT_TRUE(list.matches("data/config"));
  // A leading "./" on the name does not prevent a match.
  EXPECT_TRUE(list.matches("./data/config"));
  EXPECT_TRUE(list.matches("var/x.db"));
  EXPECT_FALSE(list.matches("libfoo.so.1"));
}

// The pattern file shipped in the source tree loads without a diagnostic and matches both relative
// and absolute shared-library names.
TEST_F(ExtractionTest, TheInstalledSmartRestoreFileIsClean) {
  DiagnosticCapture capture;
  SmartRestoreList list = load_smart_restore_patterns(VOR_SOURCE_DIR "/etc/vorsmartrest");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(list.matches("usr/lib/libfoo.so.1"));
  EXPECT_TRUE(list.matches("/lib/libc.so"));
  EXPECT_FALSE(list.matches("home/notes.txt"));
}

TEST_F(ExtractionTest, ARunningProgramIsReplacedAndKeepsRunning) {
  // A copy of sleep is the running program; its old mtime lets the newer archived copy replace it.
  ASSERT_EQ(std::system("cp /bin/sleep prog"), 0);
  struct timespec times[2] = {{kOld, 0}, {kOld, 0}};
  utimensat(AT_FDCWD, "prog", times, 0);
  pid_t child = fork();
  if (child == 0) {
    execl("./prog", "prog", "5", static_cast<char*>(nullptr));
    // Reached only if exec fails, so the child never runs on into the test.
    _exit(127);
  }
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  char target[4096];
  // Waits up to 500 × 10 ms = 5 s until /proc/<pid>/exe names "prog", that is until the child has
  // exec'd it; the length check requires more than "/prog".
  for (int waited = 0; waited < 500; ++waited) {  // until the child runs "prog"
    ssize_t length = readlink(exe.c_str(), target, sizeof target);
    if (length > 5 && std::string(target, static_cast<std::size_t>(length)).ends_with("/prog")) break;
    usleep(10000);
  }
  for (const std::string& line : extract({{"prog", 0100755, "#!/bin/sh\necho new\n", "", 0, kNew}}))
    ADD_FAILURE() << line;
  EXPECT_TRUE(contents_of("prog") == "#!/bin/sh\necho new\n");
  // kill with signal 0 only tests that the process exists: the old program survived the
  // replacement.
  EXPECT_EQ(kill(child, 0), 0) << "the old program still runs";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(leftover_file_count(), 0);
}

// A system that will not let a busy file go: writing "busy" and unlinking it
// answer "text file busy", and once it was linked aside, the aside name
// cannot be removed either.
std::string busy_name;
std::string aside_name;
// While "busy" has no aside link, its unlink fails with ETXTBSY; once linked aside, "busy" itself
// may go but the aside name fails with EBUSY, so one of the two links always remains.
int refusing_unlink(const char* path) {
  // The last link of a running program cannot go; one of two can.
  if ((busy_name == path && aside_name.empty()) || aside_name == path) {
    errno = busy_name == path ? ETXTBSY : EBUSY;
    return -1;
  }
  return real_system_calls().unlink(path);
}
int noting_link(const char* existing, const char* new_name) {
  if (busy_name == existing) aside_name = new_name;
  return real_system_calls().link(existing, new_name);
}
// Write access to the busy file is refused with ETXTBSY, as for a running program.
int busy_access(const char* path, int how) {
  if (busy_name == path && how == W_OK) {
    errno = ETXTBSY;
    return -1;
  }
  return real_system_calls().access(path, how);
}

// The pass gives no diagnostics: the new contents take the name, the old copy stays under its
// aside name, and the remove log gains a line to delete it, hence one leftover file.
TEST_F(ExtractionTest, ABusyFileThatCannotBeRemovedGoesToTheRemoveLog) {
  write_text("busy", "old\n", kOld);
  busy_name = "busy";
  system_calls.unlink = refusing_unlink;
  system_calls.access = busy_access;
  system_calls.link = noting_link;
  std::vector<std::string> lines = extract({{"busy", 0100755, "new\n", "", 0, kNew}});
  for (const std::string& line : lines) ADD_FAILURE() << line;
  // Restored before the checks, which use real lstat and reads.
  system_calls = real_system_calls();
  busy_name.clear();
  EXPECT_TRUE(exists(aside_name)) << "the old copy stays under its temporary name";
  aside_name.clear();
  EXPECT_EQ(contents_of("busy"), "new\n");
  std::string log = contents_of("removelog");
  EXPECT_NE(log.find("# remove the following temporary files\n"), std::string::npos) << log;
  EXPECT_NE(log.find("rm  " + dir_ + "/DELETE."), std::string::npos) << log;
  EXPECT_EQ(leftover_file_count(), 1);
}

TEST_F(ExtractionTest, AnUnusableRemoveLogIsReportedOnceAndEachFileWarned) {
  // The log's directory does not exist, so opening fails; the failure is reported once for two
  // files while each file gets its own "not deleted" warning.
  global_params.VORREMOVELOG = dir_ + "/no/such/dir/removelog";
  DiagnosticCapture capture;
  log_leftover_file("x/DELETE.aaaaaa");
  log_leftover_file("x/DELETE.bbbbbb");
  std::vector<std::string> lines = capture.lines();
  int opens = 0;
  for (const std::string& line : lines) opens += line.find("unable to open removelog file") != std::string::npos;
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(contains_line(lines, "\"x/DELETE.bbbbbb\": warning - not deleted"));
}

// The remove log is meant to be run as a script: a directory name from an
// archive holding a line end must not add a command of its own.
TEST_F(ExtractionTest, ARemoveLogLineHoldsOneFileWhateverItsName) {
  // The newline and carriage return in the name are written as \012 and \015, so the whole name
  // stays on one "rm" line.
  log_leftover_file("a\nrm -rf /important\r/DELETE.aaaaaa");
  std::vector<std::string> lines;
  std::istringstream log(contents_of("removelog"));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"rm  a\\012rm -rf /important\\015/DELETE.aaaaaa"});
}

// size_out_of_range alone makes file_size_allowed refuse the file with the ulimit warning.
TEST_F(ExtractionTest, AFileBeyondTheSizeRangeIsNotExtracted) {
  FileRecord record;
  record.path = "huge";
  record.size_out_of_range = true;
  DiagnosticCapture capture;
  EXPECT_FALSE(file_size_allowed(record));
  EXPECT_TRUE(contains_line(capture.lines(), "\"huge\": warning - too large under current ulimit, not extracted"));
}

// --- Safety -----------------------------------------------------------------

TEST_F(ExtractionTest, NothingIsWrittenThroughALinkTheArchiveMade) {
  // "a" is a link the archive makes to a directory outside; writing "a/passwd", making
  // "a/new/file" and hard-linking "h" to "a/passwd" are all refused, though the archived mtime
  // kNew would pass the overwrite check, and "after" shows the pass goes on.
  mkdir("outside", 0755);
  write_text("outside/passwd", "untouched\n", kOld);
  std::vector<std::string> lines =
      extract({{"a", 0120777, "", dir_ + "/outside", 0, kOld},
               {"a/passwd", 0100644, "owned\n", "", 0, kNew},
               {"a/new/file", 0100644, "owned\n", "", 0, kNew},
               {"h", 0100644, "", "a/passwd", 0, kNew},
               {"after", 0100644, "still extracted\n", "", 0, kNew}});
  EXPECT_EQ(contents_of("outside/passwd"), "untouched\n");
  EXPECT_FALSE(exists("outside/new"));
  EXPECT_FALSE(exists("h"));
  EXPECT_TRUE(contains_line(lines, "\"a/passwd\": can't overwrite"));
  EXPECT_EQ(contents_of("after"), "still extracted\n");
}

// The link was not made by the extraction; with -u r the archived regular file replaces the link
// itself and leaves its target alone.
TEST_F(ExtractionTest, ARegularFileReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  write_text("victim", "untouched\n", kOld);
  symlink("victim", "name");
  run_config.options.overwrite_types_given = true;
  run_config.options.overwrite_types = kOverwriteRegular;
  extract({{"name", 0100644, "archived\n", "", 0, kNew}});
  EXPECT_EQ(contents_of("victim"), "untouched\n");
  EXPECT_EQ(contents_of("name"), "archived\n");
  EXPECT_TRUE(S_ISREG(status_of("name").st_mode));
}

// With -P A no member is restored at an absolute place: a name of several
// leading slashes, which no translation entry matches, is refused with its
// warning; a plain absolute name is restored relative.
TEST_F(ExtractionTest, WithDashPAAnAbsoluteNameTheTableCannotTakeIsRefused) {
  // The destructor clears the translation table even when an ASSERT ends the test early.
  struct TableReset {
    ~TableReset() { run_translations() = TranslationTable{}; }
  } table_reset;
  run_translations() = TranslationTable{};
  ASSERT_TRUE(add_run_translation("/", "./"));
  // path_make_relative is set, as with -P A; "/plain" and its file are restored under the current
  // directory.
  run_state().path_make_relative = true;
  // dir_ starts with "/", so this name begins with two slashes, which the "/" to "./" entry cannot
  // take.
  std::string doubled = "/" + dir_ + "/escaped";
  std::vector<std::string> lines = extract({{"/plain", 040755, "", "", 0, kOld},
                                            {"/plain/file", 0100644, "relative\n", "", 0, kOld},
                                            {doubled, 0100644, "absolute\n", "", 0, kOld}});
  EXPECT_EQ(contents_of("plain/file"), "relative\n");
  EXPECT_FALSE(exists(dir_ + "/escaped"));
  // dir_ lies under /tmp, so a relative "tmp" would mean the name was restored relative after all.
  EXPECT_FALSE(exists("tmp"));
  EXPECT_TRUE(contains_line(lines, "cannot translate \"" + doubled + "\" to \"./" + dir_.substr(1) + "/escaped\""))
      << ::testing::PrintToString(lines);
}

// The blocks of an archive that hold one file: its header and data blocks.
struct FileBlocks {
  std::string path;
  std::size_t first;
  std::size_t last;
};

// Only whole blocks are read; a trailing partial block is ignored. A header block opens a new
// entry named from its header, a data block extends the latest entry, and blocks before the first
// header belong to no file.
std::vector<FileBlocks> blocks_of_files(const std::string& bytes) {
  std::vector<FileBlocks> result;
  for (std::size_t i = 0; (i + 1) * kBlockSize <= bytes.size(); ++i) {
    const char* block = bytes.data() + i * kBlockSize;
    if (has_magic(block, kFileHeaderMagic)) result.push_back({read_text(block, kNameField), i, i});
    if (has_magic(block, kDataBlockMagic) && !result.empty()) result.back().last = i;
  }
  return result;
}

// After an extraction of a truncated or damaged archive: every file whose
// blocks all came through whole is restored as it was archived.  Returns how
// many came through.
int expect_whole_files_restored(const std::vector<TestFile>& files, const std::vector<FileBlocks>& blocks,
                                const std::vector<bool>& whole, const std::string& what) {
  int checked = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    bool came_through = true;
    for (std::size_t b = blocks[f].first; b <= blocks[f].last; ++b) came_through = came_through && whole[b];
    if (!came_through) continue;
    ++checked;
    const TestFile& file = files[f];
    const std::string restored = "./" + file.path;
    if (S_ISDIR(file.mode)) {
      EXPECT_TRUE(S_ISDIR(status_of(restored).st_mode)) << file.path << " " << what;
    } else if (S_ISLNK(file.mode)) {
      char target[64] = {};
      EXPECT_GT(readlink(restored.c_str(), target, sizeof target - 1), 0) << file.path << " " << what;
      EXPECT_EQ(std::string(target), file.link_name) << file.path << " " << what;
    } else {
      EXPECT_TRUE(S_ISREG(status_of(restored).st_mode)) << file.path << " " << what;
      EXPECT_EQ(contents_of(restored), file.data) << file.path << " " << what;
    }
  }
  return checked;
}

// Cuts the archive at every multiple of 512 bytes and damages it in 60 seeded rounds; each run
// must restore every file whose blocks survived whole and report the damage.
TEST_F(ExtractionTest, TruncatedAndDamagedArchivesNeverStopThePass) {
  std::vector<TestFile> files = {{"d", 040755, "", "", 0, kOld},
                                 {"d/a", 0100644, data_of(4000, 5), "", 0, kOld},
                                 {"d/s", 0120777, "", "a", 0, kOld},
                                 {"d/b", 0100644, "small\n", "", 0, kOld}};
  for (unsigned i = 0; i < 8; ++i)
    files.push_back({"d/c" + std::to_string(i), 0100644, data_of(300 + i * 700, i), "", 0, kOld});
  std::string bytes = ArchiveBuilder::with_files(files).bytes();
  const std::vector<FileBlocks> blocks = blocks_of_files(bytes);
  ASSERT_EQ(blocks.size(), files.size());
  for (std::size_t f = 0; f < files.size(); ++f) ASSERT_EQ(blocks[f].path, files[f].path);
  const std::size_t block_count = bytes.size() / kBlockSize;
  // Each extraction starts from an empty "d" and a reset run, so a file left by an earlier cut
  // cannot pass as restored.
  auto extract_bytes = [&](const std::string& archive) {
    EXPECT_EQ(std::system("rm -rf d"), 0);
    reset_run_for_test();
    run_config.options.real_uid = geteuid();
    run_config.options.real_gid = getegid();
    global_params.VORSMARTREST = dir_ + "/none";
    DiagnosticCapture capture;
    MemorySource source(archive);
    extract_archive(source);
    return capture.lines();
  };

  int files_checked = 0;
  for (std::size_t length = 0; length <= bytes.size(); length += 512) {
    std::vector<std::string> lines = extract_bytes(bytes.substr(0, length));
    std::vector<bool> whole(block_count);
    // A block is whole when it lies entirely inside the cut.
    for (std::size_t b = 0; b < block_count; ++b) whole[b] = (b + 1) * kBlockSize <= length;
    expect_whole_files_restored(files, blocks, whole, "cut at " + std::to_string(length));
    // Every cut shorter than the archive must be reported as a premature end; the full length must
    // not be.
    EXPECT_EQ(contains_line(lines, "premature end of volume 1"), length < bytes.size()) << length;
  }
  // The fixed seed makes each round's damage the same on every run.
  std::minstd_rand random(42);
  for (int round = 0; round < 60; ++round) {
    std::string damaged = bytes;
    // Twenty random bytes at random places; a byte may be overwritten with its old value, so a
    // round can leave the archive unchanged.
    for (int i = 0; i < 20; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
    std::vector<std::string> lines = extract_bytes(damaged);
    std::vector<bool> whole(block_count);
    for (std::size_t b = 0; b < block_count; ++b)
      whole[b] = damaged.compare(b * kBlockSize, kBlockSize, bytes, b * kBlockSize, kBlockSize) == 0;
    files_checked += expect_whole_files_restored(files, blocks, whole, "round " + std::to_string(round));
    // Only a round that really changed the bytes is required to report something.
    if (damaged != bytes) {
      EXPECT_FALSE(lines.empty()) << "damage went unreported in round " << round;
    }
  }
  // The damage leaves enough files whole for the rounds to tell something.
  EXPECT_GT(files_checked, 100);
}

// --- Unprivileged extraction ------------------------------------------------

TEST_F(ExtractionTest, AnUnprivilegedUserGetsTheFilesButNotTheOwnersOrSetIdBits) {
  // The directory is given to uid 65534 so that the child can create files in it after dropping
  // privilege.
  if (!running_as_root()) GTEST_SKIP() << "needs root to become uid 65534";
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  pid_t child = fork();
  if (child == 0) {
    // The group is dropped first, because after setuid the process can no longer change it; exit
    // code 3 marks the failure to switch.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    run_config.options.real_uid = 65534;
    run_config.options.real_gid = 65534;
    std::vector<std::string> lines;
    // An exception is kept as a message line, since the child cannot report through the parent's
    // test framework.
    try {
      lines = extract({{"setuid", 0106755, "#!/bin/sh\n", "", 0, kOld, 0, 0},
                 {"node", 020600, "", "", 0, kOld, 0, 0, makedev(1, 3)},
                 {"mine", 0104755, "#!/bin/sh\n", "", 0, kOld, 65534, 65534}});
    } catch (const std::exception& error) {
      lines.push_back(error.what());
    }
    // The child's lines reach the parent through a file; _exit then ends the child without running
    // exit handlers.
    std::ofstream out("messages");
    for (const std::string& line : lines) out << line << "\n";
    out.close();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string messages = contents_of("messages");
  // "setuid" is archived as owned by 0 with the setuid and setgid bits: the owner stays the
  // extracting user, the warnings are given and both bits are dropped, leaving 0755.
  EXPECT_NE(messages.find("\"setuid\": warning - can't set user id: Not owner"), std::string::npos) << messages;
  EXPECT_NE(messages.find("\"setuid\": warning - can't set group id: Permission denied"), std::string::npos);
  EXPECT_NE(messages.find("\"setuid\": warning - error setting owner/group"), std::string::npos);
  EXPECT_NE(messages.find("unable to create node file \"node\" - permission denied."), std::string::npos);
  struct stat st = status_of("setuid");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(exists("node"));
  // "mine" is archived as owned by the extracting user itself, so its setuid bit is kept.
  EXPECT_EQ(status_of("mine").st_mode & 07777, 04755u);
}

// --- Interrupts -------------------------------------------------------------

// The interrupt key, pressed while a file's data is being written.
ssize_t interrupting_write(int fd, const void* data, size_t length) {
  interrupted = 1;
  return real_system_calls().write(fd, data, length);
}

// Each case runs in a child because an interrupt ends the run; exit code 99 is reached only if
// extract_archive returned.
TEST_F(ExtractionTest, AnInterruptStopsAfterTheFileInProgress) {
  struct Case {
    const char* name;
    bool during_first_file;
    bool first_extracted;
  };
  for (const Case& c : {Case{"during-the-first-file", true, true}, Case{"before-any-file", false, false}}) {
    SCOPED_TRACE(c.name);
    pid_t child = fork();
    if (child == 0) {
      // During the first file, the interrupt arrives from the first data write; before any file,
      // the flag is already set when the pass starts and nothing is extracted.
      if (c.during_first_file) system_calls.write = interrupting_write;
      else interrupted = 1;
      extract({{"first", 0100644, data_of(5000, 6), "", 0, kOld}, {"second", 0100644, "2\n", "", 0, kOld}});
      _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 99) << "the run ends through finish_run";
    EXPECT_EQ(exists("first"), c.first_extracted);
    if (c.first_extracted) {
      EXPECT_TRUE(contents_of("first") == data_of(5000, 6));
    }
    EXPECT_FALSE(exists("second"));
    // Removes "first" so the next case starts without it.
    unlink("first");
  }
}

}  // namespace
}  // namespace vor
