/*
 * Tests the operator question and reply functions. Most tests feed replies as text through
 * ReportCapture and read the prompts back from it. A few run on a real terminal through
 * TerminalSession, where a child process asks and the test types. The exit tests use EXPECT_EXIT,
 * because reaching the attempt limit or asking under -B ends the process with status 2. The last
 * tests cover the shell escape and check that the terminal modes survive a command.
 */
#include "vor/base/operator_replies.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "vor/base/child_process.h"
#include "vor/base/report_capture.h"
#include "terminal_session.h"

namespace vor {
namespace {

using testing_support::ReportCapture;
using testsupport::TerminalSession;

// Both cases of y and n are accepted, and ask_choice returns the letter exactly as typed.
const char kYesNo[] = "YyNn";

// This is the text message 120 prints for a choice prompt, used to compare against the captured
// prompts.
std::string yes_no_prompt(const std::string& question) {
  return "vor: [Q120] " + question + " [default: n] >> ";
}

class OperatorRepliesTest : public ::testing::Test {
 protected:
  ReportCapture capture_;
};

TEST_F(OperatorRepliesTest, WrongAnswersRingTheBellAndAskAgain) {
  capture_.answer_from("x\nz\ny\n");
  EXPECT_EQ(ask_choice("go on? [y/n]", 'n', kYesNo), 'y');
  std::string prompt = yes_no_prompt("go on? [y/n]");
  // Each of the two wrong replies adds a bell after its prompt, and then the prompt is repeated.
  EXPECT_EQ(capture_.prompts(), prompt + "\a" + prompt + "\a" + prompt);
}

TEST_F(OperatorRepliesTest, EmptyAnswerAndEndOfInputGiveTheDefault) {
  capture_.answer_from("\n");
  EXPECT_EQ(ask_choice("go on? [y/n]", 'n', kYesNo), 'n');
  // Once the only line is used up, end of input gives an empty reply and therefore the default.
  EXPECT_EQ(ask_choice("go on? [y/n]", 'n', kYesNo), 'n');  // end of the reply file
}

TEST_F(OperatorRepliesTest, OnlyTheFirstCharacterOfALongAnswerCounts) {
  capture_.answer_from("yes please\nN\n");
  // read_reply(1) keeps the 'y' and drops "es please" up to the newline, so the next question
  // reads 'N'.
  EXPECT_EQ(ask_choice("q1", 'n', kYesNo), 'y');
  EXPECT_EQ(ask_choice("q2", 'y', kYesNo), 'N');
}

TEST_F(OperatorRepliesTest, TenWrongAnswersAreStillAccepted) {
  std::string replies;
  for (int i = 0; i < 10; ++i) replies += "x\n";
  capture_.answer_from(replies + "y\n");
  EXPECT_EQ(ask_choice("q", 'n', kYesNo), 'y');
  std::string prompts = capture_.prompts();
  // With eleven attempts, ten misses still leave one try for the 'y'.
  EXPECT_EQ(std::count(prompts.begin(), prompts.end(), '\a'), 10);
}

TEST_F(OperatorRepliesTest, ElevenWrongAnswersEndTheRun) {
  std::string replies;
  for (int i = 0; i < 11; ++i) replies += "x\n";
  capture_.answer_from(replies + "y\n");
  EXPECT_EXIT(ask_choice("q", 'n', kYesNo), ::testing::ExitedWithCode(2),
              "\\[E196\\] error - attempt limit exceeded \\.\\.\\. VOR terminated");
  std::string prompts = capture_.prompts();
  // There are eleven bells because the eleventh miss rings before the loop gives up.
  EXPECT_EQ(std::count(prompts.begin(), prompts.end(), '\a'), 11);
}

TEST_F(OperatorRepliesTest, NoInteractionEndsTheRunAtTheFirstReply) {
  run_state().no_interaction = true;
  EXPECT_EXIT(read_reply(10), ::testing::ExitedWithCode(2), "\\[E070\\] interaction needed, aborted by -B option");
}

TEST_F(OperatorRepliesTest, ReplyLinesAreCutAtTheirLimit) {
  capture_.answer_from("abcdef\nxy\n\nlast");
  // With limit 3, "abcdef" keeps "abc" and drops the rest of its line, and "xy" is shorter than
  // the limit. The empty line gives "". "last" has no newline and ends at end of input, and after
  // that nothing is left.
  EXPECT_EQ(read_reply(3), "abc");
  EXPECT_EQ(read_reply(3), "xy");
  EXPECT_EQ(read_reply(3), "");
  EXPECT_EQ(read_reply(10), "last");
  EXPECT_EQ(read_reply(10), "");
}

TEST_F(OperatorRepliesTest, ConfirmationAnswers) {
  run_state().confirm = true;
  // "Yes" counts as a y because only its lowercased first letter is checked, while "x" skips the
  // file.
  capture_.answer_from("y\n\nn\nYes\nx\n");
  EXPECT_TRUE(confirm_action("extract", "a"));
  EXPECT_FALSE(confirm_action("extract", "b"));  // empty: skip the file
  EXPECT_FALSE(confirm_action("extract", "c"));
  EXPECT_TRUE(confirm_action("extract", "d"));
  EXPECT_FALSE(confirm_action("extract", "e"));
  EXPECT_EQ(capture_.prompts(),
            "extract a: please confirm [y/n/g] extract b: please confirm [y/n/g] "
            "extract c: please confirm [y/n/g] extract d: please confirm [y/n/g] "
            "extract e: please confirm [y/n/g] ");
}

TEST_F(OperatorRepliesTest, GoStopsAllFurtherConfirmations) {
  // Either flag alone turns confirmation on, and 'g' must clear both of them.
  for (bool by_overwrite_question : {false, true}) {
    (by_overwrite_question ? run_state().ask_before_overwrite : run_state().confirm) = true;
    capture_.answer_from("G\nn\nn\n");
    EXPECT_TRUE(confirm_action("x", "first"));
    EXPECT_TRUE(confirm_action("x", "second"));
    EXPECT_TRUE(confirm_action("x", "third"));
    EXPECT_FALSE(run_state().confirm);
    EXPECT_FALSE(run_state().ask_before_overwrite);
    // Only the first call prompts; after G the two "n" lines are never read.
    EXPECT_EQ(capture_.prompts(), "x first: please confirm [y/n/g] ");
  }
}

TEST_F(OperatorRepliesTest, WithoutConfirmationNothingIsAsked) {
  capture_.answer_from("n\n");
  EXPECT_TRUE(confirm_action("extract", "a"));
  EXPECT_EQ(capture_.prompts(), "");
}

// On a real terminal: the process asks, the test types.
TEST_F(OperatorRepliesTest, AnswersTypedAtATerminal) {
  // The lambda runs in the process attached to the terminal, and its return value is the exit
  // status that wait() reports.
  TerminalSession session([] {
    run_state().no_interaction = false;
    char first = ask_choice("(C)ontinue  (Q)uit", 'C', "CcQq");
    char second = ask_choice("(C)ontinue  (Q)uit", 'C', "CcQq");
    // 'q' was typed in lower case and comes back as typed, and the empty answer gives the default
    // 'C'.
    return first == 'q' && second == 'C' ? 0 : 1;
  });
  ASSERT_TRUE(session.expect("vor: [Q120] (C)ontinue  (Q)uit [default: C] >> "));
  session.answer("w");
  // 'w' is not among CcQq, so a bell comes before the repeated prompt.
  ASSERT_TRUE(session.expect("\a"));
  ASSERT_TRUE(session.expect("[default: C] >> "));
  session.answer("q");
  ASSERT_TRUE(session.expect("[default: C] >> "));
  session.answer("");
  EXPECT_EQ(session.wait(), 0) << session.output();
}

TEST_F(OperatorRepliesTest, InterruptKeysAreIgnoredWhileAsking) {
  TerminalSession session([] {
    run_state().no_interaction = false;
    char answer = ask_choice("go on? [y/n]", 'n', kYesNo);
    struct sigaction current{};
    // Passing nullptr reads the current SIGINT action without changing it, which shows that the
    // ignoring ended along with ask_choice.
    sigaction(SIGINT, nullptr, &current);
    return answer == 'y' && current.sa_handler == SIG_DFL ? 0 : 1;
  });
  ASSERT_TRUE(session.expect("[default: n] >> "));
  session.type("\x03");  // the interrupt key
  session.type("\x1c");  // the quit key
  // The process must survive both keys and still take 'y' as its answer.
  session.answer("y");
  EXPECT_EQ(session.wait(), 0) << session.output();
}

TEST_F(OperatorRepliesTest, InputTypedAheadIsDiscarded) {
  TerminalSession session([] {
    run_state().no_interaction = false;
    if (write(1, "ready\n", 6) != 6) return 2;
    int pending = 0;  // wait until the "y" typed ahead is there to be discarded
    // The loop makes at most 1000 polls of 10 ms, about ten seconds, before asking anyway.
    for (int waited = 0; waited < 1000 && pending == 0; ++waited) {
      usleep(10000);
      if (ioctl(0, FIONREAD, &pending) != 0) return 3;
    }
    // The 'y' typed ahead would have given 'y', so getting 'N' shows that it was discarded.
    return ask_choice("go on? [y/n]", 'n', kYesNo) == 'N' ? 0 : 1;
  });
  ASSERT_TRUE(session.expect("ready"));
  session.type("y\n");
  ASSERT_TRUE(session.expect("[default: n] >> "));
  session.answer("N");
  EXPECT_EQ(session.wait(), 0) << session.output();
}

TEST_F(OperatorRepliesTest, ShellEscapeRunsTheShellOfTheEnvironment) {
  run_config.options.real_uid = getuid();
  run_config.options.real_gid = getgid();
  std::string shell = capture_.file("myshell");
  std::string mark = capture_.file("mark");
  // The script writes its $0 into the mark file, which shows that the shell named by SHELL was the
  // program run.
  std::ofstream(shell) << "#!/bin/sh\necho \"$0\" > " << mark << "\n";
  chmod(shell.c_str(), 0755);
  setenv("SHELL", shell.c_str(), 1);
  shell_escape();
  unsetenv("SHELL");
  EXPECT_EQ(read_all(mark), shell + "\n");
}

TEST_F(OperatorRepliesTest, TerminalModesComeBackAfterACommand) {
  TerminalSession session([] {
    run_state().no_interaction = false;
    run_config.options.real_uid = getuid();
    run_config.options.real_gid = getgid();
    // The command turns echo off, and the test expects echo to be set again once run_shell_command
    // returns.
    int status = run_shell_command("stty -echo", 10);
    struct termios modes{};
    tcgetattr(0, &modes);
    return status == 0 && (modes.c_lflag & ECHO) ? 0 : 1;
  });
  EXPECT_EQ(session.wait(), 0) << session.output();
}

}  // namespace
}  // namespace vor
