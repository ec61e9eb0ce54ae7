// The tree snapshot and comparison that the archive round-trip tests rely on
// must see every kind of difference they are meant to catch.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "file_tree.h"
#include "run_program.h"

namespace {

using testsupport::TempDir;

// cp -a keeps modes, times, symbolic links and hard links, so the copy starts out identical; the
// quotes let names with blanks pass the shell. An ASSERT in a void function only ends this helper,
// not the calling test.
void copy_tree(const std::string& from, const std::string& to) {
  std::string command = "cp -a '" + from + "' '" + to + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(FileTreeTest, ExactCopyHasNoDifferences) {
  TempDir dir;
  testsupport::build_sample_tree(dir.file("a"));
  copy_tree(dir.file("a"), dir.file("b"));
  auto diffs = testsupport::compare_trees(testsupport::snapshot_tree(dir.file("a")),
                                          testsupport::snapshot_tree(dir.file("b")));
  // The message, and so diffs.front(), is only evaluated when the expectation fails, that is when
  // diffs is not empty.
  EXPECT_TRUE(diffs.empty()) << diffs.front();
}

// Each case changes one thing in a fresh copy and checks that some difference line contains the
// expected text; a substring is matched because the full lines also carry the values.
TEST(FileTreeTest, EachKindOfChangeIsSeen) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    const char* expected;
  } cases[] = {
      {"contents", [](const std::string& r) { testsupport::write_file(r + "/one", "y"); }, "one: contents differ"},
      {"mode", [](const std::string& r) { chmod((r + "/private").c_str(), 0644); }, "private: permissions"},
      {"owner", [](const std::string& r) { lchown((r + "/empty").c_str(), 77, 77); }, "empty: owner differs"},
      {"link target", [](const std::string& r) {
         unlink((r + "/dangling-link").c_str());
         symlink("elsewhere", (r + "/dangling-link").c_str());
       }, "dangling-link: link target"},
      {"missing", [](const std::string& r) { unlink((r + "/fifo").c_str()); }, "fifo: missing"},
      {"hard link", [](const std::string& r) {
         // The new file has the same contents, so only the hard-link grouping changes between the
         // trees.
         unlink((r + "/dir/hardlink").c_str());
         testsupport::write_file(r + "/dir/hardlink", "same inode\n");
       }, "hard-link group"},
      {"mtime", [](const std::string& r) {
         // Both times are set to 5 seconds after the epoch; compare_trees compares times by
         // default, so the mtime line appears.
         struct timeval t[2] = {{5, 0}, {5, 0}};
         utimes((r + "/block").c_str(), t);
       }, "block: mtime"},
  };
  for (const Case& c : cases) {
    // A new directory per case keeps one case's change from showing up in the next.
    TempDir dir;
    testsupport::build_sample_tree(dir.file("a"));
    copy_tree(dir.file("a"), dir.file("b"));
    c.change(dir.file("b"));
    auto diffs = testsupport::compare_trees(testsupport::snapshot_tree(dir.file("a")),
                                            testsupport::snapshot_tree(dir.file("b")));
    bool seen = false;
    for (const auto& d : diffs) seen = seen || d.find(c.expected) != std::string::npos;
    EXPECT_TRUE(seen) << c.name;
  }
}

}  // namespace
