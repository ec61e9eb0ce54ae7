// End-to-end tests of buffer sizes from every source: the device table, -b
// and the archive header.  Each run is held to a small file size and address
// space, so that a fault that writes gigabytes or allocates a 4 GiB buffer
// makes the test fail instead of filling the disk or the memory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_files.h"
#include "file_tree.h"
#include "run_program.h"
#include "vor_test.h"
#include "vor/format/block_format.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::last_line;
using testsupport::split_lines;
using Strings = std::vector<std::string>;

constexpr unsigned long kFileSizeLimit = 16UL << 20;
constexpr unsigned long kAddressSpaceLimit = 1UL << 30;

const char* const kReadingModes[] = {"-t", "-i", "-d", "-x"};

class VorBufferSizeTest : public testsupport::VorTest {
 protected:
  void SetUp() override {
    for (const auto& [path, size] : kTreeFiles)
      testsupport::put_file(work() + "/" + path, testsupport::pseudo_random_bytes(size, size));
  }

  std::string work() const { return dir_.file("work"); }

  // vor run in `cwd` (the work folder by default) with `table` as its device
  // table, held to the limits above.
  RunResult run_limited(Strings args, const std::string& table, const std::string& cwd = "") {
    RunRequest r = vor_request(std::move(args));
    testsupport::write_file(dir_.file("vortab"), table);
    if (!cwd.empty()) r.cwd = cwd;
    r.file_size_limit = kFileSizeLimit;
    r.address_space_limit = kAddressSpaceLimit;
    r.timeout_seconds = 60;
    return testsupport::run_program(r);
  }

  // A run in a reading mode; -x restores into a fresh folder.
  RunResult read_archive(const std::string& mode, const std::string& table) {
    std::string cwd;
    if (mode == "-x") {
      cwd = dir_.file("restore");
      std::filesystem::remove_all(cwd);
      mkdir(cwd.c_str(), 0755);
    }
    return run_limited({mode, "-f", archive()}, table, cwd);
  }

  // The tree as restored by -x is the tree archived, byte for byte.
  void expect_tree_restored() {
    for (const auto& [path, size] : kTreeFiles)
      EXPECT_EQ(testsupport::read_file(dir_.file("restore/" + path)),
                testsupport::pseudo_random_bytes(size, size))
          << path;
  }

  static Strings diagnostics(const RunResult& r) { return split_lines(r.err); }

  // The archive holds the tree: its listing names every file.
  void expect_listing_of_tree() {
    RunResult listing = run_limited({"-t", "-f", archive()}, "# no devices\n");
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    for (const auto& [path, size] : kTreeFiles)
      EXPECT_NE(listing.out.find(path + "\n"), std::string::npos) << path << "\n" << listing.out;
  }

  long archive_size() const {
    struct stat status{};
    return stat(archive().c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
  }

  std::string entry(const std::string& keywords) const { return archive() + " " + keywords + "\n"; }

  inline static const std::vector<std::pair<std::string, std::size_t>> kTreeFiles = {
      {"tree/a", 100000}, {"tree/sub/b", 80000}, {"tree/c", 3}};
};

struct TableCreationCase {
  const char* keywords;  // of the archive's entry
  Strings messages;      // after "vor: "
};

TEST_F(VorBufferSizeTest, TableBufferPast32BitsOr64MiBIsALineErrorAndTheDefaultIsUsed) {
  const TableCreationCase cases[] = {
      {"bufsize=4g", {"[W080] \"%T\": warning - line 2, obsolete vortab format"}},
      {"bufsize=65m", {"[W080] \"%T\": warning - line 2, obsolete vortab format"}},
      {"bufsize=0x100000800 size=8192g", {"[W080] \"%T\": warning - line 2, obsolete vortab format"}},
  };
  for (const TableCreationCase& c : cases) {
    std::remove(archive().c_str());
    std::string table = dir_.file("vortab");
    RunResult r = run_limited({"-c", "-f", archive(), "tree"}, "# a device past the limits\n" + entry(c.keywords));
    EXPECT_EQ(r.term_signal, 0) << c.keywords;
    EXPECT_EQ(r.exit_code, 1) << c.keywords << "\n" << r.err;
    Strings expected;
    for (std::string line : c.messages) expected.push_back("vor: " + line.replace(line.find("%T"), 2, table));
    EXPECT_EQ(diagnostics(r), expected) << c.keywords;
    // Written with the default buffer: about the size of the tree.
    EXPECT_GT(archive_size(), 180000) << c.keywords;
    EXPECT_LT(archive_size(), 300000) << c.keywords;
    expect_listing_of_tree();
  }
}

TEST_F(VorBufferSizeTest, BufferArgumentAbove64MiBIsRefusedBeforeTheArchiveIsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"4095m", "vor: [W008] warning - buffer size (4193280Kb) exceeds maximum (65536Kb) allowed for device"},
      {"65m", "vor: [W008] warning - buffer size (66560Kb) exceeds maximum (65536Kb) allowed for device"},
      {"4g", "vor: [W008] warning - buffer size (4194304Kb) exceeds maximum (65536Kb) allowed for device"},
  };
  for (const auto& [argument, message] : cases) {
    RunResult r = run_limited({"-c", "-b", argument, "-f", archive(), "tree"}, "# no devices\n");
    EXPECT_EQ(r.term_signal, 0) << argument;
    EXPECT_EQ(r.exit_code, 2) << argument;
    EXPECT_EQ(diagnostics(r), Strings{message}) << argument;
    EXPECT_EQ(archive_size(), -1) << argument;
    ASSERT_FALSE(r.log_lines.empty());
    EXPECT_NE(last_line(r.log_lines).find("FINISH - 1 warnings, 1 errors, exit code = 2"), std::string::npos);
  }
  // The largest buffer itself is taken (written where it takes no room).
  RunResult r = run_limited({"-c", "-b", "64m", "-f", "/dev/null", "tree"}, "# no devices\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(VorBufferSizeTest, DeviceMaximumBelowOneBlockReadsWithOneBlockBuffers) {
  RunResult created = run_limited({"-c", "-f", archive(), "tree"}, "# no devices\n");
  ASSERT_EQ(created.exit_code, 0) << created.err;
  for (const char* mode : kReadingModes) {
    RunResult r = read_archive(mode, "# one block at most\n" + entry("maxbufsize=1000"));
    EXPECT_EQ(r.term_signal, 0) << mode;
    EXPECT_EQ(r.exit_code, 1) << mode << "\n" << r.err;
    EXPECT_EQ(diagnostics(r),
              (Strings{"vor: [W008] warning - buffer size (20Kb) exceeds maximum (2Kb) allowed for device",
                       "vor: [W094] warning - buffer size automatically adjusted to 2Kb",
                       "vor: [W008] warning - buffer size (20Kb) exceeds maximum (2Kb) allowed for device"}))
        << mode;
    if (std::string(mode) == "-t") {
      for (const auto& [path, size] : kTreeFiles) EXPECT_NE(r.out.find(path + "\n"), std::string::npos) << path;
    }
  }
  expect_tree_restored();
}

TEST_F(VorBufferSizeTest, ArchiveHeaderWithAnAbsurdBufferIsDamagedAndTheFilesAreStillRead) {
  const unsigned long kRecorded[] = {0xfffff800UL, 3000, 0x4000800};
  RunResult created = run_limited({"-c", "-f", archive(), "tree"}, "# no devices\n");
  ASSERT_EQ(created.exit_code, 0) << created.err;
  const std::string written = testsupport::read_file(archive()).value_or("");
  ASSERT_GT(written.size(), vor::kBlockSize);
  for (unsigned long recorded : kRecorded) {
    std::string bytes = written;
    vor::write_hex(bytes.data(), vor::kBufsizeField, static_cast<long>(recorded));
    vor::stamp_block(bytes.data(), 0);
    testsupport::write_file(archive(), bytes);
    for (const char* mode : kReadingModes) {
      // A device entry keeps the reader from probing a plain file block by
      // block, so every mode would take the header's buffer size.
      RunResult r = read_archive(mode, entry("tape"));
      EXPECT_EQ(r.term_signal, 0) << mode << " " << recorded;
      EXPECT_EQ(r.exit_code, 1) << mode << " " << recorded << "\n" << r.err;
      EXPECT_EQ(diagnostics(r), Strings{"vor: [W039] warning - info block checksum error"}) << mode << " " << recorded;
      if (std::string(mode) == "-t") {
        for (const auto& [path, size] : kTreeFiles) EXPECT_NE(r.out.find(path + "\n"), std::string::npos) << path;
      }
    }
    expect_tree_restored();
  }
}

}  // namespace
