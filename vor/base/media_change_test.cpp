/*
 * Drives media_change with scripted operator replies. Each case checks the device returned, the
 * prompt transcript, the typed label and the archive name. ReportCapture feeds the replies and
 * records prompts and listing lines. The module keeps its flags between calls, so every test, and
 * every table case, resets them first.
 */
#include "vor/base/media_change.h"

#include <gtest/gtest.h>

#include "vor/base/report_capture.h"

namespace vor {
namespace {

using testing_support::ReportCapture;

// The alert ends with the bell that media_change passes, then a newline. Query prompts leave the
// reply on the prompt line.
const std::string kLoad = "vor: [A121] load volume 2 - press ENTER to continue on device '/dev/tape'\a\n";
const std::string kFullChoice = "vor: [Q120] (C)ontinue  (L)abel  (N)ew device  (Q)uit [default: C] >> ";
const std::string kReadChoice = "vor: [Q120] (C)ontinue  (N)ew device  (Q)uit [default: C] >> ";
const std::string kShortChoice = "vor: [Q120] (C)ontinue  (L)abel [default: C] >> ";
const std::string kLabelPrompt = "vor: [A242] enter label for volume 2: \n";
const std::string kDevicePrompt = "vor: [Q195] enter new device name [default: /dev/tape] >> ";

class MediaChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_media_change_state();
    run_state().current_mode = 'c';
    run_state().archive = "/dev/tape";
    run_config.options.devices = {"/dev/tape"};
  }
  void TearDown() override { reset_media_change_state(); }
  ReportCapture capture_;
};

// replies is the script read by the prompts, result is the expected return value, prompts is the
// whole expected transcript, and label is the expected run_state().label.
struct DialogueCase {
  const char* title;
  char mode;
  const char* replies;
  const char* result;
  std::string prompts;
  const char* label;
};

TEST_F(MediaChangeTest, Dialogues) {
  // Mode 'x' stands for a mode that does not create. There a typed device ends the dialogue at
  // once. In creation a typed device leads to the short list, and a label taken after it ends the
  // dialogue.
  const DialogueCase cases[] = {
      {"empty answer continues", 'c', "\n", "", kLoad + kFullChoice, ""},
      {"reading modes offer no label", 'x', "c\n", "", kLoad + kReadChoice, ""},
      {"label, then continue", 'c', "l\nMONDAY\nc\n", "", kLoad + kFullChoice + kLabelPrompt + kFullChoice,
       "MONDAY"},
      {"new device, then the short list", 'c', "n\n/dev/other\nl\nTUESDAY\n", "/dev/other",
       kLoad + kFullChoice + kDevicePrompt + kShortChoice + kLabelPrompt, "TUESDAY"},
      {"new device, then continue", 'c', "N\n/dev/other\n\n", "/dev/other",
       kLoad + kFullChoice + kDevicePrompt + kShortChoice, ""},
      {"empty device name keeps the device", 'c', "n\n\nc\n", "",
       kLoad + kFullChoice + kDevicePrompt + kFullChoice, ""},
      {"new device while reading ends at once", 'x', "n\n/dev/other\n", "/dev/other",
       kLoad + kReadChoice + kDevicePrompt, ""},
  };
  for (const DialogueCase& c : cases) {
    reset_media_change_state();
    run_state().current_mode = c.mode;
    run_state().archive = "/dev/tape";
    run_state().label.clear();
    capture_.answer_from(c.replies);
    EXPECT_EQ(media_change(2, "/dev/tape"), c.result) << c.title;
    EXPECT_EQ(capture_.prompts(), c.prompts) << c.title;
    EXPECT_EQ(run_state().label, c.label) << c.title;
    // The label flag is set exactly when the case expects a label.
    EXPECT_EQ(label_typed_at_media_change(), c.label[0] != '\0') << c.title;
    // The archive name changes only when the operator typed a device.
    EXPECT_EQ(run_state().archive, c.result[0] != '\0' ? c.result : "/dev/tape") << c.title;
  }
}

TEST_F(MediaChangeTest, LabelTypedEarlierEndsTheDialogueAfterANewDevice) {
  // The label flag outlives the first call. In the second call the full list is shown, because
  // nothing was typed yet, and the typed device then ends the dialogue.
  capture_.answer_from("l\nFIRST\nc\nn\n/dev/other\n");
  EXPECT_EQ(media_change(2, "/dev/tape"), "");
  EXPECT_EQ(media_change(3, "/dev/tape"), "/dev/other");
  EXPECT_EQ(run_state().label, "FIRST");
}

TEST_F(MediaChangeTest, QuitEndsTheRun) {
  capture_.answer_from("q\n");
  // EXPECT_EXIT runs the call in a child process. Quitting prints E201 and leaves with code 2.
  EXPECT_EXIT(media_change(2, "/dev/tape"), ::testing::ExitedWithCode(2),
              "\\[E201\\] user entered Q => QUIT in routine \\[tty_newmedia\\]");
}

TEST_F(MediaChangeTest, MountCommandsAskNothing) {
  // The queued "q" is never read, because no prompt appears.
  capture_.answer_from("q\n");
  global_params.MOUNTCMD = "/bin/true";
  EXPECT_EQ(media_change(2, "/dev/tape"), "");
  global_params.MOUNTCMD.clear();
  global_params.UNMOUNTCMD = "/bin/true";
  EXPECT_EQ(media_change(2, "/dev/tape"), "");
  EXPECT_EQ(capture_.prompts(), "");
}

TEST_F(MediaChangeTest, DevicesAreCycledUntilTheListIsUsedUp) {
  // With first_listed_volume at 0, volume v sits at position v - 1. Volumes 2 and 3 take /dev/b
  // and /dev/c. Volume 4 lands at position 3, past the three names, so it wraps to /dev/a and asks
  // the operator.
  run_config.options.devices = {"/dev/a", "/dev/b", "/dev/c"};
  run_state().archive = "/dev/a";
  capture_.answer_from("\n\n");
  EXPECT_EQ(media_change(2, "/dev/a"), "/dev/b");
  EXPECT_EQ(media_change(3, "/dev/b"), "/dev/c");
  EXPECT_EQ(capture_.prompts(), "");
  // Used up: back to the first device, with the operator asked.
  EXPECT_EQ(media_change(4, "/dev/c"), "/dev/a");
  EXPECT_EQ(capture_.prompts(),
            "vor: [A121] load volume 4 - press ENTER to continue on device '/dev/a'\a\n" + kFullChoice);
  EXPECT_EQ(capture_.listing(), std::vector<std::string>{"vor: [I203] device cycling discontinued"});
  EXPECT_TRUE(device_cycling_discontinued());
  // From now on the operator is asked every time.
  EXPECT_EQ(media_change(5, "/dev/a"), "");
  EXPECT_EQ(capture_.listing().size(), 1u);
}

TEST_F(MediaChangeTest, VolumeTakesTheNameOfItsNumberWhateverWasSkipped) {
  run_config.options.devices = {"/dev/a", "/dev/b", "/dev/c", "/dev/d"};
  capture_.answer_from("\n\n");
  // Volume 2 is read, then a seek goes past volume 3 to volume 4.
  EXPECT_EQ(media_change(2, "/dev/a"), "/dev/b");
  // Volume 4 is position 3, /dev/d, even though volume 3 was never asked for.
  EXPECT_EQ(media_change(4, "/dev/b"), "/dev/d");
  EXPECT_EQ(capture_.prompts(), "");
  // The same volume again (a reload) is the operator's to change.
  EXPECT_EQ(media_change(4, "/dev/d"), "");
  EXPECT_EQ(capture_.prompts(),
            "vor: [A121] load volume 4 - press ENTER to continue on device '/dev/d'\a\n" + kFullChoice);
  // Position 3 is still inside the four names, so the reload does not end cycling.
  EXPECT_FALSE(device_cycling_discontinued());
  // Volume 5 of four names wraps to the first one, with the operator asked.
  EXPECT_EQ(media_change(5, "/dev/d"), "/dev/a");
  EXPECT_TRUE(device_cycling_discontinued());
}

// With -Q V the first name may hold a later volume (reading from volume 2 on,
// say): the names that follow hold the volumes after it.
TEST_F(MediaChangeTest, NamesFollowTheFirstVolumeTakenWithDashQV) {
  run_config.options.devices = {"/dev/v2", "/dev/v3", "/dev/v4", "/dev/v5"};
  // Volume 3 is then position 1, /dev/v3. Volume 5 is position 3, the last name, which is still
  // inside the list.
  run_state().first_listed_volume = 1;  // the first name holds volume 2
  capture_.answer_from("");
  EXPECT_EQ(media_change(3, "/dev/v2"), "/dev/v3");
  EXPECT_EQ(media_change(4, "/dev/v3"), "/dev/v4");
  EXPECT_EQ(media_change(5, "/dev/v4"), "/dev/v5");
  EXPECT_EQ(capture_.prompts(), "");
  EXPECT_FALSE(device_cycling_discontinued());
}

TEST_F(MediaChangeTest, CyclingWithMountCommandsStartsAgainWithoutAsking) {
  run_config.options.devices = {"/dev/a", "/dev/b"};
  global_params.MOUNTCMD = "/bin/true";
  capture_.answer_from("");
  // Volume 3 wraps to /dev/a past the end of the list. Mount commands return it at once, and
  // cycling ends only after a dialogue, so it never ends here.
  EXPECT_EQ(media_change(2, "/dev/a"), "/dev/b");
  EXPECT_EQ(media_change(3, "/dev/b"), "/dev/a");
  EXPECT_EQ(media_change(4, "/dev/a"), "/dev/b");
  EXPECT_EQ(capture_.prompts(), "");
  EXPECT_FALSE(device_cycling_discontinued());
}

}  // namespace
}  // namespace vor
