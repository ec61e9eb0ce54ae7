/*
 * Tests the archive-name check through the prompts it writes and the answers it reads. The fixture
 * moves into the capture directory and makes a directory, a file and a fifo there, so that
 * relative names hit them. Most behaviour is covered by one table: each row sets the create
 * option, supplies the replies, and compares both the verdict and the exact prompt text. The
 * remaining tests cover the listing message, the mount command, turning the name check off, and
 * the quit path.
 */
#include "vor/base/archive_name_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

// A new absolute name outside any "tmp" path.
const std::string kNewAbsolute = "/vor-no-such-dir/archive";

// Every question carries Q120 and the default "n"; alerts carry their own number after an "A" and
// end in a newline, and the two are concatenated into the expected prompt text.
std::string question(const std::string& text) { return "vor: [Q120] " + text + " [default: n] >> "; }
std::string alert(int number, const std::string& text) {
  return "vor: [A" + std::to_string(number) + "] " + text + "\n";
}

class ArchiveNameCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd(nullptr, 0) allocates its result, which is why TearDown frees it.
    previous_dir_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(capture_.dir().c_str()), 0);
    ASSERT_EQ(mkdir("dir", 0755), 0);
    std::ofstream("file") << "x";
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    run_config.options.create = true;
  }
  void TearDown() override {
    if (previous_dir_ != nullptr && chdir(previous_dir_) != 0) ADD_FAILURE() << "chdir back";
    free(previous_dir_);
  }
  char* previous_dir_ = nullptr;
  ReportCapture capture_;
};

struct NameCase {
  const char* title;
  std::string name;
  bool create;
  bool not_in_table;
  const char* replies;
  bool accepted;
  std::string prompts;
};

TEST_F(ArchiveNameCheckTest, Cases) {
  // The "tmp path" row passes without a question only if this directory's absolute path contains
  // "tmp".
  const std::string dir = capture_.dir();
  const NameCase cases[] = {
      {"new relative name", "archive", true, true, "", true, ""},
      {"new name of three characters", "abc", true, true, "", true, ""},
      {"new name of two characters", "ab", true, true, "y\n", true,
       alert(189, "\"ab\" is not a device") + question("create archive file with name \"ab\" ? [y/n]")},
      {"new absolute name, default answer", kNewAbsolute, true, true, "\n", false,
       alert(189, "\"" + kNewAbsolute + "\" is not a device") +
           question("create archive file with name \"" + kNewAbsolute + "\" ? [y/n]")},
      {"new absolute name, yes", kNewAbsolute, true, true, "Y\n", true,
       alert(189, "\"" + kNewAbsolute + "\" is not a device") +
           question("create archive file with name \"" + kNewAbsolute + "\" ? [y/n]")},
      {"new name in a tmp path", dir + "/new", true, true, "", true, ""},
      {"new name below /dev", "/dev/vor-no-such", true, true, "n\n", false,
       alert(189, "\"/dev/vor-no-such\" is not a device") +
           question("create archive file with name \"/dev/vor-no-such\" ? [y/n]")},
      {"new absolute name when reading", kNewAbsolute, false, true, "", true, ""},
      {"existing directory", "dir", true, true, "y\n", false, ""},
      {"existing directory when reading", "dir", false, true, "", true, ""},
      {"existing file, overwrite", "file", true, true, "y\n", true,
       alert(190, "file \"file\" already exists") + question("overwrite file \"file\" ? [y/n]")},
      {"existing file, keep", "file", true, true, "n\n", false,
       alert(190, "file \"file\" already exists") + question("overwrite file \"file\" ? [y/n]")},
      {"existing file when reading", "file", false, true, "", true, ""},
      {"existing pipe", "fifo", true, true, "", true, alert(190, "file \"fifo\" already exists")},
      {"the null device", "/dev/null", true, true, "", true, ""},
      {"a device without table entry", "/dev/zero", true, true, "n\n", false,
       question("use device \"/dev/zero\" ? [y/n]")},
      {"a device with table entry", "/dev/zero", true, false, "", true, ""},
      {"control character refused", "a\tb", true, true, "n\n", false,
       question("\"a\\011b\" is an unusual device name, use it anyway? [y/n]")},
      {"control character accepted", "a\tb", true, true, "y\n", true,
       question("\"a\\011b\" is an unusual device name, use it anyway? [y/n]")},
      {"looks like quit, continue", "quit", true, true, "c\n", true,
       "vor: [Q120] (Q)uit  (C)ontinue [default: Q] >> "},
  };
  for (const NameCase& c : cases) {
    // The option is set per row because the rows share one fixture and run in order.
    run_config.options.create = c.create;
    // A reply of "\n" takes the question's default, "n"; an empty string supplies no answer at
    // all, for rows that expect no question.
    capture_.answer_from(c.replies);
    EXPECT_EQ(check_archive_name(c.name, c.not_in_table), c.accepted) << c.title;
    EXPECT_EQ(capture_.prompts(), c.prompts) << c.title;
  }
}

TEST_F(ArchiveNameCheckTest, ExistingDirectoryIsRefusedWith205) {
  capture_.answer_from("");
  EXPECT_FALSE(check_archive_name("dir", true));
  EXPECT_EQ(capture_.listing(), std::vector<std::string>{"vor: [I205] \"dir\" is an existing directory"});
}

TEST_F(ArchiveNameCheckTest, MountCommandAcceptsAnExistingFile) {
  global_params.MOUNTCMD = "/bin/true";
  capture_.answer_from("");
  EXPECT_TRUE(check_archive_name("file", true));
  EXPECT_EQ(capture_.prompts(), "");
}

TEST_F(ArchiveNameCheckTest, NameCheckCanBeTurnedOff) {
  global_params.DEVNAMECHECK = false;
  capture_.answer_from("");
  EXPECT_TRUE(check_archive_name(kNewAbsolute, true));
  EXPECT_EQ(capture_.prompts(), "");
}

TEST_F(ArchiveNameCheckTest, QuitAnswerEndsTheRun) {
  for (const char* reply : {"q\n", "\n"}) {
    capture_.answer_from(reply);
    // EXPECT_EXIT runs the call in a separate process. Both "q" and a bare newline (the default Q)
    // must end it with code 2 and E201.
    EXPECT_EXIT(check_archive_name("exit", true), ::testing::ExitedWithCode(2),
                "\\[E201\\] user entered Q => QUIT in routine \\[nameconfirm\\]");
  }
}

TEST(ArchiveNameTextTest, QuitAndExitLookAlikes) {
  for (const char* name : {"q", "Q", "x", "qq", "xXqQ", "quit", "qu", "exit", "ex", "example"})
    EXPECT_TRUE(looks_like_quit_or_exit(name)) << name;
  // "Quit" fails because the prefix test is case-sensitive and 'u' is not a quit letter; " q"
  // fails on its leading space.
  for (const char* name : {"", "Quit", "EXIT", "xa", "q1", "/dev/rmt0", "a", "tape.vor", " q"})
    EXPECT_FALSE(looks_like_quit_or_exit(name)) << name;
}

TEST(ArchiveNameTextTest, PrintableCopyUsesThreeOctalDigits) {
  EXPECT_EQ(printable_name("plain name"), "plain name");
  // DEL (\177) and \377 count as unprintable; \377 also checks that bytes above 127 are escaped
  // correctly.
  EXPECT_EQ(printable_name(std::string("a\001b\nc\177\377", 7)), "a\\001b\\012c\\177\\377");
  EXPECT_EQ(printable_name(std::string("\0", 1)), "\\000");
}

}  // namespace
}  // namespace vor
