// End-to-end tests of vor's command line, messages, log and exit codes: the
// built program is run as a script would run it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_files.h"
#include "vor/format/test_archive.h"
#include "vor_test.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::last_line;
using testsupport::split_lines;
using testsupport::TempDir;

const std::string kUsage =
    "usage:  vor -cdeghitx [-#AabBCDEfFGIjlLmnNoOpPQRSrsTuUvVwXYZ] file(s)...\n"
    "Examples:\n"
    "  backup: vor -cvf /dev/tape /path-to-backup\n"
    " restore: vor -xvf /dev/tape /file(s)-to-restore\n"
    "\n";

class VorCliTest : public testsupport::VorTest {
 protected:
  RunResult run(std::vector<std::string> args, const Env& env = {}) {
    return testsupport::run_program(request(std::move(args), env));
  }
  // An archive that holds no file.
  std::string empty_archive() {
    std::string path = dir_.file("empty.vor");
    if (!vor::write_test_archive(path, {})) ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  // Reading runs find an empty archive unless a test wrote another;
  // creating runs find none, so that the archive name is not questioned.
  RunRequest request(std::vector<std::string> args, const Env& env = {}) {
    bool creating = !args.empty() && args[0].size() > 1 && args[0][0] == '-' &&
                    args[0].find('c') != std::string::npos;
    if (creating) unlink(archive().c_str());
    else if (!testsupport::read_file(archive())) testsupport::write_archive(archive());
    return vor_request(std::move(args), env);
  }
  std::string log() const { return log_path(); }
  static std::vector<std::string> texts(const std::vector<std::string>& log_lines) {
    std::vector<std::string> t;
    for (const auto& l : log_lines) t.push_back(log_text(l));
    return t;
  }
};

TEST_F(VorCliTest, NoArgumentPrintsUsageAndExitsTwo) {
  RunResult r = run({});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.log_lines.empty());  // a run without arguments is not logged
}

TEST_F(VorCliTest, UnknownLetterOrMissingArgumentPrintsUsage) {
  for (std::vector<std::string> args : {std::vector<std::string>{"-tK"}, {"-t", "-f"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args.back();
    EXPECT_EQ(r.out, kUsage) << args.back();
    ASSERT_FALSE(r.log_lines.empty());
    EXPECT_EQ(log_text(last_line(r.log_lines)), "[L165] FINISH - 0 warnings, 1 errors, exit code = 2");
  }
}

struct ModeCase {
  std::vector<std::string> args;
  int exit_code;
  std::string err;
};

// A combination that set-up accepts, whatever the run then does.
constexpr int kAccepted = -1;

TEST_F(VorCliTest, ModeCombinations) {
  const std::string f = archive();
  const ModeCase cases[] = {
      {{"-ct", "-f", f}, 2, "vor: [E170] error - illegal combination of mode options (-cdeghitx)\n"},
      {{"-cd", "-f", f}, 0, ""},
      // Accepted; what the inspection then finds is the creation's business.
      {{"-ci", "-f", f}, kAccepted, ""},
      {{"-c", "-d", "-f", f}, 0, ""},
      {{"-cdi", "-f", f}, 2, "vor: [E170] error - illegal combination of mode options (-cdeghitx)\n"},
      {{"-tx", "-f", f}, 2, "vor: [E170] error - illegal combination of mode options (-cdeghitx)\n"},
      {{"-v"}, 2, "vor: [E001] specify mode (-cdeghitx)\n"},
      {{"-t", "-f", f}, 0, ""},
      {{"-ddd", "-f", f}, 0, ""},
  };
  for (const ModeCase& c : cases) {
    unlink(f.c_str());  // a creation would otherwise ask before overwriting it
    RunResult r = run(c.args);
    if (c.exit_code == kAccepted) {
      EXPECT_EQ(r.err.find("[E170]"), std::string::npos) << c.args[0];
      EXPECT_EQ(r.err.find("[E001]"), std::string::npos) << c.args[0];
      continue;
    }
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

struct ArgumentCase {
  std::vector<std::string> args;
  int exit_code;
  std::string err;
};

TEST_F(VorCliTest, OptionArgumentsAreCheckedWithTheirMessages) {
  const std::string f = archive();
  const ArgumentCase cases[] = {
      {{"-tu", "rq", "-f", f}, 0, ""},
      {{"-tu", "rz", "-f", f}, 2, "vor: [E224] error - invalid -u argument \"rz\"\n"},
      {{"-tQ", "TS", "-f", f}, 0, ""},
      {{"-tQ", "TK", "-f", f}, 2, "vor: [E238] error - invalid -Q argument: \"TK\"\n"},
      {{"-tU", "12", "-f", f}, 0, ""},
      {{"-tU", "1x", "-f", f}, 2, "vor: [E239] error - invalid -U argument: \"1x\"\n"},
      {{"-tT", "", "-f", f}, 2, "vor: [E169] error - bad argument for -T option\n"},
      {{"-to", "no-such-user-or-file", "-f", f}, 2,
       "vor: [E054] error - invalid uid/filename as -o argument: \"no-such-user-or-file\"\n"},
      {{"-to", "root", "-f", f}, 0, ""},
      {{"-to", "4711", "-f", f}, 0, ""},
      {{"-tI", "zz", "-f", f}, 2, "vor: [E098] warning - don't understand -I option 'zz'\n"},
      {{"-x", "-f", "-", "-"}, 2, "vor: [E061] can't read both file list and archive from stdin!\n"},
      {{"-cE", "-f", f}, 1, "vor: [W142] -E option ignored with -c, -e, -i or -t options\n"},
      {{"-xE", "-f", empty_archive()}, 0, ""},
      {{"-t"}, 2, "vor: [E081] no default device in vortab file, use -f option\n"},
  };
  for (const ArgumentCase& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.back();
  }
}

TEST_F(VorCliTest, UnknownRawPartitionIsReportedAndTheRunGoesOn) {
  testsupport::write_file(dir_.file("vorraw"), "# no partitions described\n");
  RunResult r = run({"-tr", "/dev/no-such-partition", "-E", "-f", archive()},
                    {{"VORRAW", dir_.file("vorraw")}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [E229] error - no raw-device description in vorraw table: \"/dev/no-such-partition\"\n"
            "vor: [W142] -E option ignored with -c, -e, -i or -t options\n");
}

TEST_F(VorCliTest, DeviceRefusedByVortabonlyStopsWithExitTwo) {
  RunResult r = run({"-t", "-f", archive()}, {{"VORTABONLY", "yes"}});
  EXPECT_EQ(r.exit_code, 2);  // a fatal stop, not a run with warnings
  EXPECT_EQ(r.err, "vor: [W133] warning - no entry for device \"" + archive() + "\" in \"vortab\"\n");
  ASSERT_FALSE(r.log_lines.empty());
  EXPECT_EQ(log_text(last_line(r.log_lines)), "[L165] FINISH - 1 warnings, 1 errors, exit code = 2");
}

TEST_F(VorCliTest, TooLongArchiveNameStopsTheRun) {
  // Going on would put the device table's default device in place of the
  // device the operator named.
  const std::string too_long = dir_.file(std::string(1100, 'a'));
  for (const auto& [args, env] :
       {std::pair<std::vector<std::string>, std::map<std::string, std::string>>{{"-t", "-f", too_long}, {}},
        {{"-t"}, {{"VORDEV", too_long}}}}) {
    RunResult r = run(args, env);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vor: [E014] pathname \"" + too_long + "\" too big (1023 max)\n");
  }
}

TEST_F(VorCliTest, ArchiveComesFromVordevWithoutDashF) {
  RunResult r = run({"-t"}, {{"VORDEV", archive()}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// An archive written to standard output must hold nothing but the archive,
// whichever way "-" was chosen: the listing goes to standard error then.
TEST_F(VorCliTest, CreationToStandardOutputKeepsTheListingOffTheArchive) {
  mkdir(dir_.file("work").c_str(), 0755);
  for (const char* name : {"a", "b", "c"}) testsupport::write_file(dir_.file("work/" + std::string(name)), name);
  const std::string reference = dir_.file("reference.vor");
  RunResult to_file = run({"-cv", "-Q", "T", "-f", reference});
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  const std::string bytes = testsupport::read_file(reference).value_or("");
  ASSERT_FALSE(bytes.empty());
  const std::string listing = to_file.out;
  ASSERT_NE(listing.find("./a\n"), std::string::npos) << listing;
  testsupport::write_file(dir_.file("dash-vortab"), "- bufsize=20k\n");
  struct Case {
    const char* how;
    std::vector<std::string> args;
    Env env;
  } cases[] = {
      {"-f -", {"-cv", "-Q", "T", "-f", "-"}, {}},
      {"VORDEV=-", {"-cv", "-Q", "T"}, {{"VORDEV", "-"}}},
      {"default device -", {"-cv", "-Q", "T"}, {{"VORTAB", dir_.file("dash-vortab")}}},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args, c.env);
    EXPECT_EQ(r.exit_code, 0) << c.how << "\n" << r.err;
    EXPECT_TRUE(r.out == bytes) << c.how << ": " << r.out.size() << " bytes on standard output, "
                                << bytes.size() << " in the archive";
    EXPECT_EQ(r.err, listing) << c.how;
  }
}

// Standard input cannot hold both the names and the archive, also when the
// archive "-" is the device table's default device.
TEST_F(VorCliTest, DefaultDeviceDashAndFileListFromStandardInputConflict) {
  testsupport::write_file(dir_.file("dash-vortab"), "- bufsize=20k\n");
  RunRequest req = request({"-x", "-"}, {{"VORTAB", dir_.file("dash-vortab")}});
  req.stdin_text = testsupport::read_file(archive()).value_or("");
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E061] can't read both file list and archive from stdin!\n");
}

// A run that stops before its work is done exits 2, also when the message
// saying why is only a warning: a backup whose archive could not be written,
// an archive stream with nothing in it, a read-back after creation that
// cannot read the archive it just wrote.
TEST_F(VorCliTest, RunsThatStopShortOfTheirWorkExitTwo) {
  mkdir(dir_.file("work").c_str(), 0755);
  testsupport::write_file(dir_.file("work/a"), "some data\n");
  struct Case {
    std::vector<std::string> args;
    const char* standard_output;  // where standard output goes; nullptr: a file
    std::string err;
  } cases[] = {
      {{"-c", "-f", "-"}, "/dev/full",
       "vor: [W005] warning - archive write error at block 0: errno = 28, No space left on device\n"},
      {{"-t", "-f", "-"}, nullptr, "vor: [W004] warning - archive read error at block 0\n"},
      {{"-x", "-f", "-"}, nullptr, "vor: [W004] warning - archive read error at block 0\n"},
      {{"-ci", "-B", "-f", "/dev/null"}, nullptr, "vor: [W004] warning - archive read error at block 0\n"},
      {{"-cd", "-B", "-f", "/dev/null"}, nullptr, "vor: [W004] warning - archive read error at block 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    RunRequest req = vor_request(c.args);
    int out_fd = c.standard_output != nullptr ? open(c.standard_output, O_WRONLY) : -1;
    // Standard input is empty (/dev/null).
    pid_t pid = testsupport::spawn_program(req, -1, out_fd, dir_.file("err"), dir_.file("out"));
    if (out_fd >= 0) close(out_fd);
    RunResult r = testsupport::wait_program(pid, "", dir_.file("err"));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> lines = split_lines(testsupport::read_file(log()).value_or(""));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(log_text(last_line(lines)), "[L165] FINISH - 1 warnings, 1 errors, exit code = 2");
  }
}

struct SizeCase {
  std::vector<std::string> args;
  int exit_code;
  std::string err;
};

TEST_F(VorCliTest, BufferAndMediaSizes) {
  const std::string f = archive();
  const SizeCase cases[] = {
      {{"-tb", "10k", "-s", "10k", "-f", f}, 0, ""},
      {{"-tb", "10k", "-s", "8k", "-f", f}, 2, "vor: [E007] media size smaller than I/O buffer size!\n"},
      // 1000 bytes become one 2048-byte block, so a media of one block holds
      // it (and the archive header, all that -g reads).
      {{"-gb", "1000", "-s", "2k", "-f", f}, 0, ""},
      {{"-tb", "2049", "-s", "2k", "-f", f}, 2, "vor: [E007] media size smaller than I/O buffer size!\n"},
      // 100 bytes of media are 0 blocks: an unknown size, never too small.
      {{"-tb", "10k", "-s", "100", "-f", f}, 0, ""},
      {{"-tb", "0", "-f", f}, 1, "vor: [W094] warning - buffer size automatically adjusted to 2Kb\n"},
  };
  for (const SizeCase& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1] << " " << c.args[3];
    EXPECT_EQ(r.err, c.err) << c.args[1] << " " << c.args[3];
  }
}

TEST_F(VorCliTest, UnknownIoRedirectIsAnErrorButTheRunGoesOn) {
  RunResult r = run({"-tE", "-I", "zz", "-f", archive()});
  EXPECT_EQ(r.exit_code, 2);
  // The run went on past the bad -I to the later checks.
  EXPECT_EQ(r.err,
            "vor: [E098] warning - don't understand -I option 'zz'\n"
            "vor: [W142] -E option ignored with -c, -e, -i or -t options\n");
}

TEST_F(VorCliTest, ListingRedirectToAFileAndUnwritablePath) {
  RunResult r = run({"-h", "-I", "l," + dir_.file("no/such/dir"), "-f", archive()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vor: [E016] \"" + dir_.file("no/such/dir") + "\": can't open: errno = 2,", 0), 0u)
      << r.err;
}

TEST_F(VorCliTest, LogHasStartAndFinishLines) {
  testsupport::write_archive(archive(), {{"a"}, {"b"}});
  RunResult r = run({"-tv", "-f", archive(), "a", "b"});
  ASSERT_EQ(r.exit_code, 0);
  std::vector<std::string> t = texts(r.log_lines);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "[L163] START (r 15.1.1.1Bg), CMD = '" + testsupport::build_dir() +
                      "/bin/vor -tv -f " + archive() + " a b'");
  // The run information of the reading pass (a plain archive file is listed
  // one block at a time).
  EXPECT_EQ(t[1].rfind("[L167] device = " + archive() + ", buffer = 2K bytes, media size = <unknown>", 0), 0u)
      << t[1];
  // The volume report of the one volume read.
  EXPECT_EQ(t[2].rfind("[L182] read 4 blocks (8 KBytes) on volume [1], 0:00:0", 0), 0u) << t[2];
  EXPECT_EQ(t[3], "[L165] FINISH - 0 warnings, 0 errors, exit code = 0");
  // "YYYYMMDD HH:MM:SS|pid|user|"
  const std::string& line = r.log_lines[0];
  EXPECT_EQ(line[8], ' ');
  EXPECT_EQ(line.substr(17, 1), "|");
  EXPECT_NE(line.find("|root|"), std::string::npos);
}

TEST_F(VorCliTest, RepeatedMessagesAreLoggedEightTimesThenCounted) {
  std::vector<std::string> args{"-tE"};
  for (int i = 0; i < 10; ++i) {
    args.push_back("-I");
    args.push_back("bad");
  }
  args.push_back("-f");
  args.push_back(archive());
  RunResult r = run(args);
  EXPECT_EQ(r.exit_code, 2);
  std::vector<std::string> t = texts(r.log_lines);
  ASSERT_EQ(t.size(), 14u);
  // The bad -I arguments are applied while the options are read, before START.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], "[E098] warning - don't understand -I option 'bad'") << i;
  EXPECT_EQ(t[8], "[E098] PREVIOUS MESSAGE REPEATED 2 MORE TIMES");
  EXPECT_EQ(t[9].rfind("[L163] START", 0), 0u);
  EXPECT_EQ(t[10], "[W142] -E option ignored with -c, -e, -i or -t options");
  EXPECT_EQ(t[11].rfind("[L167] device = ", 0), 0u);
  EXPECT_EQ(t[12].rfind("[L182] read ", 0), 0u);
  EXPECT_EQ(t[13], "[L165] FINISH - 1 warnings, 10 errors, exit code = 2");
  EXPECT_EQ(split_lines(r.err).size(), 11u);  // every copy is shown
}

TEST_F(VorCliTest, ErrorLimitEndsTheRun) {
  RunResult r = run({"-t", "-I", "x", "-I", "y", "-I", "z", "-f", archive()}, {{"VORMAXERRORS", "2"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [E098] warning - don't understand -I option 'x'\n"
            "vor: [E098] warning - don't understand -I option 'y'\n"
            "vor: [E174] error - exceeded error count limit of 2\n");
  ASSERT_FALSE(r.log_lines.empty());
  EXPECT_EQ(log_text(last_line(r.log_lines)), "[L165] FINISH - 0 warnings, 3 errors, exit code = 2");
}

TEST_F(VorCliTest, LimitReachedWhileFinishingDoesNotStartTheFinishAgain) {
  // The usage failure counts its error without a message; the summary lines
  // printed while finishing must not then report the limit and finish again.
  RunResult r = run({"-V", "-tK"}, {{"VORMAXERRORS", "1"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "");
  std::size_t first = r.out.find("execution summary");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("execution summary", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Messages:\t\t0 warnings,  1 errors\n"), std::string::npos) << r.out;
  ASSERT_FALSE(r.log_lines.empty());
  EXPECT_EQ(log_text(last_line(r.log_lines)), "[L165] FINISH - 0 warnings, 1 errors, exit code = 2");
}

TEST_F(VorCliTest, WarningLimitEndsTheRun) {
  RunResult r = run({"-cE", "-f", archive()}, {{"VORMAXWARNINGS", "1"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vor: [W142] -E option ignored with -c, -e, -i or -t options\n"
            "vor: [E173] error - exceeded warning count limit of 1\n");
}

TEST_F(VorCliTest, LogIsOffWhenEmptyAndForHelpRuns) {
  RunResult empty = run({"-t", "-f", archive()}, {{"VOREXECLOG", ""}});
  EXPECT_EQ(empty.exit_code, 0);
  struct stat st{};
  EXPECT_NE(stat(log().c_str(), &st), 0);  // no log file was made
  RunResult help = run({"-hhhh", "-f", archive()});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(stat(log().c_str(), &st), 0);
}

TEST_F(VorCliTest, CatalogueDumpListsTheMessages) {
  RunResult r = run({"-hhhh", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 255u);
  EXPECT_EQ(lines[0], "MAX_MSGNO = 250");
  EXPECT_EQ(lines[174], "vor: [E174] error - exceeded error count limit of %d");
  EXPECT_EQ(lines[220], "vor: [O220] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(lines[251], "vor: [W253] \"%s\": warning - \"%s\" leads outside the restored tree, not extracted");
  EXPECT_EQ(lines[252], "vor: [O254] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(lines[253], "vor: [O255] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(lines[254], "vor: [O256] *** OBSOLETE MESSAGE NUMBER ***");
  EXPECT_EQ(r.err, "");
}

TEST_F(VorCliTest, InterruptOutsideCreationEndsTheRun) {
  struct Case {
    int signal_number;
    std::string message;
  } cases[] = {
      {SIGINT, "vor: [E159] error - received interrupt signal (SIGINT)\n"},
      {SIGTERM, "vor: [E157] error - received terminate signal (SIGTERM)\n"},
      {SIGHUP, ""},  // no terminal: hangups are ignored, the run ends normally
      {SIGQUIT, "vor: [E158] error - received quit signal (SIGQUIT)\n"},
      {SIGUSR1, "vor: [E161] error - received strange signal (SIGUSR1)\n"},
  };
  for (const Case& c : cases) {
    // With "-" as operand vor reads names from standard input and waits there.
    RunRequest req = request({"-t", "-f", archive(), "-"});
    req.close_stdin_after_ms = 1500;
    req.signal_after_ms = 0;
    req.signal_when_reading_stdin = true;
    req.signal_number = c.signal_number;
    RunResult r = testsupport::run_program(req);
    int expected_exit = c.message.empty() ? 0 : 2;
    EXPECT_EQ(r.exit_code, expected_exit) << c.signal_number;
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.signal_number;
    ASSERT_FALSE(r.log_lines.empty());
    EXPECT_EQ(log_text(last_line(r.log_lines)).rfind("[L165] FINISH", 0), 0u) << c.signal_number;
    EXPECT_NE(log_text(last_line(r.log_lines)).find("exit code = " + std::to_string(expected_exit)),
              std::string::npos);
  }
}

TEST_F(VorCliTest, IgnoredInterruptStaysIgnored) {
  RunRequest req = request({"-t", "-f", archive(), "-"});
  req.ignore_sigint = true;
  req.close_stdin_after_ms = 800;
  req.signal_after_ms = 0;
  req.signal_when_reading_stdin = true;
  req.signal_number = SIGINT;
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(VorCliTest, InvocationNames) {
  RunRequest sane = request({"-t", "-f", archive()});
  sane.argv0 = "/usr/bin/sanevor";
  RunResult r = testsupport::run_program(sane);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.log_lines.empty());  // sanevor runs are not logged
  RunRequest count = request({"-f", archive()});
  count.argv0 = "writecnt";
  r = testsupport::run_program(count);
  EXPECT_EQ(r.exit_code, 1);  // the write count of a volume written once
  EXPECT_NE(r.out.find("writes:\t\t1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(VorCliTest, NotRootWarnsUnlessInvokedAsTvor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  chmod(dir_.path().c_str(), 0777);
  RunRequest req = request({"-t", "-f", archive()});
  req.run_as_uid = 65534;
  req.run_as_gid = 65534;
  RunResult r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "vor: [W171] warning - VOR must be owned by root and have suid bit set\n");
  req.argv0 = testsupport::build_dir() + "/bin/Tvor";
  r = testsupport::run_program(req);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// No command line, however malformed, crashes vor: each ends with its
// message and an exit code.
TEST_F(VorCliTest, MalformedCommandLinesNeverCrash) {
  const std::string huge(120000, 'x');  // close to the kernel's limit for one argument
  const std::string long_name(2000, 'd');
  const std::string non_utf8 = "\xff\xfe\x80\xc3";
  std::vector<std::string> many{"-t", "-f", archive()};
  std::vector<testsupport::ComposedFile> named;
  for (int i = 0; i < 5000; ++i) {
    many.push_back("name" + std::to_string(i));
    named.push_back({many.back(), 0040755});
  }
  testsupport::write_archive(archive(), named);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string first_err;
  } cases[] = {
      {{"-t", "-f", huge}, 2, "vor: [E014] pathname \"" + huge + "\" too big (1023 max)\n"},
      {{"-t", "-f", long_name}, 2, "vor: [E014] pathname \"" + long_name + "\" too big (1023 max)\n"},
      {{"-tI", non_utf8, "-f", archive()}, 2,
       "vor: [E098] warning - don't understand -I option '" + non_utf8 + "'\n"},
      {{"-tu", huge, "-f", archive()}, 2, "vor: [E224] error - invalid -u argument \"" + huge + "\"\n"},
      {{"-t" + non_utf8}, 2, ""},
      // A buffer above 64 MiB is refused before the archive is opened.
      {{"-tb", "99999999999999999999999g", "-f", archive()}, 2,
       "vor: [W008] warning - buffer size (2147483647Kb) exceeds maximum (65536Kb) allowed for device\n"},
      {{"-tb", "4g", "-f", archive()}, 2,
       "vor: [W008] warning - buffer size (4194304Kb) exceeds maximum (65536Kb) allowed for device\n"},
      {many, 0, ""},
      {{"-tn", non_utf8, "-f", archive()}, 2, "vor: [E051] date conversion error: \"" + non_utf8 + "\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.term_signal, 0) << c.args[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << c.args[1].substr(0, 20);
    // Long arguments are cut in the message line, never overrun it.
    std::size_t shown = std::min<std::size_t>(c.first_err.size(), 200);
    EXPECT_EQ(r.err.substr(0, shown), c.first_err.substr(0, shown)) << c.args[0];
    EXPECT_LT(r.err.size(), 20000u);
  }
}

}  // namespace
