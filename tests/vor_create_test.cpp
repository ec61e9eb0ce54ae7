// End-to-end tests of creation and estimate: vor archives real trees onto
// plain files, standard output, a FIFO and devices, and the archives are
// decoded block by block with the reading side of the block format.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_contents.h"
#include "file_tree.h"
#include "run_program.h"
#include "vor_test.h"
#include "vor/format/block_format.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::ArchivedFile;
using testsupport::DecodedArchive;
using testsupport::TempDir;
using testsupport::decode_archive;
using testsupport::type_letter;

// Builds a relative path of exactly `length` bytes by adding 200-byte "d" directories while at
// least 222 bytes remain, then one final "f" name that fills the rest. With base "n127", no
// directory fits, so the result is "n127/" plus 122 'f' bytes. With "n1023", four directories give
// 809 bytes, and 213 'f' bytes follow the slash. `length` must exceed the base size plus one, or
// the fill count wraps.
std::string path_of_length(const std::string& base, std::size_t length) {
  std::string path = base;
  // The reserved 222 bytes (slash, 200-byte directory, slash, 20 bytes) make the final name at
  // least 21 bytes long when any directory is added.
  while (path.size() + 1 + 200 + 1 + 20 < length) {
    path += "/" + std::string(200, 'd');
  }
  path += "/";
  path += std::string(length - path.size(), 'f');
  return path;
}

// Fields that differ between machines or runs even in test mode: inode,
// device, change time, file-system marks, the uname slots, and the checksums
// that cover them.  The rest of a test-mode archive is fixed.
void mask_varying_fields(std::string& bytes) {
  // Only whole blocks are visited, so a trailing partial block is left as it is. The checksum is
  // cleared in every block, whatever its magic.
  for (std::size_t at = 0; at + vor::kBlockSize <= bytes.size(); at += vor::kBlockSize) {
    char* block = bytes.data() + at;
    std::memset(block + vor::kChecksumField.offset, 0, vor::kChecksumField.size);
    // Blocks with either magic have only the fields listed here cleared; all their other bytes
    // must match the fixture.
    if (vor::has_magic(block, "1234")) std::memset(block + vor::kSystemField.offset, 0, vor::kSystemField.size);
    if (!vor::has_magic(block, "2345")) continue;
    for (vor::BlockField f : {vor::kInodeField, vor::kDeviceNumberField, vor::kCtimeField, vor::kAttributesField})
      std::memset(block + f.offset, 0, f.size);
  }
}

// The non-zero bytes of an archive as text: "block N" lines, each followed by
// "  OFFSET: hex..." lines of at most 32 bytes.
std::string dump_archive(const std::string& bytes) {
  std::ostringstream out;
  // Each block of the archive is scanned. A block made only of zero bytes prints nothing at all,
  // not even its "block N" line.
  for (std::size_t n = 0; n * vor::kBlockSize < bytes.size(); ++n) {
    const char* block = bytes.data() + n * vor::kBlockSize;
    bool header_written = false;
    std::size_t i = 0;
    // A zero byte ends a hex line, so each line starts at the offset of the first non-zero byte of
    // a run. That offset ties the dump to field positions.
    while (i < vor::kBlockSize) {
      if (block[i] == 0) {
        ++i;
        continue;
      }
      if (!header_written) {
        out << "block " << n << "\n";
        header_written = true;
      }
      char line[160];
      // The prefix is at most 7 characters, and 32 bytes at 3 characters each adds 96, so the
      // 160-byte buffer always has room.
      int used = std::snprintf(line, sizeof line, "  %4zu:", i);
      for (std::size_t k = 0; k < 32 && i < vor::kBlockSize && block[i] != 0; ++k, ++i)
        used += std::snprintf(line + used, sizeof line - used, " %02x", static_cast<unsigned char>(block[i]));
      out << line << "\n";
    }
  }
  return out.str();
}

// Fixture for the creation tests. It gives helpers that read archives back from the scratch
// directory, build a small tree and drain a streamed archive while signalling the writer.
class VorCreateTest : public testsupport::ScratchVorTest {
 protected:
  std::string archive_bytes(const std::string& name = "archive.vor") {
    // A missing or unreadable archive turns into an empty string, so the decoding and size checks
    // that follow report it instead of the read crashing.
    return testsupport::read_file(dir_.file(name)).value_or("");
  }
  void build_tiny_tree() {
    // 1024 bytes is small enough to be held in its header, and 5000 bytes needs separate data
    // blocks. The estimate test counts blocks on the strength of this.
    testsupport::put_file(dir_.file("t/small"), std::string(1024, 's'));
    testsupport::put_file(dir_.file("t/five"), testsupport::pseudo_random_bytes(5000, 7));
    symlink("small", dir_.file("t/link").c_str());
  }

  // Runs `request`, which writes its archive to standard output, into a pipe
  // the test drains: once `before` bytes have come, vor is sent
  // `signal_number` (it cannot have finished, as it is blocked on the full
  // pipe with the rest still to write); the rest is read to the end.
  RunResult run_drained(const RunRequest& request, std::size_t before, int signal_number, std::string& archive);
};

RunResult VorCreateTest::run_drained(const RunRequest& request, std::size_t before, int signal_number,
                                     std::string& archive) {
  // vor's standard error goes to a file and not to a pipe, so a full stderr pipe can never stall
  // the child while the test is reading stdout.
  const std::string err_path = dir_.file("drained.err");
  int drain[2];
  // If the pipe cannot be made, the test gets a default RunResult and no archive bytes.
  if (pipe(drain) != 0) return {};
  pid_t pid = testsupport::spawn_program(request, -1, drain[1], err_path);
  // The parent closes its copy of the write end, so read() returns 0 once vor exits. Otherwise the
  // loop would wait for ever.
  close(drain[1]);
  bool signalled = false;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(drain[0], chunk, sizeof chunk);
    if (got <= 0) break;
    archive.append(chunk, static_cast<std::size_t>(got));
    // The signal is sent only once, on the first chunk that brings the total to `before` or more.
    // Draining continues after it so vor can write its end of archive without blocking.
    if (!signalled && archive.size() >= before) {
      kill(pid, signal_number);
      signalled = true;
    }
  }
  close(drain[0]);
  // The child is reaped only after its stdout has reached end of file, so all of the archive is in
  // `archive` when its status is read.
  return testsupport::wait_program(pid, "", err_path);
}

TEST_F(VorCreateTest, SampleTreeDecodesBlockByBlock) {
  testsupport::build_sample_tree(dir_.file("tree"));
  testsupport::TreeSnapshot snapshot = testsupport::snapshot_tree(dir_.file("tree"));
  RunResult r = run({"-c", "-f", "archive.vor", "tree"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  DecodedArchive archive = decode_archive(archive_bytes());
  EXPECT_TRUE(archive.problems.empty()) << archive.problems.front();
  ASSERT_NE(archive.find("tree"), nullptr);
  // The snapshot holds paths relative to "tree", so the archive has one more entry: the "tree"
  // directory itself.
  EXPECT_EQ(archive.files.size(), snapshot.size() + 1);
  std::map<std::string, std::string> archived_under;  // hard-link group -> first path archived
  for (const auto& [relative, entry] : snapshot) {
    SCOPED_TRACE(relative);
    const ArchivedFile* file = archive.find("tree/" + relative);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(type_letter(file->mode), entry.type);
    EXPECT_EQ(file->mode & 07777, entry.permissions);
    EXPECT_EQ(file->uid, entry.uid);
    EXPECT_EQ(file->gid, entry.gid);
    EXPECT_EQ(file->mtime, entry.mtime);
    if (entry.type == 'l') {
      EXPECT_EQ(file->link_name, entry.link_target);
    }
    if (entry.type != 'f') continue;
    // The second and later members of a hard-link group are stored as link headers. Such a header
    // carries no data and names an earlier archived path under "tree/".
    if (!entry.hard_link_group.empty() && !file->link_name.empty()) {
      EXPECT_TRUE(file->data.empty());
      EXPECT_EQ(file->link_name.rfind("tree/", 0), 0u);
      continue;
    }
    EXPECT_TRUE(file->data == entry.contents) << file->data.size() << " bytes archived";
    const long long name_length = static_cast<long long>(("tree/" + relative).size());
    // A name over 127 bytes takes header room from the data. A 200-byte name leaves 1024 - 200 - 1
    // = 823 bytes, so a 900-byte file then needs data blocks, while the same file with a short
    // name fits in its header.
    const long long room = name_length > 127 ? 1024 - name_length - 1 : 1024;
    EXPECT_EQ((file->flags & vor::kFlagDataInHeader) != 0, entry.size <= room) << file->flags;
  }
}

TEST_F(VorCreateTest, LongNamesUpToTheLimitAreStoredWhole) {
  std::vector<std::string> kept;
  // 127 is the last length stored without the long-name flag, 128 is the first stored with it, and
  // 1023 is the longest accepted.
  for (std::size_t length : {127u, 128u, 1023u}) {
    std::string path = path_of_length("n" + std::to_string(length), length);
    ASSERT_EQ(path.size(), length);
    testsupport::put_file(dir_.file(path), "name of " + std::to_string(length) + "\n");
    kept.push_back(path);
  }
  std::string too_long = path_of_length("n1024", 1024);
  testsupport::put_file(dir_.file(too_long), "lost\n");
  // The 1024-byte name is refused with exit code 2, but the other three names on the command line
  // are still archived.
  RunResult r = run({"-c", "-f", "archive.vor", "n127", "n128", "n1023", "n1024"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("[E037] pathname too big, lost \""), std::string::npos) << r.err;
  DecodedArchive archive = decode_archive(archive_bytes());
  EXPECT_TRUE(archive.problems.empty());
  for (const std::string& path : kept) {
    const ArchivedFile* file = archive.find(path);
    ASSERT_NE(file, nullptr) << path.size();
    EXPECT_EQ(file->data, "name of " + std::to_string(path.size()) + "\n");
    EXPECT_EQ((file->flags & vor::kFlagLongName) != 0, path.size() > 127);
  }
  EXPECT_EQ(archive.find(too_long), nullptr);
}

TEST_F(VorCreateTest, NamesFromStandardInputLongerThan1023BytesAreRefused) {
  const std::string longest = path_of_length("in1023", 1023);
  testsupport::put_file(dir_.file(longest), "kept\n");
  testsupport::put_file(dir_.file("after"), "after the long line\n");
  // This line is longer than the 1023-byte limit. Its remainder must not be taken as further
  // names, and the "after" line that follows must still be read.
  const std::string too_long = std::string(1500, 'x');
  RunRequest r = request({"-c", "-f", "archive.vor", "-"});
  r.stdin_text = longest + "\n" + too_long + "\nafter\n";
  RunResult result = testsupport::run_program(r);
  EXPECT_EQ(result.exit_code, 2);
  // The message quotes exactly the first 1023 characters of the refused line.
  EXPECT_EQ(result.err, "vor: [E135] path beginning with \"" + too_long.substr(0, 1023) +
                            "\" too large (1023 characters max)\n");
  DecodedArchive archive = decode_archive(archive_bytes());
  ASSERT_NE(archive.find(longest), nullptr);
  EXPECT_EQ(archive.find(longest)->data, "kept\n");
  ASSERT_NE(archive.find("after"), nullptr);
  for (const ArchivedFile& f : archive.files) EXPECT_EQ(f.path.find("xxx"), std::string::npos) << f.path;
}

TEST_F(VorCreateTest, APathTooLongForTheBufferIsNamedWithItsSlash) {
  // The 1000-byte directory is valid, but adding "/" and a 30-byte name gives 1031 bytes. The
  // error must name the joined path with its slash.
  const std::string directory = path_of_length("deep", 1000);
  testsupport::put_file(dir_.file(directory + "/" + std::string(30, 'n')), "lost\n");
  RunResult r = run({"-c", "-f", "archive.vor", "deep"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E037] pathname too big, lost \"" + directory + "/" + std::string(30, 'n') + "\"\n");
}

TEST_F(VorCreateTest, AnEmptyFileIsHeldInItsHeaderUnlessQuirkH) {
  testsupport::put_file(dir_.file("e/empty"), "");
  struct Case {
    std::vector<std::string> extra;
    bool in_header;
  };
  // The same file is archived twice: once by default, where it is marked as held in its header,
  // and once with quirk H, where it is not. Neither copy has stored bytes or data blocks.
  for (const Case& c : {Case{{}, true}, Case{{"-Q", "H"}, false}}) {
    SCOPED_TRACE(c.in_header);
    std::vector<std::string> args = {"-c", "-f", "empty.vor"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("e");
    // The previous case's archive is removed, so each decode reads only the archive written by
    // this run.
    unlink(dir_.file("empty.vor").c_str());
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    DecodedArchive archive = decode_archive(archive_bytes("empty.vor"));
    EXPECT_TRUE(archive.problems.empty());
    const ArchivedFile* file = archive.find("e/empty");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->stored_size, 0u);
    EXPECT_EQ(file->data_blocks, 0);
    EXPECT_EQ((file->flags & vor::kFlagDataInHeader) != 0, c.in_header) << file->flags;
  }
}

TEST_F(VorCreateTest, AnOrderedListNeverArchivesTheArchiveBeingWritten) {
  testsupport::put_file(dir_.file("plain"), "plain\n");
  // The archive's own name is given in the ordered list. Skipping it is a warning, so the exit
  // code is 1 and not 0.
  RunResult r = run({"-c", "-P", "F", "-f", "archive.vor", "archive.vor", "plain"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W209] warning - skipped archive file \"archive.vor\"\n");
  DecodedArchive archive = decode_archive(archive_bytes());
  EXPECT_TRUE(archive.problems.empty());
  EXPECT_EQ(archive.find("archive.vor"), nullptr);
  EXPECT_NE(archive.find("plain"), nullptr);
}

TEST_F(VorCreateTest, ARawDeviceTheWalkDidNotMeetCountsAsAFileWritten) {
  // VORRAW points vor at a description of /dev/zero as a raw device. The test does not depend on
  // what the numbers in that line mean, only on the raw-device flag and the summary count.
  testsupport::write_file(dir_.file("vorraw"), "/dev/zero 8k 4k 0\n");
  RunRequest r = request({"-c", "-V", "-f", archive(), "-r", "/dev/zero"});
  r.env["VORRAW"] = dir_.file("vorraw");
  r.cwd = dir_.file("work");
  RunResult result = testsupport::run_program(r);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  DecodedArchive archive = decode_archive(archive_bytes());
  ASSERT_NE(archive.find("/dev/zero"), nullptr);
  EXPECT_NE(archive.find("/dev/zero")->flags & vor::kFlagRawDevice, 0u);
  // /dev/zero is never met by a tree walk here, yet the -V summary must count it as one file
  // written, and as not regular.
  EXPECT_NE(result.out.find("Files written:\t\t1 files (0 regular, 1 other)\n"), std::string::npos) << result.out;
}

TEST_F(VorCreateTest, TheCatalogIsArchivedOnceAndDoesNotListItself) {
  // The catalog is made in a folder the walk passes through under another
  // spelling of its path.
  testsupport::put_file(dir_.file("t/file"), "file\n");
  RunRequest r = request({"-c", "-G", "-f", "archive.vor", "t"});
  // VORTMPDIR is the "t" directory itself, so the catalog is made inside the tree being walked.
  r.env["VORTMPDIR"] = dir_.file("t");
  RunResult result = testsupport::run_program(r);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  DecodedArchive archive = decode_archive(archive_bytes());
  EXPECT_TRUE(archive.problems.empty());
  std::vector<std::string> paths;
  for (const ArchivedFile& f : archive.files) paths.push_back(f.path);
  // There are exactly three entries: the catalog first, then "t" and "t/file". The catalog file
  // met during the walk is neither archived a second time nor listed in the catalog's own text.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_NE(archive.files[0].flags & vor::kFlagCatalog, 0u);
  EXPECT_EQ(archive.files[0].data, "t\nt/file\n");
  EXPECT_EQ(std::vector<std::string>(paths.begin() + 1, paths.end()), (std::vector<std::string>{"t", "t/file"}));
}

TEST_F(VorCreateTest, AnOrderedListSkipsAnUnreadableNameForWantOfReadPermission) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  testsupport::put_file(dir_.file("secret"), "root only\n", 0600);
  testsupport::put_file(dir_.file("open"), "anyone\n", 0644);
  ASSERT_EQ(mkdir(dir_.file("out").c_str(), 0777), 0);
  // mkdir is subject to the umask, so the mode is set again. The unprivileged run must be able to
  // create its archive inside "out".
  chmod(dir_.file("out").c_str(), 0777);
  // The scratch directory must be searchable by user 65534, so that "open" can be reached while
  // "secret" (mode 0600, owned by root) cannot be read.
  chmod(dir_.path().c_str(), 0755);
  RunRequest r = request({"-c", "-vvvvv", "-P", "F", "-f", dir_.file("out/a.vor"), "secret", "open"});
  r.run_as_uid = 65534;
  r.run_as_gid = 65534;
  RunResult result = testsupport::run_program(r);
  EXPECT_EQ(result.exit_code, 1);
  // errno 13 is EACCES. The warning goes to standard error, while the I245 note appears on
  // standard output only at this high verbosity.
  EXPECT_NE(result.err.find("vor: [W058] \"secret\": can't access for read: errno = 13"), std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("vor: [I245] \"secret\": skipped file, no read permission\n"), std::string::npos)
      << result.out;
  DecodedArchive archive = decode_archive(archive_bytes("out/a.vor"));
  EXPECT_EQ(archive.find("secret"), nullptr);
  EXPECT_NE(archive.find("open"), nullptr);
}

TEST_F(VorCreateTest, DashWAsksOnlyAboutEntriesToBeArchivedAndARefusedDirectoryIsStillEntered) {
  testsupport::put_file(dir_.file("w/f"), "in w\n");
  testsupport::put_file(dir_.file("plain"), "plain\n");
  testsupport::put_file(dir_.file("work/here"), "here\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
    std::string replies;
    std::string queries;
    std::vector<std::string> archived;
  };
  // Each case lists the replies fed through the -I r file and the exact prompts expected in the -I
  // q file. In the first case the "w" directory is refused, yet its file is still offered and
  // archived. With no names, vor walks "." from "work" and asks about "./here" only. In an ordered
  // list, each named entry is asked about once.
  const Case cases[] = {
      {"a refused directory", {"w"}, dir_.path(), "n\ny\n",
       "c w: please confirm [y/n/g] c w/f: please confirm [y/n/g] ", {"w/f"}},
      {"no names", {}, dir_.file("work"), "y\n", "c ./here: please confirm [y/n/g] ", {"./here"}},
      {"an ordered list", {"-P", "F", "plain", "w/f"}, dir_.path(), "n\ny\n",
       "c plain: please confirm [y/n/g] c w/f: please confirm [y/n/g] ", {"w/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::write_file(dir_.file("replies"), c.replies);
    testsupport::write_file(dir_.file("queries"), "");
    // The archive is removed before each case, so an archive left by a previous case cannot
    // satisfy the path check.
    unlink(dir_.file("asked.vor").c_str());
    std::vector<std::string> args = {"-c", "-w", "-I", "q," + dir_.file("queries"), "-I",
                                     "r," + dir_.file("replies"), "-f", dir_.file("asked.vor")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunRequest r = request(args);
    r.cwd = c.cwd;
    RunResult result = testsupport::run_program(r);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(testsupport::read_file(dir_.file("queries")).value_or(""), c.queries);
    std::vector<std::string> paths;
    for (const ArchivedFile& f : decode_archive(archive_bytes("asked.vor")).files) paths.push_back(f.path);
    EXPECT_EQ(paths, c.archived);
  }
}

TEST_F(VorCreateTest, HardLinksBecomeLinkHeadersAndUnmetLinksAreReported) {
  testsupport::put_file(dir_.file("all/a"), "three links\n");
  link(dir_.file("all/a").c_str(), dir_.file("all/b").c_str());
  link(dir_.file("all/a").c_str(), dir_.file("all/c").c_str());
  testsupport::put_file(dir_.file("some/x"), "two of three walked\n");
  link(dir_.file("some/x").c_str(), dir_.file("some/y").c_str());
  // "elsewhere" lies outside "some", so archiving "some" meets two of the file's three links.
  link(dir_.file("some/x").c_str(), dir_.file("elsewhere").c_str());

  RunResult all = run({"-c", "-f", "archive.vor", "all"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  DecodedArchive archive = decode_archive(archive_bytes());
  int with_data = 0, links = 0;
  for (const ArchivedFile& f : archive.files) {
    if (type_letter(f.mode) != 'f') continue;
    if (f.link_name.empty()) ++with_data;
    else ++links;
  }
  // The three names of one inode give one header carrying the data and two link headers.
  EXPECT_EQ(with_data, 1);
  EXPECT_EQ(links, 2);

  RunResult some = run({"-c", "-f", "some.vor", "some"});
  EXPECT_EQ(some.exit_code, 1);
  EXPECT_NE(some.err.find("warning - 1 unresolved link(s)"), std::string::npos) << some.err;
  // Archiving the same tree with -l gives exit code 0 where the plain run gave exit code 1.
  RunResult without_report = run({"-c", "-l", "-f", "without-report.vor", "some"});
  EXPECT_EQ(without_report.exit_code, 0) << without_report.err;
  // A list that names one link twice meets more links than the file has.
  RunResult overlapping =
      run({"-c", "-P", "F", "-f", "overlapping.vor", "some/x", "some/y", "elsewhere", "some/x"});
  EXPECT_EQ(overlapping.exit_code, 1);
  EXPECT_EQ(overlapping.err, "vor: [W079] \"some/x\": warning - 1 additional link(s) added while archiving\n");
}

TEST_F(VorCreateTest, TestModeArchivesAreReproducibleOnFileStandardOutputAndFifo) {
  build_tiny_tree();
  RunResult first = run({"-c", "-Q", "T", "-f", "first.vor", "t"});
  RunResult second = run({"-c", "-Q", "T", "-f", "second.vor", "t"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  std::string bytes = archive_bytes("first.vor");
  EXPECT_EQ(bytes, archive_bytes("second.vor"));
  // The archive is padded to a whole number of 20480-byte buffers.
  EXPECT_EQ(bytes.size() % 20480, 0u);

  RunResult to_stdout = run({"-c", "-Q", "T", "-f", "-", "t"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_TRUE(to_stdout.out == bytes) << to_stdout.out.size() << " bytes on standard output";

  ASSERT_EQ(mkfifo(dir_.file("pipe").c_str(), 0600), 0);
  std::string from_fifo;
  // A FIFO opened for writing blocks until a reader opens it, so the reader thread must be started
  // before vor runs, or the run would hang.
  std::thread reader([&] { from_fifo = testsupport::read_file(dir_.file("pipe")).value_or(""); });
  RunResult to_fifo = run({"-c", "-Q", "T", "-f", dir_.file("pipe"), "t"});
  reader.join();
  EXPECT_EQ(to_fifo.exit_code, 0) << to_fifo.err;
  EXPECT_TRUE(from_fifo == bytes) << from_fifo.size() << " bytes through the fifo";
}

TEST_F(VorCreateTest, TestModeArchiveOfATinyTreeMatchesItsFixture) {
  if (geteuid() != 0) GTEST_SKIP() << "the fixture's files belong to root";
  testsupport::put_file(dir_.file("t/hello"), "hello\n", 0644);
  ASSERT_EQ(symlink("hello", dir_.file("t/link").c_str()), 0);
  // Mode, times and owner are fixed for every entry, so the archive does not depend on the umask
  // or the clock. "t" is set last because adding entries under it would change its times.
  chmod(dir_.file("t").c_str(), 0755);
  for (const char* name : {"t/hello", "t/link", "t"}) {
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    // lutimes and lchown act on the symbolic link itself and not on "hello".
    lutimes(dir_.file(name).c_str(), times);
    lchown(dir_.file(name).c_str(), 0, 0);
  }
  RunResult r = run({"-c", "-Q", "T", "-f", "tiny.vor", "t"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string bytes = archive_bytes("tiny.vor");
  EXPECT_TRUE(decode_archive(bytes).problems.empty());
  // Masking happens after decoding, because the cleared checksums would no longer verify.
  mask_varying_fields(bytes);
  std::string fixture_path = std::string(VOR_SOURCE_DIR) + "/tests/fixtures/tiny_tree_test_mode.txt";
  // VOR_UPDATE_FIXTURES=1 rewrites the fixture (check the new one by hand).
  if (std::getenv("VOR_UPDATE_FIXTURES") != nullptr) testsupport::write_file(fixture_path, dump_archive(bytes));
  std::optional<std::string> fixture = testsupport::read_file(fixture_path);
  ASSERT_TRUE(fixture.has_value()) << fixture_path;
  EXPECT_EQ(dump_archive(bytes), *fixture);
}

TEST_F(VorCreateTest, EstimateCountsTheBlocksCreationWrites) {
  build_tiny_tree();
  RunResult estimate = run({"-e", "-f", "/dev/null", "t"});
  EXPECT_EQ(estimate.exit_code, 0) << estimate.err;
  // Header, "t", small (in its header), five (header and 3 data blocks), link, end.
  EXPECT_EQ(estimate.out, "vor: 1 volume(s), 4 files, 9 archive blocks, 18 Kbytes\n");
  RunResult create = run({"-c", "-f", "archive.vor", "t"});
  ASSERT_EQ(create.exit_code, 0) << create.err;
  // Block addresses start at 0, so the end block of a 9-block archive is at address 8. This ties
  // the estimate to what creation really writes.
  EXPECT_EQ(decode_archive(archive_bytes()).end_address, 8);
  // At verbosity 1 the estimate lists the paths it would archive and no summary.
  RunResult listing = run({"-e", "-v", "-f", "/dev/null", "t"});
  std::vector<std::string> lines = testsupport::split_lines(listing.out);
  // The lines are sorted so the check does not depend on the order in which the walk meets the
  // entries.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"t", "t/five", "t/link", "t/small"}));
}

TEST_F(VorCreateTest, InterruptedCreationStillEndsTheArchive) {
  ASSERT_EQ(mkdir(dir_.file("many").c_str(), 0755), 0);
  // 30000 files of one block each come to about 60 MB, far more than a pipe holds, so vor is still
  // writing when the signal comes.
  for (int i = 0; i < 30000; ++i) testsupport::write_file(dir_.file("many/f" + std::to_string(i)), "x");
  // Each file takes a block of its own: about 60 MB that cannot all be
  // written before the interrupt, sent after the first 256 KiB.
  std::string bytes;
  RunResult result = run_drained(request({"-c", "-f", "-", "many"}), 256 * 1024, SIGINT, bytes);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "vor: [E159] error - received interrupt signal (SIGINT)\n");
  DecodedArchive archive = decode_archive(bytes);
  // Even when interrupted, the stream must decode with no problems and contain an end block.
  EXPECT_TRUE(archive.problems.empty()) << archive.problems.front();
  EXPECT_GT(archive.end_address, 0);
  // Fewer entries than the 30000 files plus their directory shows that the run stopped early.
  EXPECT_LT(archive.files.size(), 30001u);
}

TEST_F(VorCreateTest, AFileOf4GiBAndMoreIsArchivedWholeAndTheNextFileFollowsIt) {
  // A sparse file of 4 GiB and 5 bytes: the size's low 32 bits alone say 5.
  const unsigned long size = (1UL << 32) + 5;
  ASSERT_EQ(mkdir(dir_.file("big").c_str(), 0755), 0);
  testsupport::write_file(dir_.file("big/huge"), "head");
  // truncate extends the 4-byte file to (1 << 32) + 5 bytes without writing the gap.
  ASSERT_EQ(truncate(dir_.file("big/huge").c_str(), static_cast<off_t>(size)), 0);
  testsupport::write_file(dir_.file("big/z_after"), "after\n");
  // Created into a pipe and inspected from it: every data block is read and
  // checked, and the file after the big one is found where it should be.
  RunRequest r = request({});
  // r.program, the vor binary, is passed as $0 of the script before being replaced by bash.
  // pipefail makes the result non-zero if either the creating or the reading vor fails.
  r.args = {"-c", "set -o pipefail; \"$0\" -c -f - big | \"$0\" -ivv -f -", r.program};
  r.program = "/bin/bash";
  RunResult result = testsupport::run_program(r);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Data is counted at 1792 bytes per block, rounded up, plus one header block. 4294967301 bytes
  // gives 2396746 data blocks and 2396747 blocks in all, shown as 4793494k.
  const long blocks = static_cast<long>((size + 1791) / 1792) + 1;
  EXPECT_EQ(result.out, "buffer size = 20k bytes\n"
                        "media size = <unknown>\n"
                        "i   2k of   4k [1] big\n"
                        "i " + std::to_string(2 * blocks) + "k of " + std::to_string(2 * blocks + 4) + "k [1] big/huge\n"
                        "i   2k of " + std::to_string(2 * blocks + 6) + "k [1] big/z_after\n");
}

TEST_F(VorCreateTest, DeviceArchives) {
  build_tiny_tree();
  // Writing to the null device needs only a zero exit code; nothing can be read back.
  RunResult to_null = run({"-c", "-f", "/dev/null", "t"});
  EXPECT_EQ(to_null.exit_code, 0) << to_null.err;
}

TEST_F(VorCreateTest, OneFileSystemKeepsMountPointsAsEmptyDirectories) {
  // With -m the walk stays on the root file system. Only the archive's contents are checked here,
  // not the exit code.
  RunResult r = run({"-c", "-m", "-U", "0", "-f", "archive.vor", "/"});
  DecodedArchive archive = decode_archive(archive_bytes());
  EXPECT_TRUE(archive.problems.empty());
  const ArchivedFile* proc = archive.find("/proc");
  ASSERT_NE(proc, nullptr);
  // /proc is on another file system, yet it is archived as a directory entry.
  EXPECT_EQ(type_letter(proc->mode), 'd');
  RunResult dev = run({"-c", "-m", "-f", "dev.vor", "/dev"});
  DecodedArchive devices = decode_archive(archive_bytes("dev.vor"));
  ASSERT_NE(devices.find("/dev/pts"), nullptr);
  // /dev/pts itself is kept, but no entry below it may appear in the archive.
  for (const ArchivedFile& f : devices.files) EXPECT_NE(f.path.rfind("/dev/pts/", 0), 0u) << f.path;
}

}  // namespace
