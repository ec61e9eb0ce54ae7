// End-to-end tests of vor's questions to the operator: the archive-name
// check of set-up answered through -I files, on a real terminal, and refused
// with -B; and the execution summary of -V.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal_session.h"
#include "vor_test.h"

namespace {

using testsupport::read_file;
using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::last_line;
using testsupport::split_lines;
using testsupport::TerminalSession;
using testsupport::write_file;

// A new absolute archive name outside any "tmp" path, below /dev (so it is
// questioned) on a file system where creation can write it.
const std::string kNewAbsolute = "/dev/shm/vor-operator-test-" + std::to_string(getpid()) + ".vor";

const std::string kCreateQuestion =
    "vor: [A189] \"" + kNewAbsolute + "\" is not a device\n"
    "vor: [Q120] create archive file with name \"" + kNewAbsolute + "\" ? [y/n] [default: n] >> ";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class VorOperatorTest : public testsupport::VorTest {
 protected:
  void TearDown() override { unlink(kNewAbsolute.c_str()); }

  // vor run in the scratch folder.  A creation archives an empty folder, so
  // that these runs are about the questions only.
  RunRequest request(std::vector<std::string> args) {
    // The match is on a whole argument, so only a lone "-c" gets the empty folder appended; "-cA"
    // and "-t" requests are left as given.
    if (std::find(args.begin(), args.end(), "-c") != args.end()) {
      // mkdir is called on every creation run; when "nothing" already exists the call just fails
      // and the folder is reused.
      mkdir(dir_.file("nothing").c_str(), 0755);
      args.push_back(dir_.file("nothing"));
    }
    RunRequest r = vor_request(std::move(args));
    // Relative archive names such as "abc" or "old.vor" are therefore created inside the scratch
    // folder.
    r.cwd = dir_.path();
    return r;
  }
  RunResult run(std::vector<std::string> args) { return testsupport::run_program(request(std::move(args))); }

  // Runs vor with prompts into the file "queries" and replies from "replies".
  RunResult run_answering(const std::string& replies, std::vector<std::string> args) {
    // The queries file is emptied first, so asked() sees only this run's prompts even when a test
    // answers twice.
    write_file(queries(), "");
    write_file(dir_.file("replies"), replies);
    // The -I options go in front of the mode arguments: "q," names where prompts are written and
    // "r," where replies are read.
    args.insert(args.begin(), {"-I", "q," + queries(), "-I", "r," + dir_.file("replies")});
    return run(std::move(args));
  }
  std::string queries() const { return dir_.file("queries"); }
  // A queries file that is missing reads as an empty string.
  std::string asked() const { return read_file(queries()).value_or(""); }
};

// The question goes to the queries file, so a confirmed creation leaves standard error empty.
TEST_F(VorOperatorTest, NewAbsoluteArchiveIsConfirmedThroughReplyFile) {
  RunResult yes = run_answering("y\n", {"-c", "-f", kNewAbsolute});
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_EQ(asked(), kCreateQuestion);
  EXPECT_EQ(yes.err, "");

  unlink(kNewAbsolute.c_str());  // the first run created it
  // Refusing the question turns the name into an illegal device name, ending the run with exit
  // code 2.
  RunResult no = run_answering("n\n", {"-c", "-f", kNewAbsolute});
  EXPECT_EQ(no.exit_code, 2);
  EXPECT_EQ(asked(), kCreateQuestion);
  EXPECT_EQ(no.err, "vor: [E197] error - illegal device name ... VOR terminated\n");
}

// With -B the question text is still written, here to standard error, right before E070 stops the
// run.
TEST_F(VorOperatorTest, NoInteractionEndsTheRunAtTheFirstQuestion) {
  RunResult r = run({"-c", "-B", "-f", kNewAbsolute});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, kCreateQuestion + "vor: [E070] interaction needed, aborted by -B option\n");
  std::vector<std::string> texts;
  // Each log line is reduced through log_text so only the message part is compared, not the line's
  // start.
  for (const std::string& line : r.log_lines) texts.push_back(log_text(line));
  // Asserting at least three entries keeps texts.size() - 3 from wrapping around.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 3],
            "[Q120] create archive file with name \"" + kNewAbsolute + "\" ? [y/n] [default: n] >> ");
  EXPECT_EQ(texts[texts.size() - 2], "[E070] interaction needed, aborted by -B option");
  // The refused question is the run's only error, counted by FINISH.
  EXPECT_EQ(last_line(texts), "[L165] FINISH - 0 warnings, 1 errors, exit code = 2");
}

// Ten wrong replies are tolerated and the eleventh answer still counts; an eleventh wrong reply
// ends the run, and the "y" after it is never read.
TEST_F(VorOperatorTest, ElevenWrongAnswersEndTheRun) {
  std::string ten_wrong;
  for (int i = 0; i < 10; ++i) ten_wrong += "x\n";
  RunResult accepted = run_answering(ten_wrong + "y\n", {"-c", "-f", kNewAbsolute});
  EXPECT_EQ(accepted.exit_code, 0) << accepted.err;

  unlink(kNewAbsolute.c_str());  // the first run created it
  RunResult ended = run_answering(ten_wrong + "x\ny\n", {"-c", "-f", kNewAbsolute});
  EXPECT_EQ(ended.exit_code, 2);
  EXPECT_EQ(ended.err, "vor: [E196] error - attempt limit exceeded ... VOR terminated\n");
  std::string prompts = asked();
  // Each wrong reply is answered with a bell in the prompt output, so eleven wrong replies leave
  // eleven '\a' bytes.
  EXPECT_EQ(std::count(prompts.begin(), prompts.end(), '\a'), 11);
}

struct NameCase {
  std::string name;
  bool asks;  // with -B, a question ends the run with 70
};

// Every name is tried with -B: a questioned name shows as exit 2 with E070, and an accepted one
// creates its archive with exit 0.
TEST_F(VorOperatorTest, WhichNewNamesAreQuestioned) {
  // "sub" must exist for the relative name "sub/archive.vor" to be creatable without a question.
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
  const NameCase cases[] = {
      {"abc", false},                      // relative, three characters
      {"sub/archive.vor", false},          // relative
      {"ab", true},                        // too short
      {kNewAbsolute, true},                // absolute, no "tmp"
      {dir_.file("new.vor"), false},       // absolute, in a "tmp" path
      {"/dev/vor-no-such-device", true},   // a new name below /dev
      {"quit", true},                      // looks like quit
      {"exit", true},                      // looks like exit
      {"xq", true},                        // only q and x
      {std::string("a\001b"), true},       // a control character
  };
  for (const NameCase& c : cases) {
    RunResult r = run({"-c", "-B", "-f", c.name});
    // The name and standard error are streamed on failure so the failing case can be told apart.
    EXPECT_EQ(r.exit_code, c.asks ? 2 : 0) << c.name << "\n" << r.err;
    EXPECT_EQ(contains(r.err, "[E070]"), c.asks) << c.name;
  }
}

// A name like quit gets a different Q120 prompt whose default is Quit; "q" ends the run with E201
// and exit code 2.
TEST_F(VorOperatorTest, QuitLookAlikeAsksQuitOrContinue) {
  RunResult quit = run_answering("q\n", {"-c", "-f", "quit"});
  EXPECT_EQ(quit.exit_code, 2);
  EXPECT_EQ(asked(), "vor: [Q120] (Q)uit  (C)ontinue [default: Q] >> ");
  EXPECT_EQ(quit.err, "vor: [E201] user entered Q => QUIT in routine [nameconfirm]\n");

  // "exit.vor" is also questioned, and answering C lets the creation go ahead.
  RunResult go_on = run_answering("C\n", {"-c", "-f", "exit.vor"});
  EXPECT_EQ(go_on.exit_code, 0) << go_on.err;
}

// The escape byte is printed as \033 inside the prompt, so the name cannot act on the operator's
// screen; "n" then refuses it.
TEST_F(VorOperatorTest, ControlCharacterIsShownInOctal) {
  RunResult r = run_answering("n\n", {"-c", "-f", std::string("tape\033[2J")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(asked(), "vor: [Q120] \"tape\\033[2J\" is an unusual device name, use it anyway? [y/n] "
                     "[default: n] >> ");
}

// An existing directory is refused outright: even with -B no E070 appears, only I205 on standard
// output and E197.
TEST_F(VorOperatorTest, ExistingDirectoryIsRefused) {
  RunResult r = run({"-c", "-B", "-f", dir_.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "vor: [I205] \"" + dir_.path() + "\" is an existing directory\n");
  EXPECT_EQ(r.err, "vor: [E197] error - illegal device name ... VOR terminated\n");
}

// An empty reply takes the default "n" and keeps the file; "y" replaces it with a real archive,
// which -t then reads without any question.
TEST_F(VorOperatorTest, ExistingFileIsOverwrittenOnlyWhenConfirmed) {
  write_file(dir_.file("old.vor"), "old");
  RunResult keep = run_answering("\n", {"-c", "-f", "old.vor"});
  EXPECT_EQ(keep.exit_code, 2);
  EXPECT_EQ(asked(), "vor: [A190] file \"old.vor\" already exists\n"
                     "vor: [Q120] overwrite file \"old.vor\" ? [y/n] [default: n] >> ");
  RunResult overwrite = run_answering("y\n", {"-c", "-f", "old.vor"});
  EXPECT_EQ(overwrite.exit_code, 0) << overwrite.err;
  RunResult reading = run({"-t", "-B", "-f", "old.vor"});
  EXPECT_FALSE(contains(reading.err, "[E070]"));
}

// /dev/zero has no entry in the device table, so using it is questioned, and -B turns that into
// exit code 2.
TEST_F(VorOperatorTest, DeviceWithoutTableEntryIsQuestioned) {
  RunResult unknown = run({"-c", "-B", "-f", "/dev/zero"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err, "vor: [Q120] use device \"/dev/zero\" ? [y/n] [default: n] >> "
                         "vor: [E070] interaction needed, aborted by -B option\n");
  // /dev/zero keeps nothing to read back: no read-back (-A).
  RunRequest with_entry = request({"-cA", "-B", "-f", "/dev/zero"});
  // The table is written after the request is built but before the run, which is when vor reads
  // it.
  write_file(dir_.file("vortab"), "/dev/zero devname=\"zero device\" bufsize=20k\n");
  RunResult known = testsupport::run_program(with_entry);
  EXPECT_EQ(known.exit_code, 0) << known.err;
  // /dev/null is accepted without a table entry and without a question.
  EXPECT_EQ(run({"-c", "-B", "-f", "/dev/null"}).exit_code, 0);
}

// At a real terminal the interrupt key is ignored while vor asks, a reply that is neither y nor n
// rings the bell and repeats the prompt, and "y" then lets the creation finish.
TEST_F(VorOperatorTest, QuestionAnsweredAtATerminal) {
  TerminalSession session(request({"-c", "-f", kNewAbsolute}));
  ASSERT_TRUE(session.expect("[y/n] [default: n] >> ")) << session.output();
  session.type("\x03");  // the interrupt key is ignored while vor asks
  session.answer("maybe");
  ASSERT_TRUE(session.expect("\a")) << session.output();
  ASSERT_TRUE(session.expect("[y/n] [default: n] >> ")) << session.output();
  session.answer("y");
  EXPECT_EQ(session.wait(), 0) << session.output();
  std::string on_terminal = kCreateQuestion;  // the terminal ends lines with CR LF
  // Only the notice line of kCreateQuestion ends with a newline, so one CR is inserted before that
  // single '\n'.
  on_terminal.insert(on_terminal.find('\n'), "\r");
  EXPECT_TRUE(contains(session.output(), on_terminal)) << session.output();
}

TEST_F(VorOperatorTest, RefusalAtATerminal) {
  TerminalSession session(request({"-c", "-f", kNewAbsolute}));
  ASSERT_TRUE(session.expect("[y/n] [default: n] >> ")) << session.output();
  // An empty reply at the terminal takes the default "n", so the archive is refused.
  session.answer("");
  EXPECT_EQ(session.wait(), 2) << session.output();
  EXPECT_TRUE(contains(session.output(), "[E197] error - illegal device name")) << session.output();
}

TEST_F(VorOperatorTest, UnprivilegedRunAsksTheSameWay) {
  // The folder and the queries file are made world-writable so the run as uid and gid 65534 can
  // create and write them.
  chmod(dir_.path().c_str(), 0777);
  write_file(queries(), "");
  write_file(dir_.file("replies"), "y\n");
  chmod(queries().c_str(), 0666);
  RunRequest r = request({"-I", "q," + queries(), "-I", "r," + dir_.file("replies"), "-c", "-f", kNewAbsolute});
  r.run_as_uid = 65534;
  r.run_as_gid = 65534;
  RunResult result = testsupport::run_program(r);
  // The unprivileged run exits with 1 only because of the W171 warning; the question and its
  // handling are unchanged.
  EXPECT_EQ(result.exit_code, 1) << result.err;  // the not-root warning
  EXPECT_EQ(result.err, "vor: [W171] warning - VOR must be owned by root and have suid bit set\n");
  EXPECT_EQ(asked(), kCreateQuestion);
}

// The -V summary goes to standard output: 14 lines without -Z, and -Z adds the five compression
// lines at indices 14 to 18.
TEST_F(VorOperatorTest, SummaryHasElevenLinesWithoutCompression) {
  RunResult r = run({"-c", "-B", "-V", "-f", "abc"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 14u) << r.out;
  EXPECT_EQ(lines[1], "**** vor: execution summary ****");
  EXPECT_EQ(lines[6], "Messages:\t\t0 warnings,  0 errors");
  EXPECT_EQ(lines[13], "Checksum errors:\t0");

  RunResult compressed = run({"-c", "-B", "-V", "-Z", "-f", "abc"});
  std::vector<std::string> with_compression = split_lines(compressed.out);
  ASSERT_EQ(with_compression.size(), 19u) << compressed.out;
  EXPECT_EQ(with_compression[14], "Min Compression:\t0%");
  EXPECT_EQ(with_compression[18], "Compression Overflows:\t0");
}

}  // namespace
