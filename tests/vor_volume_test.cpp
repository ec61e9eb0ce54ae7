// Multi-volume archives on plain files: a volume already written in the run
// is never written over without the operator's word, an operator's reply
// file that ends never loops or overwrites, and a listing that meets the
// wrong volume says so instead of reading it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_tree.h"
#include "run_program.h"
#include "terminal_session.h"
#include "vor_test.h"

namespace testsupport {
namespace {

constexpr std::size_t kVolumeFieldOffset = 180;
constexpr std::size_t kMagicOffset = 176;
constexpr std::size_t kVolumeBytes = 200 * 1024;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class VolumeTest : public VorTest {
 protected:
  void SetUp() override {
    source_ = dir_.file("work/src");
    put_file(source_ + "/keep", "small\n");
  }

  // Files of 100 KB each: two fill one 200 KB volume.
  void add_files(int count) {
    for (int i = 0; i < count; ++i)
      put_file(source_ + "/f" + std::to_string(i), pseudo_random_bytes(100 * 1024, 7 + i));
  }

  std::string volume(int n) const { return dir_.file("v" + std::to_string(n)); }

  std::vector<std::string> device_args(int count) const {
    std::vector<std::string> args;
    for (int i = 1; i <= count; ++i) {
      args.push_back("-f");
      args.push_back(volume(i));
    }
    return args;
  }

  // Runs vor with replies from a file holding `replies`; the prompts go to
  // a file, returned in `prompts`.
  RunResult run_with_replies(std::vector<std::string> args, const std::string& replies, std::string* prompts) {
    write_file(dir_.file("replies"), replies);
    write_file(dir_.file("prompts"), "");
    args.insert(args.begin(), {"-I", "q," + dir_.file("prompts"), "-I", "r," + dir_.file("replies")});
    RunResult r = run_vor(args);
    *prompts = read_file(dir_.file("prompts")).value_or("");
    return r;
  }

  // The first block of a volume file: kind and volume number (from 1).
  static std::string first_block_kind(const std::string& path) {
    std::string data = read_file(path).value_or("");
    return data.size() < 2048 ? "" : data.substr(kMagicOffset, 4);
  }
  static int volume_number(const std::string& path) {
    std::string data = read_file(path).value_or("");
    return data.size() < 2048 ? -1 : std::stoi(data.substr(kVolumeFieldOffset, 4), nullptr, 16) + 1;
  }

  std::string source_;
};

std::vector<std::string> creation(std::vector<std::string> devices) {
  std::vector<std::string> args = {"-c", "-s", "200k", "-b", "20k"};
  args.insert(args.end(), devices.begin(), devices.end());
  args.push_back("src");
  return args;
}

// Five volumes onto four names: the fifth comes back to the first name, which
// holds volume 1 of this very archive.
TEST_F(VolumeTest, WrapOntoTheFirstNameIsCaughtByOverwriteProtection) {
  add_files(9);
  struct Case {
    const char* title;
    const char* replies;
    const char* last_line;
  } cases[] = {
      {"operator quits", "\ny\nq\n", "vor: [E201] user entered Q => QUIT in routine [overwrite_check]"},
      {"reply file ends", "\ny\n", "vor: [E196] error - attempt limit exceeded ... VOR terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (int i = 1; i <= 4; ++i) unlink(volume(i).c_str());
    std::string prompts;
    RunResult r = run_with_replies(creation(device_args(4)), c.replies, &prompts);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(contains(prompts, "vor: [A121] load volume 5 - press ENTER to continue on device '" + volume(1) + "'"))
        << prompts;
    EXPECT_TRUE(contains(prompts, "vor: [A199] OVERWRITE PROTECT: this is volume [1] of current backup archive\a\n"
                                  "vor: [A200] insert another volume and press ENTER to continue\n"
                                  "vor: [Q120] (C)ontinue  (O)verwrite  (Q)uit [default: C] >> "))
        << prompts;
    std::vector<std::string> errors = split_lines(r.err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), c.last_line);
    EXPECT_EQ(first_block_kind(volume(1)), "1234");
    EXPECT_EQ(volume_number(volume(1)), 1);
    EXPECT_EQ(read_file(volume(1))->size(), kVolumeBytes);
  }
}

// One name, replies from a file that ends at the second volume: the empty
// answers never mean "overwrite", and the first volume stays whole.
TEST_F(VolumeTest, EndedReplyFileNeverRewritesThePreviousVolume) {
  add_files(3);
  struct Case {
    const char* title;
    const char* replies;
  } cases[] = {
      {"name confirmation refused by the ended file", ""},
      {"file name confirmed, then the protection question", "\ny\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    unlink(volume(1).c_str());
    std::string prompts;
    RunResult r = run_with_replies(creation(device_args(1)), c.replies, &prompts);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(split_lines(r.err).back(), "vor: [E196] error - attempt limit exceeded ... VOR terminated");
    EXPECT_EQ(first_block_kind(volume(1)), "1234");
    EXPECT_EQ(read_file(volume(1))->size(), kVolumeBytes);
  }
  EXPECT_TRUE(contains(read_file(dir_.file("prompts")).value_or(""),
                       "vor: [A199] OVERWRITE PROTECT: volume not changed\a\n"));
}

// At a terminal: the same medium offered again is named as not changed, and
// Quit ends the run with the volume intact.
TEST_F(VolumeTest, SameMediumAtATerminalIsNotWrittenOver) {
  add_files(3);
  RunRequest request = vor_request(creation(device_args(1)));
  TerminalSession session(request);
  ASSERT_TRUE(session.expect("load volume 2 - press ENTER to continue on device '" + volume(1) + "'"));
  ASSERT_TRUE(session.expect(">> "));
  session.answer("");
  ASSERT_TRUE(session.expect("overwrite file \"" + volume(1) + "\" ? [y/n] [default: n] >> "));
  session.answer("y");
  ASSERT_TRUE(session.expect("OVERWRITE PROTECT: volume not changed"));
  ASSERT_TRUE(session.expect("(C)ontinue  (O)verwrite  (Q)uit [default: C] >> "));
  session.answer("q");
  EXPECT_EQ(session.wait(), 2);
  EXPECT_TRUE(contains(session.output(), "user entered Q => QUIT in routine [overwrite_check]"));
  EXPECT_EQ(volume_number(volume(1)), 1);
  EXPECT_EQ(read_file(volume(1))->size(), kVolumeBytes);
}

// MOUNTCMD and UNMOUNTCMD as a tape changer: mounting moves the volume's
// slot file to the drive path, unmounting moves it back; both log their
// arguments.  A three-volume creation and its listing run without a prompt.
TEST_F(VolumeTest, MountCommandsChangeTheMediaWithoutQuestions) {
  add_files(5);
  std::string slots = dir_.file("slots");
  mkdir(slots.c_str(), 0755);
  std::string calls = dir_.file("calls");
  std::string mount = dir_.file("mount.sh");
  std::string unmount = dir_.file("unmount.sh");
  put_file(mount,
           "#!/bin/sh\necho \"mount $*\" >> " + calls + "\n"
           "if [ -f " + slots + "/$2 ]; then mv " + slots + "/$2 \"$1\"; fi\n", 0755);
  put_file(unmount, "#!/bin/sh\necho \"unmount $*\" >> " + calls + "\nmv \"$1\" " + slots + "/$2\n", 0755);
  std::string drive = dir_.file("drive");
  Env env = {{"MOUNTCMD", mount}, {"UNMOUNTCMD", unmount}};
  RunResult made = run_program(vor_request(creation({"-f", drive}), env));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(volume_number(slots + "/1"), 1);
  EXPECT_EQ(volume_number(slots + "/2"), 2);
  EXPECT_EQ(volume_number(slots + "/3"), 3);
  EXPECT_EQ(read_file(calls).value_or(""), "mount " + drive + " 1 c 200\nunmount " + drive + " 1 c 200\n"
                                           "mount " + drive + " 2 c 200\nunmount " + drive + " 2 c 200\n"
                                           "mount " + drive + " 3 c 200\nunmount " + drive + " 3 c " +
                                           std::to_string(read_file(slots + "/3")->size() / 1024) + "\n");
  RunResult listed = run_program(vor_request({"-t", "-s", "200k", "-b", "20k", "-f", drive}, env));
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(contains(listed.out, "src/f4")) << listed.out;
}

class VolumeListingTest : public VolumeTest {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    add_files(2);
    // Larger than a volume: a listing seeks from volume 2 past volumes 3 and
    // 4 to the last file, on volume 5.
    put_file(source_ + "/large", pseudo_random_bytes(550 * 1024, 3));
    put_file(source_ + "/z_last", pseudo_random_bytes(60 * 1024, 11));
    RunResult made = run_vor(creation(device_args(5)));
    ASSERT_EQ(made.exit_code, 1) << made.err;  // the names have no table entries
    ASSERT_EQ(volume_number(volume(5)), 5);
    complete_ = run_vor(listing());
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> args = {"-t", "-s", "200k", "-b", "20k"};
    std::vector<std::string> devices = device_args(5);
    args.insert(args.end(), devices.begin(), devices.end());
    return args;
  }
  void swap_volumes(int a, int b) {
    std::string spare = dir_.file("spare");
    ASSERT_EQ(rename(volume(a).c_str(), spare.c_str()), 0);
    ASSERT_EQ(rename(volume(b).c_str(), volume(a).c_str()), 0);
    ASSERT_EQ(rename(spare.c_str(), volume(b).c_str()), 0);
  }

  RunResult complete_;
};

TEST_F(VolumeListingTest, SkippedVolumeTakesTheNameOfItsNumber) {
  EXPECT_EQ(complete_.exit_code, 1) << complete_.err;
  EXPECT_TRUE(contains(complete_.out, "src/large")) << complete_.out;
  EXPECT_TRUE(contains(complete_.out, "src/z_last")) << complete_.out;
  EXPECT_FALSE(contains(complete_.err, "[W011]")) << complete_.err;
  EXPECT_FALSE(contains(complete_.err, "[W110]")) << complete_.err;
  for (const std::string& line : split_lines(complete_.err))
    EXPECT_TRUE(contains(line, "[W133] warning - no entry for device")) << line;
}

TEST_F(VolumeListingTest, SwappedVolumesAreNamedAndReloadReadsTheRightOne) {
  swap_volumes(2, 3);
  struct Case {
    const char* title;
    std::string replies;
    int exit_code;
    const char* last_line;
  } cases[] = {
      {"reply file ends", "", 2, "vor: [E196] error - attempt limit exceeded ... VOR terminated"},
      {"operator quits", "q\n", 2, "vor: [E201] user entered Q => QUIT in routine [bad_vol]"},
      {"reload with the right names", "r\nn\n" + volume(3) + "\n", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string prompts;
    RunResult r = run_with_replies(listing(), c.replies, &prompts);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, "vor: [W110] warning - found volume 3, expecting 2\n")) << r.err;
    EXPECT_TRUE(contains(prompts, "vor: [Q120] (R)eload  (C)ontinue  (S)hell  (Q)uit [default: R] >> ")) << prompts;
    if (c.last_line != nullptr) {
      EXPECT_EQ(split_lines(r.err).back(), c.last_line);
      EXPECT_NE(r.out, complete_.out);
    } else {
      EXPECT_EQ(r.out, complete_.out);
    }
  }
}

}  // namespace
}  // namespace testsupport
