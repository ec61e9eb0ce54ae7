/*
 * Exercises the reporting module against real files. The fixture points VOREXECLOG at a log file
 * in the capture directory and turns logging on for "vor -t", while ReportCapture gathers the
 * diagnostic and listing streams. Each test issues messages, listing lines, prompts or log lines
 * and compares what reached each stream, the log texts with their leading fields cut off, and the
 * counts in run_stats. The limit tests run the report that ends the run in a child process through
 * EXPECT_EXIT and then read that child's lines from the shared log file.
 */
#include "vor/base/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vor/base/output_capture.h"
#include "vor/base/report_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

// The text after the "date time|pid|user|" fields of a log line.
std::string log_text(const std::string& line) {
  // Each pass moves past the next '|', so after three passes bar points at the first byte of the
  // message text; a line with no '|' at all gives npos + 1, which wraps to 0, and comes back
  // whole.
  std::size_t bar = 0;
  for (int i = 0; i < 3; ++i) bar = line.find('|', bar) + 1;
  return line.substr(bar);
}

// Reports into files: the diagnostic stream, the listing stream and the log.
class MessagesTest : public ::testing::Test {
 protected:
  // VOREXECLOG must be set before enable_execution_log() reads it, so that every test logs into
  // its own directory; the case table of LogIsOffForHelpRunsAndEmptyPath shows which arguments
  // would turn logging off instead.
  void SetUp() override {
    setenv("VOREXECLOG", log_.c_str(), 1);
    char arg0[] = "vor", arg1[] = "-t";
    char* argv[] = {arg0, arg1, nullptr};
    enable_execution_log(2, argv);
  }
  std::vector<std::string> diagnostics() { return capture_.diagnostics(); }
  std::vector<std::string> listing() { return capture_.listing(); }
  std::vector<std::string> log_texts() {
    std::vector<std::string> texts;
    for (const std::string& line : lines_of(read_all(log_))) texts.push_back(log_text(line));
    return texts;
  }

  // Declared before dir_ and log_ because members are initialised in declaration order, and both
  // of those read capture_.dir().
  testing_support::ReportCapture capture_;
  std::string dir_ = capture_.dir();
  std::string log_ = dir_ + "/execlog";
};

// Rows are counted up to the first row numbered 0. Numbers 1 to 253 less the four gaps 64, 111,
// 168 and 220 give the 249 rows expected, and 254 to 256 have no row either.
TEST(MessageCatalogueTest, HasTheRowsAndGapsOfTheTable) {
  std::set<int> numbers;
  int rows = 0;
  for (const MessageEntry& row : kMessageCatalogue) {
    if (row.number == 0) break;
    ++rows;
    EXPECT_TRUE(numbers.insert(row.number).second) << "duplicate " << row.number;
    EXPECT_NE(class_letter(row.msg_class), '\0') << row.number;
  }
  EXPECT_EQ(rows, 249);
  for (int unused : {64, 111, 168, 220, 254, 255, 256}) EXPECT_EQ(find_message(unused), nullptr) << unused;
  EXPECT_EQ(find_message(kLastMessage + 1), nullptr);
  for (int n = 1; n <= kLastMessage; ++n) {
    if (n != 64 && n != 111 && n != 168 && n != 220 && n < 254) {
      EXPECT_NE(find_message(n), nullptr) << n;
    }
  }
  // Message 116 carries listing lines, so it has neither the prefix nor the errno suffix; message
  // 2 has both.
  EXPECT_EQ(find_message(116)->form, 0u);
  EXPECT_EQ(find_message(2)->form, kWithErrno | kPrefixed);
  EXPECT_EQ(class_letter(find_message(151)->msg_class), 'L');
  EXPECT_EQ(class_letter(find_message(253)->msg_class), 'W');
  EXPECT_EQ(highest_message_number(), 253);
}

TEST_F(MessagesTest, ErrorGoesToTheDiagnosticStreamAndTheLog) {
  // With errno at 0 no errno suffix is added (see ErrnoSuffixOnlyWhenErrnoIsSet), so the lines can
  // be compared exactly.
  errno = 0;
  report_message(16, "/no/such");
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"vor: [E016] \"/no/such\": can't open"});
  EXPECT_EQ(log_texts(), std::vector<std::string>{"[E016] \"/no/such\": can't open"});
  EXPECT_EQ(run_stats.error_count, 1);
  EXPECT_EQ(message_count(16), 1);
}

TEST_F(MessagesTest, LogOnlyLineIsLoggedAndCountedButNotShown) {
  // The argument types must match the conversions of the catalogue text exactly (unsigned long,
  // long, int, text, long), or CheckedMessage rejects the call while compiling. A class L message
  // is counted by number, but as neither a warning nor an error.
  report_message(151, 30ul, 60l, 2, "0:00:01", 60l);
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_EQ(log_texts(),
            std::vector<std::string>{"[L151] autoscan of 30 blocks (60 kbytes) on volume [2], 0:00:01, 60 Kb/sec"});
  EXPECT_EQ(message_count(151), 1);
  EXPECT_EQ(run_stats.warning_count + run_stats.error_count, 0);
}

TEST_F(MessagesTest, VeryLongInvocationNameKeepsTheTagAndTheText) {
  // argv[0] can be any length; the tag and the text must still be shown and
  // logged, and the log must not receive bytes from outside the line.
  run_config.options.invocation_name = std::string(9000, 'n');
  errno = 0;
  report_message(16, "f");
  std::vector<std::string> d = diagnostics();
  ASSERT_EQ(d.size(), 1u);
  // The 9000-byte invocation name is cut to 255 bytes in front of the tag; the log line carries no
  // invocation name at all, so it keeps its usual form.
  EXPECT_EQ(d[0], std::string(255, 'n') + ": [E016] \"f\": can't open");
  EXPECT_EQ(log_texts(), std::vector<std::string>{"[E016] \"f\": can't open"});
}

TEST_F(MessagesTest, ErrnoSuffixOnlyWhenErrnoIsSet) {
  // ENOENT (2) adds the number and its description, 0 adds nothing, and 9999 has no description,
  // so it gets the marker text instead; each of the three counts as a warning.
  errno = ENOENT;
  report_message(13, "a");
  errno = 0;
  report_message(13, "b");
  errno = 9999;
  report_message(13, "c");
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                               "vor: [W013] \"a\": can't stat: errno = 2, No such file or directory",
                               "vor: [W013] \"b\": can't stat",
                               "vor: [W013] \"c\": can't stat: !! bad errno 9999 !!"}));
  EXPECT_EQ(run_stats.warning_count, 3);
}

TEST_F(MessagesTest, InformationLinesHaveNoPrefixAndAreNotLogged) {
  put_text("%-6s|%d", "ab", 5);
  end_line();
  report_message(114, "autoscan");
  EXPECT_EQ(listing(), (std::vector<std::string>{"ab    |5", "vor: [I114] ready for autoscan pass"}));
  EXPECT_TRUE(log_texts().empty());
  EXPECT_TRUE(diagnostics().empty());
}

// A file name is outside text: whatever it holds, it shows as one line on
// every stream and cannot add a line of its own to the log.
TEST_F(MessagesTest, ControlBytesOfNamesAreShownEscapedOnEveryStream) {
  // The newline, carriage return and escape bytes become \012, \015 and \033, so the forged FINISH
  // text stays inside one line. The tab in the put_text() format is vor's own text and goes out
  // raw.
  const std::string name = "a\nFINISH - 0 warnings, 0 errors, exit code = 0\r\033[2J";
  const std::string shown = "a\\012FINISH - 0 warnings, 0 errors, exit code = 0\\015\\033[2J";
  errno = 0;
  report_message(16, name);
  put_text("%s\t%s", name, "next");
  end_line();
  log_line("%s", name);
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"vor: [E016] \"" + shown + "\": can't open"});
  EXPECT_EQ(listing(), std::vector<std::string>{shown + "\tnext"});
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"[E016] \"" + shown + "\": can't open", shown}));
}

TEST_F(MessagesTest, LogOnlyMessageReachesOnlyTheLog) {
  report_message(163, "r 15.1.1.1", "vor -t");
  EXPECT_EQ(log_texts(), std::vector<std::string>{"[L163] START (r 15.1.1.1), CMD = 'vor -t'"});
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_TRUE(listing().empty());
}

TEST_F(MessagesTest, LogLineCarriesDateTimePidAndUser) {
  report_message(163, "x", "y");
  std::vector<std::string> lines = lines_of(read_all(log_));
  ASSERT_EQ(lines.size(), 1u);
  // "YYYYMMDD HH:MM:SS" is 17 characters, so the separators sit at 8, 11 and 14 and the
  // "|pid|user|" fields start at 17.
  std::string prefix = lines[0].substr(0, lines[0].find("[L163]"));
  // "YYYYMMDD HH:MM:SS|pid|tester|"
  ASSERT_GE(prefix.size(), 18u);
  EXPECT_EQ(prefix[8], ' ');
  EXPECT_EQ(prefix[11], ':');
  EXPECT_EQ(prefix[14], ':');
  EXPECT_EQ(prefix.substr(17), "|" + std::to_string(getpid()) + "|tester|");
}

TEST_F(MessagesTest, RepeatedMessageIsLoggedEightTimesThenCounted) {
  errno = 0;
  // The log keeps eight copies of message 3; the two copies after them are only counted, and that
  // count is written as one summary line when the different message 4 arrives. The diagnostic
  // stream shows all 10 + 1 = 11 lines.
  for (int i = 0; i < 10; ++i) report_message(3, "/dev/tape");
  report_message(4, 7L);
  std::vector<std::string> expected(8, "[W003] \"/dev/tape\": warning - close error on archive");
  expected.push_back("[W003] PREVIOUS MESSAGE REPEATED 2 MORE TIMES");
  expected.push_back("[W004] warning - archive read error at block 7");
  EXPECT_EQ(log_texts(), expected);
  EXPECT_EQ(diagnostics().size(), 11u);  // the screen shows every copy
}

TEST_F(MessagesTest, UnknownNumberIsLoggedAndCountedButNotShown) {
  // report_message_args() skips the compile-time check, so 999 reaches the run. It is logged with
  // class O and the E999 text and counted as an error, but it is not shown.
  report_message_args(999, nullptr, 0);
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_TRUE(listing().empty());
  EXPECT_EQ(log_texts(), std::vector<std::string>{"[O999] [E999] unknown internal error 999!!!"});
  EXPECT_EQ(run_stats.error_count, 1);
}

TEST_F(MessagesTest, FinishLineSilencesEverythingAfterIt) {
  // After the FINISH line, the later error is neither shown, nor logged, nor counted.
  report_message(165, 0, 0, 0);
  report_message(16, "later");
  EXPECT_EQ(log_texts(), std::vector<std::string>{"[L165] FINISH - 0 warnings, 0 errors, exit code = 0"});
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_EQ(run_stats.error_count, 0);
}

TEST_F(MessagesTest, UnopenableLogIsReportedOnceAndLoggingStops) {
  // Re-enabling with a path in a missing directory reports W162 once, then logging stops; the two
  // errors after it make three diagnostic lines in all.
  setenv("VOREXECLOG", (dir_ + "/missing/dir/log").c_str(), 1);
  char arg0[] = "vor", arg1[] = "-t";
  char* argv[] = {arg0, arg1, nullptr};
  enable_execution_log(2, argv);
  report_message(16, "a");
  report_message(16, "b");
  std::vector<std::string> d = diagnostics();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].rfind("vor: [W162] warning - unable to open execution log file '" + dir_ +
                           "/missing/dir/log': errno = 2,", 0), 0u) << d[0];
  EXPECT_EQ(d[1], "vor: [E016] \"a\": can't open");
}

TEST_F(MessagesTest, LogIsOffForHelpRunsAndEmptyPath) {
  struct Case {
    const char* log_value;
    std::vector<const char*> args;
    const char* name;
    bool expect_log;
  };
  // A null log_value means the fixture's log file. Only "vor -tv" logs; an empty path, the help
  // and no-argument runs, and the other invocation names (including "Vor", which differs only in
  // case) do not.
  const Case cases[] = {
      {"", {"vor", "-t"}, "vor", false},
      {nullptr, {"vor", "-hv"}, "vor", false},
      {nullptr, {"vor"}, "vor", false},
      {nullptr, {"writecnt", "-f", "x"}, "writecnt", false},
      {nullptr, {"Vor", "-t"}, "Vor", false},
      {nullptr, {"sanevor", "-t"}, "sanevor", false},
      {nullptr, {"vor", "-tv"}, "vor", true},
  };
  for (const Case& c : cases) {
    setenv("VOREXECLOG", c.log_value ? c.log_value : log_.c_str(), 1);
    run_config.options.invocation_name = c.name;
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    enable_execution_log(static_cast<int>(c.args.size()), argv.data());
    EXPECT_EQ(execution_log_path() != nullptr, c.expect_log) << c.args.back();
  }
}

TEST_F(MessagesTest, QueriesFallBackToTheDiagnosticStream) {
  // Interaction has to be on for query 120 to be asked. Both devices fail to open, so W050 is
  // reported, and the query goes to the diagnostic stream without a newline, with the char
  // argument shown as the default.
  run_state().no_interaction = false;
  run_config.options.queries_path = dir_ + "/no/such/tty";
  run_config.options.replies_path = dir_ + "/no/such/tty";
  report_message(120, "choose", 'Q');
  std::vector<std::string> d = diagnostics();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], "vor: [W050] \"" + dir_ +
                      "/no/such/tty\": warning - can't open for interaction: errno = 2, No such file or directory");
  EXPECT_EQ(d[2], "vor: [Q120] choose [default: Q] >> ");  // no newline after a query
}

TEST_F(MessagesTest, PromptsGoToTheRedirectedQueriesFile) {
  run_state().no_interaction = false;
  std::string queries = dir_ + "/queries";
  // An empty queries file is created first; the collected prompt and the class A message 242 are
  // then both written into it, in that order.
  std::ofstream(queries).close();
  run_config.options.queries_path = queries;
  run_config.options.replies_path = queries;
  put_prompt("%s %s: please confirm [y/n/g] ", "extract", "a/b");
  flush_prompt();
  report_message(242, 3);
  EXPECT_EQ(read_all(queries),
            "extract a/b: please confirm [y/n/g] vor: [A242] enter label for volume 3: \n");
}

// Listing lines wait in the listing buffer until a message goes to another
// stream, so that both keep their order when they share one file.
TEST_F(MessagesTest, ListingLinesGoOutBeforeAnyDiagnostic) {
  const std::string listing_file = dir_ + "/stdout";
  put_text("%s", "first line");
  end_line();
  put_text("%s", "second line");
  end_line();
  // Both lines still sit in the listing buffer until the diagnostic is reported, which writes them
  // out ahead of the error.
  EXPECT_EQ(read_all(listing_file), "");
  report_message(16, "a file");
  EXPECT_EQ(read_all(listing_file), "first line\nsecond line\n");
  EXPECT_EQ(diagnostics().size(), 1u);
}

TEST_F(MessagesTest, FullListingBufferIsWrittenOut) {
  const std::string listing_file = dir_ + "/stdout";
  // 1000 lines of 99 bytes plus a newline make 100000 bytes, more than the listing buffer holds.
  // Some of them go out as the buffer fills, what went out must be an exact prefix, and
  // flush_listing() writes the rest.
  const std::string line(99, 'x');
  for (int i = 0; i < 1000; ++i) {
    put_text("%s", line);
    end_line();
  }
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += line + "\n";
  std::string written = read_all(listing_file);
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), expected.size());
  EXPECT_EQ(written, expected.substr(0, written.size()));
  flush_listing();
  EXPECT_EQ(read_all(listing_file), expected);
}

TEST_F(MessagesTest, ListingOnATerminalGoesOutLineByLine) {
  // A pseudo-terminal makes the listing stream a terminal, so end_line() writes the line at once.
  // The captured descriptor is put back before any check, and only the 13 characters of the text
  // are compared, since the terminal may rewrite the line end.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int captured = run_config.options.listing_fd;
  run_config.options.listing_fd = terminal;
  put_text("%s", "on the screen");
  end_line();
  char seen[64] = {};
  ssize_t got = read(master, seen, sizeof seen - 1);
  run_config.options.listing_fd = captured;
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(seen).substr(0, 13), "on the screen");
  close(terminal);
  close(master);
}

// The run ends in a child process whose diagnostic stream is the pattern's
// subject; its log lines are in the log file.
TEST_F(MessagesTest, ReachingTheErrorLimitEndsTheRunWithExitTwo) {
  // The first error is counted in the parent. The second error, in the child, reaches the limit of
  // 2 and adds E174, and the run ends with exit code 2; FINISH therefore counts three errors, the
  // two E016s and E174.
  global_params.VORMAXERRORS = 2;
  errno = 0;
  report_message(16, "first");
  EXPECT_EXIT(
      {
        report_message(16, "second");
        std::_Exit(0);  // not reached: the limit ends the run
      },
      ::testing::ExitedWithCode(2),
      "^vor: \\[E016\\] \"second\": can't open\nvor: \\[E174\\] error - exceeded error count limit of 2\n$");
  std::vector<std::string> logged = log_texts();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "[L165] FINISH - 0 warnings, 3 errors, exit code = 2");
}

TEST_F(MessagesTest, ReachingTheWarningLimitReports173) {
  // With a limit of 1, the single warning 142 reaches it, so E173 is reported as an error and
  // FINISH counts one warning and one error.
  global_params.VORMAXWARNINGS = 1;
  EXPECT_EXIT(
      {
        report_message(142);
        std::_Exit(0);  // not reached: the limit ends the run
      },
      ::testing::ExitedWithCode(2),
      "^vor: \\[W142\\] -E option ignored with -c, -e, -i or -t options\n"
      "vor: \\[E173\\] error - exceeded warning count limit of 1\n$");
  std::vector<std::string> logged = log_texts();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "[L165] FINISH - 1 warnings, 1 errors, exit code = 2");
}

TEST_F(MessagesTest, CatalogueDumpListsEveryNumberUpTo250ThenTheLaterRows) {
  // dump_catalogue() writes to descriptor 1, so stdout is pointed at a file for the call and
  // restored afterwards.
  int saved_stdout = dup(1);
  int out = open((dir_ + "/dump").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  close(out);
  dump_catalogue();
  dup2(saved_stdout, 1);
  close(saved_stdout);
  std::vector<std::string> lines = lines_of(read_all(dir_ + "/dump"));
  // One header line, numbers 1 to 250 in order (so lines[n] is message n, with gaps shown as
  // obsolete rows), then 253, 254, 255 and 256: 1 + 250 + 4 = 255 lines. The dump neither counts
  // nor logs anything.
  ASSERT_EQ(lines.size(), 255u);
  EXPECT_EQ(lines[0], "MAX_MSGNO = 250");
  EXPECT_EQ(lines[1], "vor: [E001] specify mode (-cdeghitx)");
  EXPECT_EQ(lines[2], "vor: [W002] \"%s\": can't open archive: errno = %d, {description}");
  EXPECT_EQ(lines[64], "vor: [O064] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(lines[116], "vor: [I116] %s");
  EXPECT_EQ(lines[250], "vor: [W250] unable to create node file \"%s\" - permission denied.");
  EXPECT_EQ(lines[251], "vor: [W253] \"%s\": warning - \"%s\" leads outside the restored tree, not extracted");
  EXPECT_EQ(lines[252], "vor: [O254] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(lines[253], "vor: [O255] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(lines[254], "vor: [O256] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(run_stats.error_count, 0);
  EXPECT_TRUE(log_texts().empty());
}

}  // namespace
}  // namespace vor
