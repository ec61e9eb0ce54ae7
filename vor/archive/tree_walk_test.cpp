// The walk over real directories: the order entries are yielded in, and the
// rule that at most one directory of the walk is open at any time.
#include "vor/archive/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "vor/device/process_state.h"
#include "vor/select/file_selection.h"
#include "run_program.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

SystemCalls real_calls = real_system_calls();
std::vector<std::string> yielded;
int open_directories = 0;
int most_open_directories = 0;
int opens_of_failing = 0;
std::string failing_directory;  // its reopening fails
int failing_open_number = 0;    // which open of it fails, 0: none

DIR* counting_opendir(const char* path) {
  if (path == failing_directory && ++opens_of_failing == failing_open_number) {
    errno = EMFILE;
    return nullptr;
  }
  DIR* stream = real_calls.opendir(path);
  if (stream != nullptr) most_open_directories = std::max(most_open_directories, ++open_directories);
  return stream;
}

int counting_closedir(DIR* stream) {
  --open_directories;
  return real_calls.closedir(stream);
}

// The paths yielded from `top` on (the components above it come first).
std::string walked_top;
void collect(FileRecord& record) {
  if (!yielded.empty() || record.path == walked_top) yielded.push_back(record.path);
}

// The paths below `directory` depth first in the order the file system
// lists them, directories before their contents.
void list_in_system_order(const std::string& directory, std::vector<std::string>* paths) {
  std::vector<std::pair<std::string, bool>> entries;
  DIR* stream = real_calls.opendir(directory.c_str());
  ASSERT_NE(stream, nullptr) << directory;
  while (struct dirent* entry = real_calls.readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name, entry->d_type == DT_DIR);
  }
  real_calls.closedir(stream);
  for (const auto& [name, is_directory] : entries) {
    paths->push_back(directory + "/" + name);
    if (is_directory) list_in_system_order(directory + "/" + name, paths);
  }
}

class TreeWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = system_calls;
    reset_process_state();
    run_state().current_mode = 'c';
    run_state().no_interaction = true;
    yielded.clear();
    open_directories = most_open_directories = 0;
    opens_of_failing = failing_open_number = 0;
    failing_directory.clear();
    walked_top.clear();
    system_calls.opendir = counting_opendir;
    system_calls.closedir = counting_closedir;
  }
  void TearDown() override {
    system_calls = saved_;
    reset_selected_names();
  }

  // A wide directory, many batches of entries long, with subdirectories met
  // all along it, some of them nested.
  std::string build_wide_tree() {
    std::string top = dir_.file("wide");
    walked_top = top;
    mkdir(top.c_str(), 0755);
    for (int i = 0; i < 1500; ++i)
      testsupport::write_file(top + "/file-with-a-longer-name-" + std::to_string(i), "x");
    for (int i = 0; i < 60; ++i) {
      std::string sub = top + "/sub" + std::to_string(i);
      mkdir(sub.c_str(), 0755);
      testsupport::write_file(sub + "/inner", "y");
      if (i % 7 != 0) continue;
      mkdir((sub + "/deeper").c_str(), 0755);
      testsupport::write_file(sub + "/deeper/deepest", "z");
    }
    return top;
  }

  SystemCalls saved_{};
  testsupport::TempDir dir_;
};

TEST_F(TreeWalkTest, EntriesComeInFileSystemOrderWithOneDirectoryOpen) {
  std::string top = build_wide_tree();
  std::vector<std::string> expected{top};
  list_in_system_order(top, &expected);
  add_name_to_selection(top);
  walk_selected_names(collect);
  EXPECT_EQ(yielded, expected);
  EXPECT_EQ(most_open_directories, 1);
  EXPECT_EQ(open_directories, 0);
}

TEST_F(TreeWalkTest, ADirectoryThatCannotBeOpenedAgainEndsItsReading) {
  std::string top = build_wide_tree();
  std::vector<std::string> all{top};
  list_in_system_order(top, &all);
  failing_directory = top;
  failing_open_number = 2;  // the first reopening after a batch
  add_name_to_selection(top);
  walk_selected_names(collect);
  EXPECT_EQ(message_count(16), 1);
  ASSERT_GT(yielded.size(), 1u);
  ASSERT_LT(yielded.size(), all.size());
  EXPECT_TRUE(std::equal(yielded.begin(), yielded.end(), all.begin())) << "a prefix of the full walk";
  EXPECT_EQ(open_directories, 0);
}

}  // namespace
}  // namespace vor
