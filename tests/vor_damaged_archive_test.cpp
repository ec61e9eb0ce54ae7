// End-to-end tests of reading damaged archives: a block whose checksum fails
// is never taken as the end of the archive or as a file header, whatever its
// magic reads.  Every reading mode (-t, -i, -d, -x) counts it in the summary,
// reports it, goes on with the files after it and ends with a warning exit.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_tree.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;

constexpr std::size_t kBlock = 2048;
constexpr std::size_t kMagicOffset = 176;
constexpr std::size_t kVolumeOffset = 180;
constexpr int kFiles = 32;  // and their directory: 33 entries

const std::string kLostSync = "vor: [W011] warning - file synchronization error; attempting recovery ...\n";
const std::string kSummaryStart = "\n**** vor: execution summary ****";

struct ReadingMode {
  std::vector<std::string> flags;  // at verbosity 1 every mode names each file on a line
  bool restores;
};

const std::vector<ReadingMode> kModes = {
    {{"-tV"}, false}, {{"-ivV"}, false}, {{"-dvV"}, false}, {{"-xvV"}, true}};

class VorDamagedArchiveTest : public testsupport::ScratchVorTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= kFiles; ++i)
      testsupport::put_file(dir_.file("tree/f" + std::to_string(i)),
                            testsupport::pseudo_random_bytes(static_cast<std::size_t>(i) * 300, i));
    RunResult r = run({"-c", "-f", archive(), "tree"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bytes_ = testsupport::read_file(archive()).value_or("");
    ASSERT_EQ(bytes_.size() % kBlock, 0u);
    r = run({"-t", "-f", archive()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    names_ = testsupport::split_lines(r.out);
    ASSERT_EQ(names_.size(), kFiles + 1u);
  }

  // The index of the block holding the n-th file header (from 0), or of the
  // end block for n = -1.
  std::size_t header_block(int n) const {
    int seen = 0;
    for (std::size_t i = 0; i * kBlock < bytes_.size(); ++i) {
      const char* magic = bytes_.data() + i * kBlock + kMagicOffset;
      if (n < 0 && std::memcmp(magic, "7890", 4) == 0) return i;
      if (n >= 0 && std::memcmp(magic, "2345", 4) == 0 && seen++ == n) return i;
    }
    ADD_FAILURE() << "no such block in the archive";
    return 0;
  }

  // Writes the archive with `text` put over the bytes at `offset` of block
  // `block`, leaving its checksum as it was.
  void damage(std::size_t block, std::size_t offset, const std::string& text) {
    std::string damaged = bytes_;
    damaged.replace(block * kBlock + offset, text.size(), text);
    testsupport::write_file(archive(), damaged);
  }

  // Runs a reading mode on the archive file, or with the archive on its
  // standard input; an extraction goes into a fresh folder.
  RunResult read_with(const ReadingMode& mode, bool from_stdin) {
    std::vector<std::string> args = mode.flags;
    args.insert(args.end(), {"-f", from_stdin ? "-" : archive()});
    RunRequest req = request(args);
    if (from_stdin) req.stdin_text = testsupport::read_file(archive()).value_or("");
    if (mode.restores) {
      std::filesystem::remove_all(dir_.file("restored"));
      req.cwd = dir_.file("restored");
      mkdir(req.cwd.c_str(), 0755);
    }
    return testsupport::run_program(req);
  }

  // Each mode finds `expected` (in archive order), counts one checksum error
  // and reports `messages`; an extraction restores the files found.  Read
  // from a file, those are all the messages and the exit is a warning's;
  // read from a pipe that ends without an end block, more may follow.
  void expect_every_mode_reads(const std::vector<std::string>& expected, const std::string& messages,
                               bool from_stdin) {
    for (const ReadingMode& mode : kModes) {
      const std::string& what = mode.flags.front();
      RunResult r = read_with(mode, from_stdin);
      if (from_stdin) {
        EXPECT_NE(r.exit_code, 0) << what;
        EXPECT_EQ(r.err.substr(0, messages.size()), messages) << what;
      } else {
        EXPECT_EQ(r.exit_code, 1) << what << "\n" << r.err;
        EXPECT_EQ(r.err, messages) << what;
      }
      std::size_t summary = r.out.find(kSummaryStart);
      ASSERT_NE(summary, std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(testsupport::split_lines(r.out.substr(0, summary)), expected) << what;
      EXPECT_NE(r.out.find("\nChecksum errors:\t1\n", summary), std::string::npos) << what << r.out;
      if (mode.restores) expect_restored(expected);
    }
  }

  // The restored tree holds exactly the files found, as they were archived.
  void expect_restored(const std::vector<std::string>& expected) {
    testsupport::TreeSnapshot original = testsupport::snapshot_tree(dir_.file("tree"));
    testsupport::TreeSnapshot wanted;
    for (const std::string& name : expected) {
      if (name == "tree") continue;
      wanted[name.substr(5)] = original.at(name.substr(5));
    }
    EXPECT_EQ(testsupport::compare_trees(wanted, testsupport::snapshot_tree(dir_.file("restored/tree")),
                                         false),
              std::vector<std::string>{});
  }

  std::string bytes_;
  std::vector<std::string> names_;  // in archive order
};

// The sixth file's header reads as an end-of-archive block, but its checksum
// fails: only that file is lost, and the damage is told.
TEST_F(VorDamagedArchiveTest, HeaderReadingAsTheEndBlockLosesOnlyItsFile) {
  const int damaged = 6;
  std::size_t block = header_block(damaged);
  std::string name = bytes_.c_str() + block * kBlock;
  ASSERT_EQ(name, names_[damaged]);
  damage(block, kMagicOffset, "7890");
  std::vector<std::string> expected = names_;
  expected.erase(expected.begin() + damaged);
  expect_every_mode_reads(expected,
                          kLostSync + "vor: [W033] \"" + name + "\": warning - 1 block checksum errors\n",
                          false);
}

// The end block itself is damaged: every file is still read and the damage
// is told before the archive is found to end without its end block.  (Read
// from a file, that end is taken for the end of a volume of unknown size and
// the next one is asked for; a pipe ends at once.)
TEST_F(VorDamagedArchiveTest, DamagedEndBlockIsReported) {
  damage(header_block(-1), kVolumeOffset, "   5");
  expect_every_mode_reads(names_, kLostSync + "vor: [W033] \"\": warning - 1 block checksum errors\n",
                          true);
}

}  // namespace
