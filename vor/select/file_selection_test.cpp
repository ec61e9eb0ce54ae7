/*
 * Tests select_file step by step, and the name functions, by driving them through the shared
 * run_config, run_state and global_params. SetUp resets those globals along with the module's
 * names and archive identities, since the selection module keeps them at namespace scope from one
 * test to the next. The file helper builds a regular 0644 file owned by uid and gid 100 with every
 * time at 1000. reason turns an outcome into its skip text, or "" for a selected file. The default
 * mode 't' is a reading mode, while 'c' exercises creation.
 */
#include "vor/select/file_selection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "vor/select/pattern_file.h"
#include "vor/base/base_state.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

class FileSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_base_state();
    reset_global_params();
    forget_archive_identity();
    reset_selected_names();
  }
  void TearDown() override {
    // run_config is reset here as well, so options set by one test do not reach the next.
    run_config = RunConfig{};
    reset_selected_names();
  }

  static SelectionCandidate file(const std::string& path, mode_t mode = S_IFREG | 0644) {
    SelectionCandidate f;
    f.path = path;
    f.mode = mode;
    f.uid = 100;
    f.gid = 100;
    f.atime = f.mtime = f.ctime = 1000;
    return f;
  }

  static const char* reason(const SelectionCandidate& f, char mode = 't') {
    SelectionOutcome outcome = select_file(f, mode);
    EXPECT_EQ(outcome.selected, outcome.skip_reason == nullptr);
    // Returning "" rather than null lets EXPECT_STREQ compare selected files too.
    return outcome.skip_reason == nullptr ? "" : outcome.skip_reason;
  }
};

TEST_F(FileSelectionTest, EveryFileIsSelectedWithoutOptions) {
  EXPECT_STREQ(reason(file("a/b/c")), "");
  EXPECT_STREQ(reason(file("a", S_IFDIR | 0755), 'c'), "");
}

TEST_F(FileSelectionTest, DepthCountsSeparatorsAfterTheLeadingPrefix) {
  // With max_depth 1 the leading "./" or "/" is ignored, so only the three-component path is too
  // deep.
  run_config.options.max_depth_given = true;
  run_config.options.max_depth = 1;
  EXPECT_STREQ(reason(file("a/b")), "");
  EXPECT_STREQ(reason(file("./a/b")), "");
  EXPECT_STREQ(reason(file("/a/b")), "");
  EXPECT_STREQ(reason(file("a/b/c")), "too deep");
}

TEST_F(FileSelectionTest, ArchiveBeingWrittenIsSkippedWhenCreating) {
  // Two volumes are registered; inode 43 on the same device matches neither.
  add_archive_identity({7, 42});
  add_archive_identity({7, 50});
  SelectionCandidate f = file("out.vor");
  f.device = 7;
  f.inode = 42;
  EXPECT_STREQ(reason(f, 'c'), "archive file");
  // One report comes from the one refusal.
  EXPECT_EQ(message_count(209), 1);
  // The reading mode 'x' does not check for the archive file.
  EXPECT_STREQ(reason(f, 'x'), "");
  f.inode = 50;
  EXPECT_STREQ(reason(f, 'c'), "archive file");
  f.inode = 43;
  EXPECT_STREQ(reason(f, 'c'), "");
}

TEST_F(FileSelectionTest, DateSelectsLaterTimesOrWithBangNone) {
  run_config.options.newer_given = true;
  run_config.options.newer_time = 1000;
  SelectionCandidate f = file("f");
  // Every time equals newer_time 1000, and only a strictly later time selects.
  EXPECT_STREQ(reason(f), "excluded by -n flag");
  f.mtime = 1001;
  EXPECT_STREQ(reason(f), "");
  // With inversion on, the later mtime now refuses.
  run_config.options.newer_inverted = true;
  EXPECT_STREQ(reason(f), "excluded by -n flag");
  run_config.options.newer_times = kAccessTime | kModifyTime;
  f.mtime = 1000;
  f.atime = 1000;
  // Access and modify times are both 1000, so neither is later and the inverted test selects.
  EXPECT_STREQ(reason(f), "");
  f.atime = 5000;
  EXPECT_STREQ(reason(f), "excluded by -n flag");
  run_config.options.newer_inverted = false;
  run_config.options.newer_times = kChangeTime;
  // Only ctime counts now, and at 1000 it is not later.
  EXPECT_STREQ(reason(f), "excluded by -n flag");
  f.ctime = 2000;
  EXPECT_STREQ(reason(f), "");
}

TEST_F(FileSelectionTest, DirectoriesIgnoreTheDateUnlessDirDateSelect) {
  run_config.options.newer_given = true;
  run_config.options.newer_time = 5000;
  SelectionCandidate dir = file("d", S_IFDIR | 0755);
  // newer_time 5000 is after all of the directory's times, yet it passes until DIRDATESELECT is
  // set.
  EXPECT_STREQ(reason(dir), "");
  global_params.DIRDATESELECT = true;
  EXPECT_STREQ(reason(dir), "excluded by -n flag");
}

TEST_F(FileSelectionTest, OwnerMustBeTheOneAskedFor) {
  run_config.options.owner_given = true;
  run_config.options.owner_uid = 100;
  SelectionCandidate f = file("f");
  EXPECT_STREQ(reason(f), "");
  f.uid = 101;
  EXPECT_STREQ(reason(f), "excluded by -o flag");
}

TEST_F(FileSelectionTest, UnreadableFilesAreRefusedToOtherUsersWithC) {
  run_config.options.chown_to_caller = true;
  run_config.options.real_uid = 100;
  run_config.options.real_gid = 200;
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t permissions;
    const char* reason;
  };
  // Only the class that matches decides: the owner with 0044, the group with 0404 and others with
  // 0440 are refused, which gives the three messages 58 counted below.
  const Case cases[] = {
      {100, 1, 0400, ""}, {100, 1, 0044, "no read permission"}, {1, 200, 0040, ""},
      {1, 200, 0404, "no read permission"}, {1, 1, 0004, ""}, {1, 1, 0440, "no read permission"},
  };
  for (const Case& c : cases) {
    SelectionCandidate f = file("f", S_IFREG | c.permissions);
    f.uid = c.uid;
    f.gid = c.gid;
    EXPECT_STREQ(reason(f, 'c'), c.reason) << std::oct << c.permissions;
  }
  EXPECT_EQ(message_count(58), 3);
  run_config.options.real_uid = 0;
  SelectionCandidate f = file("f", S_IFREG);
  // A real uid of 0 skips the check even for a file with no permission bits.
  EXPECT_STREQ(reason(f, 'c'), "");
}

TEST_F(FileSelectionTest, TypesOfUApplyToReadingModesOnly) {
  run_config.options.overwrite_types_given = true;
  run_config.options.overwrite_types = kOverwriteDirectory | kOverwriteSymlink;
  // Only the directory and symlink bits are set, so regular and FIFO files are refused; creation
  // ignores -u.
  EXPECT_STREQ(reason(file("f")), "excluded by -u flag");
  EXPECT_STREQ(reason(file("d", S_IFDIR | 0755)), "");
  EXPECT_STREQ(reason(file("l", S_IFLNK | 0777)), "");
  EXPECT_STREQ(reason(file("p", S_IFIFO | 0644)), "excluded by -u flag");
  EXPECT_STREQ(reason(file("f"), 'c'), "");
}

TEST_F(FileSelectionTest, FileSystemMarksInReadingModes) {
  run_config.options.one_filesystem = true;
  run_config.options.file_args = {"/"};
  SelectionCandidate f = file("/etc/x");
  EXPECT_STREQ(reason(f), "");  // no marks at all
  f.fs_marks = kMarkPresent | kMarkRemote;
  // Marks without the root mark are refused when "/" is the only name.
  EXPECT_STREQ(reason(f), "not root filesystem");
  f.fs_marks = kMarkPresent | kMarkRootFilesystem;
  EXPECT_STREQ(reason(f), "");
  run_config.options.file_args = {"/", "/home"};
  f.fs_marks = kMarkPresent | kMarkRemote;
  // A second name switches the root check off.
  EXPECT_STREQ(reason(f), "");
  run_config.options.skip_remote = true;
  EXPECT_STREQ(reason(f), "remote filesystem");
  // Creation skips the file-system step.
  EXPECT_STREQ(reason(f, 'c'), "");
}

TEST_F(FileSelectionTest, ExcludePatternsApplyWithX) {
  char pattern_path[] = "/tmp/vor-xpat-XXXXXX";
  int fd = mkstemp(pattern_path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Two lines draw message 141, while the "*.o" pattern is still loaded, as the x.o refusal shows.
  std::ofstream(pattern_path) << "# comment\nxs *.o\nxs\nqq bad\n";
  global_params.VORXPAT = pattern_path;
  run_config.options.use_patterns = true;
  load_run_patterns();
  EXPECT_EQ(message_count(141), 2);
  EXPECT_STREQ(reason(file("dir/x.o")), "excluded by -X option");
  EXPECT_STREQ(reason(file("dir/x.c")), "");
  std::remove(pattern_path);
  // Reloading with the file gone reports message 140 once and leaves no pattern in force.
  load_run_patterns();
  EXPECT_EQ(message_count(140), 1);
  EXPECT_STREQ(reason(file("dir/x.o")), "");
}

TEST_F(FileSelectionTest, NamesGoToTheTreeAndWithPFToTheList) {
  add_name_to_selection("a/b");
  // A name of two components gives three nodes here; a name of one component gives two in the next
  // test.
  EXPECT_EQ(selected_name_tree().node_count(), 3u);
  EXPECT_TRUE(selected_name_list().names().empty());
  // With -P F on, later names also go to the list; "a/b" came before and is only in the tree.
  run_state().path_ordered_list = true;
  add_name_to_selection("c");
  EXPECT_EQ(selected_name_list().names(), (std::vector<std::string>{"c"}));
  // "a/b" is not on the list, so the tree is what answers here.
  EXPECT_EQ(match_selected_name("/a/b", [] { return true; }), kNameNamed);
  run_state().path_descend_named = false;
  // With the descend flag off the list answers, and its results for "./c" and then "c" differ.
  EXPECT_EQ(match_selected_name("./c", [] { return true; }), kNameBelow);
  EXPECT_EQ(match_selected_name("c", [] { return true; }), kNameNothingMore);
}

TEST_F(FileSelectionTest, NamesOf1024BytesAreRefused) {
  add_name_to_selection(std::string(1023, 'n'));
  // 1023 bytes is the longest accepted name; its one component gives two nodes.
  EXPECT_EQ(selected_name_tree().node_count(), 2u);
  add_name_to_selection(std::string(1024, 'n'));
  // The 1024-byte name leaves the tree unchanged and draws message 14 once.
  EXPECT_EQ(selected_name_tree().node_count(), 2u);
  EXPECT_EQ(message_count(14), 1);
}

TEST_F(FileSelectionTest, UnselectedNamesAreWarnedAbout) {
  add_name_to_selection("a");
  add_name_to_selection("b/c");
  // Only "a" is reached, so "b/c" gets the one warning.
  match_selected_name("a", [] { return true; });
  report_unselected_names();
  EXPECT_EQ(message_count(68), 1);
  rewind_selected_names();
  // After the rewind neither name counts as reached: two more warnings, three in all.
  report_unselected_names();
  EXPECT_EQ(message_count(68), 3);
}

}  // namespace
}  // namespace vor
