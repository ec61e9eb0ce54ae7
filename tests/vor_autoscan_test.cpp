// End-to-end tests of the read-back after a creation ("autoscan"): which
// creations read their volumes back, what the log and a verbose run show,
// and a two-volume creation onto plain files whose volumes are each read
// back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "file_tree.h"
#include "vor_test.h"

namespace testsupport {
namespace {

using Strings = std::vector<std::string>;

constexpr std::size_t kVolumeBytes = 200 * 1024;

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class AutoscanTest : public VorTest {
 protected:
  void SetUp() override { put_file(dir_.file("work/src/data.txt"), "some data\n"); }
  std::string table() const { return dir_.file("scan-vortab"); }
  static Strings texts(const RunResult& r) {
    Strings t;
    for (const std::string& line : r.log_lines) t.push_back(log_text(line));
    return t;
  }
  // Log texts that start with one of `tags` ("[L151]" ...), in order, up
  // to their volume number (the time and rate that follow vary).
  static Strings tagged(const RunResult& r, const Strings& tags) {
    Strings kept;
    for (const std::string& text : texts(r)) {
      for (const std::string& tag : tags)
        if (starts_with(text, tag)) kept.push_back(text.substr(0, text.find(']', text.find("volume [")) + 1));
    }
    return kept;
  }
  std::string volume(int n) const { return dir_.file("v" + std::to_string(n)); }
};

TEST_F(AutoscanTest, ACreationReadsItsVolumeBackUnlessItMayNot) {
  struct Case {
    std::string entry;  // options of the archive's entry; "none": no entry
    Strings options;
    bool scanned;
  } cases[] = {
      {"", {"-c"}, true},
      {"", {"-cv"}, true},
      {"", {"-cA"}, false},
      {"", {"-cF"}, false},
      {"", {"-ci"}, false},
      {"", {"-cd"}, false},
      {" noautoscan", {"-c"}, false},
      {"none", {"-c"}, false},
  };
  for (const Case& c : cases) {
    std::string label = c.options[0] + c.entry;
    unlink(archive().c_str());
    write_file(table(), c.entry == "none" ? "# no devices\n" : archive() + c.entry + "\n");
    Strings args = c.options;
    for (const std::string& arg : {std::string("-f"), archive(), std::string("src")}) args.push_back(arg);
    RunResult r = run_vor(args, {{"VORTAB", table()}});
    EXPECT_EQ(r.exit_code, 0) << label << "\n" << r.err;
    EXPECT_EQ(r.err, "") << label;
    Strings scan = tagged(r, {"[L178]", "[L151]"});
    if (c.scanned) {
      EXPECT_EQ(scan, (Strings{"[L178] rewinding volume [1]", "[L151] autoscan of 10 blocks (20 kbytes) on volume [1]"}))
          << label;
    } else {
      EXPECT_TRUE(scan.empty()) << label;
    }
    bool shown = r.out.find("vor: [I150] autoscan of 10 blocks (20 kbytes) on volume [1], ") != std::string::npos;
    EXPECT_EQ(shown, c.scanned && c.options[0] == "-cv") << label << "\n" << r.out;
  }
  // To standard output: never read back.
  write_file(table(), "-\n");
  RunResult piped = run_vor({"-c", "-f", "-", "src"}, {{"VORTAB", table()}});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(tagged(piped, {"[L178]", "[L151]"}).empty());
}

TEST_F(AutoscanTest, EachVolumeOfATwoVolumeCreationIsReadBackAfterItIsWritten) {
  for (int i = 0; i < 3; ++i)
    put_file(dir_.file("work/src/f" + std::to_string(i)), pseudo_random_bytes(100 * 1024, 11 + i));
  write_file(table(), volume(1) + " size=200k\n" + volume(2) + " size=200k\n");
  for (bool no_autoscan : {false, true}) {
    SCOPED_TRACE(no_autoscan ? "-A" : "with autoscan");
    unlink(volume(1).c_str());
    unlink(volume(2).c_str());
    RunResult r = run_vor({no_autoscan ? "-cA" : "-c", "-b", "20k", "-f", volume(1), "-f", volume(2), "src"},
                          {{"VORTAB", table()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    long second_blocks = static_cast<long>(read_file(volume(2))->size() / 2048);
    ASSERT_EQ(read_file(volume(1))->size(), kVolumeBytes);
    char second[96];
    std::snprintf(second, sizeof second, "%ld blocks (%ld KBytes) on volume [2]", second_blocks, second_blocks * 2);
    char second_scan[96];
    std::snprintf(second_scan, sizeof second_scan, "%ld blocks (%ld kbytes) on volume [2]", second_blocks,
                  second_blocks * 2);
    Strings expected = {"[L182] wrote 100 blocks (200 KBytes) on volume [1]",
                        "[L178] rewinding volume [1]",
                        "[L151] autoscan of 100 blocks (200 kbytes) on volume [1]",
                        std::string("[L182] wrote ") + second,
                        "[L178] rewinding volume [2]",
                        std::string("[L151] autoscan of ") + second_scan};
    if (no_autoscan) expected = {expected[0], expected[3]};
    EXPECT_EQ(tagged(r, {"[L182]", "[L178]", "[L151]"}), expected);
    // What was read back lists whole.
    RunResult listed = run_vor({"-t", "-f", volume(1), "-f", volume(2)}, {{"VORTAB", table()}});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    for (const char* name : {"src/f0", "src/f1", "src/f2"}) EXPECT_NE(listed.out.find(name), std::string::npos) << name;
  }
}

// A FIFO of the table passes the archive on to its reader: nothing is left
// to read back, and the creation must not wait for a writer to reopen it.
TEST_F(AutoscanTest, AFifoOfTheTableIsNotReadBack) {
  std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(table(), fifo + "\n");
  std::string passed;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char data[65536];
    for (ssize_t got; fd >= 0 && (got = read(fd, data, sizeof data)) > 0;) passed.append(data, static_cast<size_t>(got));
    if (fd >= 0) close(fd);
  });
  RunResult r = run_vor({"-c", "-f", fifo, "src"}, {{"VORTAB", table()}});
  // A reader still waiting for a writer is let go.
  int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(last_line(r.err), "vor: [W183] skipped autoscan of volume [1]: a pipe, FIFO or socket cannot be read back");
  EXPECT_TRUE(tagged(r, {"[L178]", "[L151]"}).empty());
  EXPECT_EQ(passed.size(), 10u * 2048u);
}

}  // namespace
}  // namespace testsupport
