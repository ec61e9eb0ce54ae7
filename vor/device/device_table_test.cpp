/*
 * Tests the device table lookup: name-list parsing, "#+" global lines, format commands, the choice
 * of table source, logical-line reading, and the values a lookup leaves in `device_entry` and
 * `global_params`. Fixture tests use `DeviceTableFixture`, which writes tables into a temporary
 * directory, points VORTAB at them, replaces the system calls so that /etc/vortab can be
 * redirected or made missing, and collects diagnostics as strings. Plain TEST cases call the
 * parsing pieces directly. The last group feeds truncated, randomly mutated, huge and binary
 * tables, and checks invariants after every lookup rather than exact values.
 */
#include "vor/device/device_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vor/device/device_keywords.h"
#include "vor/device/device_test_support.h"
#include "vor/base/global_params.h"
#include "vor/device/table_source.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

using Strings = std::vector<std::string>;

// `use_table` rewrites the same "vortab" file and re-reads VORTAB each time, so a loop can swap
// tables between lookups.
class DeviceTableTest : public testing::DeviceTableFixture {
 protected:
  // VORTAB names a file holding `text`.
  void use_table(const std::string& text) { set_vortab(write_table("vortab", text).c_str()); }
};

// --- Name lists --------------------------------------------------------------

struct MatchCase {
  const char* entry;
  const char* name;
  bool matches;
};

TEST(EntryNamesTest, MatchTheElementsOfTheNameList) {
  // The cases cover a prefix and an extension of a name, and a keyword word taken for a name. They
  // also cover blanks and tabs around bars, an empty name, and a leading bar. In "a\\\nb" the
  // backslash is not a name end, so the first name runs past "a".
  const MatchCase cases[] = {
      {"/dev/nst0|/dev/st0 size=100m", "/dev/nst0", true},
      {"/dev/nst0|/dev/st0 size=100m", "/dev/st0", true},
      {"/dev/nst0|/dev/st0 size=100m", "/dev/st", false},
      {"/dev/nst0|/dev/st0 size=100m", "/dev/st00", false},
      {"/dev/nst0|/dev/st0 size=100m", "size=100m", false},
      {"a | b tape", "b", true},
      {"a |b", "b", true},
      {"  a\t|\tb", "b", true},
      {"a b", "b", false},  // no bar: b is a keyword word
      {"a|b|c", "c", true},
      {"a|b|c", "", false},
      {"a", "a", true},
      {"a\\\nb", "a", false},
      {"", "a", false},
      {"|a", "a", true},
  };
  // Streams the entry and name so that a failing case can be identified in the loop.
  for (const MatchCase& c : cases) EXPECT_EQ(entry_lists_name(c.entry, c.name), c.matches) << c.entry << " / " << c.name;
}

TEST(EntryNamesTest, FirstNameAndKeywordsAfterTheList) {
  EXPECT_EQ(first_entry_name("  /dev/a|/dev/b size=1"), "/dev/a");
  EXPECT_EQ(first_entry_name("/dev/a size=1"), "/dev/a");
  EXPECT_EQ(entry_keywords("a | b | c  size=1 tape"), "size=1 tape");
  EXPECT_EQ(entry_keywords("a"), "");
  // A newline, as left inside a joined continuation, counts as a blank between the name and the
  // keywords.
  EXPECT_EQ(entry_keywords("a\n   tape"), "tape");
}

TEST(GlobalAssignmentTest, NameAfterOptionalBlanks) {
  EXPECT_TRUE(global_assignment_names("MAXWRITES=20", "MAXWRITES"));
  EXPECT_TRUE(global_assignment_names("   MAXWRITES=20", "MAXWRITES"));
  // Only spaces may precede the name. A tab fails, and so does a word that merely ends with the
  // name ("UNMOUNTCMD") or a name cut short ("MAXWRITE").
  EXPECT_FALSE(global_assignment_names("\tMAXWRITES=20", "MAXWRITES"));
  EXPECT_FALSE(global_assignment_names("UNMOUNTCMD=x", "MOUNTCMD"));
  EXPECT_FALSE(global_assignment_names("MAXWRITE", "MAXWRITES"));
}

struct FormatCase {
  std::string command_template;
  std::string name;
  std::string expected;
};

TEST(FormatCommandTest, TemplateFilledWithTheEntryName) {
  // "%%" prints one "%". With only one argument, a second "%s" or a "%d" prints "(?)". The last
  // two cases sit on either side of the 100-character limit: 103 is refused, 100 is kept.
  const FormatCase cases[] = {
      {"format -f %s", "/dev/fd0", "format -f /dev/fd0"},
      {"fdformat %s && echo %%done", "/dev/fd0", "fdformat /dev/fd0 && echo %done"},
      {"mt -f %s erase; mt -f %s rewind", "/dev/st0", "mt -f /dev/st0 erase; mt -f (?) rewind"},
      {"fmt %d", "/dev/fd0", "fmt (?)"},  // never reads an argument it was not given
      {std::string(90, 'x') + "%s", "/dev/fd0123", ""},  // 92 + 11 > 100
      {std::string(87, 'x') + "%s", "/dev/fd0123", std::string(87, 'x') + "/dev/fd0123"},  // 89 + 11
  };
  for (const FormatCase& c : cases) EXPECT_EQ(format_command(c.command_template, c.name), c.expected) << c.command_template;
}

// --- Choosing the source -----------------------------------------------------

TEST_F(DeviceTableTest, VortabMayHoldTheTableText) {
  // VORTAB here holds entry text rather than a path, and the source names itself after the
  // environment string.
  set_vortab("/dev/nst0|/dev/st0 size=100m zrerr=EIO|ENOSPC");
  ASSERT_NE(find_device_entry("/dev/st0"), nullptr);
  EXPECT_EQ(device_table_source_name(), "VORTAB environment string");
  EXPECT_EQ(device_entry.size, 51200u);
  EXPECT_EQ(device_entry.zrerr, 29u);
  ASSERT_NE(find_device_entry("/dev/nst0"), nullptr);
  EXPECT_EQ(device_entry.name, "/dev/nst0");
  // Neither lookup printed anything.
  EXPECT_EQ(diagnostics(), Strings{});
}

TEST_F(DeviceTableTest, MissingFilesFallBackToTheInternalTable) {
  // A VORTAB path that does not exist is passed over silently. The fixture makes /etc/vortab
  // missing as well, so only that failure and the switch to the internal table are reported.
  set_vortab((dir_ + "/missing").c_str());
  ASSERT_NE(find_device_entry(nullptr), nullptr);
  EXPECT_EQ(device_entry.name, "/dev/rmt0");
  EXPECT_EQ(device_table_source_name(), "internal device table");
  EXPECT_EQ(diagnostics(), (Strings{
                               "vor: [W058] \"/etc/vortab\": can't access for read: errno = 2, No such file or directory",
                               "vor: [W065] warning - using internal default device table"}));
  // `has` only checks that these bits are set; the equality on the next line also rules out any
  // other bits.
  EXPECT_TRUE(device_entry.has(kDeviceReopen | kDeviceRawTape | kDeviceTape | kDeviceAdvance));
  EXPECT_EQ(device_entry.flags, kDeviceReopen | kDeviceRawTape | kDeviceTape | kDeviceAdvance);
  EXPECT_EQ(device_entry.zrerr, 5u);
  // Another internal entry, with a different flag set.
  ASSERT_NE(find_device_entry("/dev/nrmt0"), nullptr);
  EXPECT_EQ(device_entry.flags, kDeviceNoReopen | kDeviceTape | kDeviceRawTape | kDeviceNoRewind | kDeviceAdvance);
}

TEST_F(DeviceTableTest, SystemTableWhenVortabIsUnset) {
  // The fixture's faked calls send the /etc/vortab path to this file, while the source name still
  // reads /etc/vortab.
  set_system_table(write_table("system", "/dev/sys size=1b\n"));
  set_vortab(nullptr);
  ASSERT_NE(find_device_entry(nullptr), nullptr);
  EXPECT_EQ(device_entry.name, "/dev/sys");
  EXPECT_EQ(device_entry.size, 1u);
  EXPECT_EQ(device_table_source_name(), "/etc/vortab");
  set_vortab((dir_ + "/missing").c_str());  // a missing path: the system table again
  ASSERT_NE(find_device_entry(nullptr), nullptr);
  EXPECT_EQ(device_entry.name, "/dev/sys");
  EXPECT_EQ(diagnostics(), Strings{});
}

TEST_F(DeviceTableTest, NoSystemTableAndVortabUnsetWarnsOnce) {
  set_vortab(nullptr);
  find_device_entry("/dev/x");
  // The same two messages as when the VORTAB file is missing: the missing system table and the
  // internal-table warning.
  EXPECT_EQ(diagnostics().size(), 2u);
}

TEST_F(DeviceTableTest, QuietLookupReportsNothing) {
  set_vortab(nullptr);
  // With report false, neither the missing system table nor the fallback is mentioned.
  find_device_entry(nullptr, false);
  EXPECT_EQ(device_entry.name, "/dev/rmt0");
  EXPECT_EQ(diagnostics(), Strings{});
}

TEST_F(DeviceTableTest, UnreadableTableIsReportedAndSkipped) {
  if (geteuid() == 0) {
    // root reads every file: make access() refuse it instead.
    static int (*previous)(const char*, int);
    previous = system_calls.access;
    system_calls.access = [](const char* path, int how) {
      if (std::string(path).find("/locked") != std::string::npos) return errno = EACCES, -1;
      return previous(path, how);
    };
  }
  std::string locked = write_table("locked", "/dev/locked\n");
  chmod(locked.c_str(), 0);
  set_vortab(locked.c_str());
  set_system_table(write_table("system", "/dev/sys\n"));
  ASSERT_NE(find_device_entry(nullptr), nullptr);
  EXPECT_EQ(device_entry.name, "/dev/sys");
  // Unlike a missing file, an unreadable one is reported. The search then goes on to the system
  // table.
  EXPECT_EQ(diagnostics(), Strings{"vor: [W058] \"" + locked + "\": can't access for read: errno = 13, Permission denied"});
}

TEST_F(DeviceTableTest, OpenFailureIsReportedAndTheSearchGoesOn) {
  std::string table = write_table("vortab", "/dev/a\n");
  set_vortab(table.c_str());
  static int (*previous)(const char*, int, mode_t);
  previous = system_calls.open;
  system_calls.open = [](const char* path, int flags, mode_t mode) {
    // The fixture's directory comes from the template "/tmp/vortab.XXXXXX", so every open under it
    // fails with EMFILE. The lookup ends at the internal table after three messages, the first
    // being this open error.
    if (std::string(path).find("/vortab.") != std::string::npos) return errno = EMFILE, -1;
    return previous(path, flags, mode);
  };
  find_device_entry(nullptr);
  EXPECT_EQ(device_entry.name, "/dev/rmt0");
  Strings d = diagnostics();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], "vor: [E016] \"" + table + "\": can't open: errno = 24, Too many open files");
}

TEST(TableSourceTest, AskingForALineWithNothingOpenIsAnInternalBug) {
  // The message goes to the diagnostic stream; the call must simply fail.
  TableSource source;
  std::string line;
  // stderr is pointed at /dev/null around the call and restored from the saved duplicate, so the
  // internal-bug message stays out of the test output.
  int saved = dup(2);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);
  bool got = source.next_line(&line);
  dup2(saved, 2);
  close(saved);
  close(null_fd);
  EXPECT_FALSE(got);
}

// --- Logical lines -----------------------------------------------------------

TEST(TableSourceTest, ContinuationsJoinLinesAndTheCounterCountsPhysicalLines) {
  TableSource source;
  source.open_text("a \\\n  b \\\n  c\n# note\n\nd\ne", "text");
  std::string line;
  Strings lines;
  std::vector<int> numbers;
  while (source.next_line(&line)) {
    lines.push_back(line);
    numbers.push_back(source.line_number());
  }
  // Backslashes are removed but their newlines are kept inside the logical line. Comment and empty
  // lines come back too, since skipping them is the caller's job. `line_number` gives the last
  // physical line read, so the three joined lines report 3.
  EXPECT_EQ(lines, (Strings{"a \n  b \n  c", "# note", "", "d", "e"}));
  EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5, 6, 7}));
}

TEST(TableSourceTest, LongPhysicalLinesAreCutAndTheRestDropped) {
  TableSource source;
  std::string long_line(3000, 'x');
  source.open_text(long_line + "\\\nmore\nnext\n", "text");
  std::string line;
  ASSERT_TRUE(source.next_line(&line));
  EXPECT_EQ(line, std::string(kMaxEntryLength - 1, 'x'));  // the continuation found no room
  ASSERT_TRUE(source.next_line(&line));
  EXPECT_EQ(line, "next");
  EXPECT_EQ(source.line_number(), 3);
}

// --- Entries -----------------------------------------------------------------

TEST_F(DeviceTableTest, EntryFoundByEitherNameWithSizeInBlocks) {
  use_table("# tapes\n/dev/nst0|/dev/st0 size=100m zrerr=EIO|ENOSPC\n");
  for (const char* name : {"/dev/nst0", "/dev/st0"}) {
    ASSERT_NE(find_device_entry(name), nullptr) << name;
    EXPECT_EQ(device_entry.name, name);
    EXPECT_TRUE(device_entry.from_table);
    EXPECT_EQ(device_entry.size, 51200u);
    EXPECT_EQ(device_entry.zrerr, 29u);
  }
  // A miss still fills `device_entry`: the name as asked, `from_table` false, and the defaults.
  EXPECT_EQ(find_device_entry("/dev/st1"), nullptr);
  EXPECT_FALSE(device_entry.from_table);
  EXPECT_EQ(device_entry.name, "/dev/st1");
  EXPECT_EQ(device_entry.size, 0u);
  EXPECT_EQ(device_entry.bufsize, 20480u);  // defaults when nothing matched
}

TEST_F(DeviceTableTest, CommentsBlankLinesAndContinuations) {
  use_table("#/dev/commented size=1\n\n   \n/dev/a \\\n  tape \\\n  size=2b\n/dev/b\n");
  ASSERT_NE(find_device_entry(nullptr), nullptr);
  EXPECT_EQ(device_entry.name, "/dev/a");
  EXPECT_TRUE(device_entry.has(kDeviceTape));
  EXPECT_EQ(device_entry.size, 2u);
  // A "#" line is never an entry, even when its text reads like one.
  EXPECT_EQ(find_device_entry("/dev/commented"), nullptr);
}

TEST_F(DeviceTableTest, EveryLookupStartsFromTheDefaults) {
  // After /dev/a sets a flag, a size and a string, /dev/b must show each of them back at its
  // default.
  use_table("/dev/a tape bufsize=4k devname=\"drive a\"\n/dev/b\n");
  ASSERT_NE(find_device_entry("/dev/a"), nullptr);
  EXPECT_EQ(device_entry.bufsize, 4096u);
  ASSERT_NE(find_device_entry("/dev/b"), nullptr);
  EXPECT_FALSE(device_entry.has(kDeviceTape));
  EXPECT_EQ(device_entry.bufsize, 20480u);
  EXPECT_EQ(device_entry.devname, std::string());
  EXPECT_EQ(device_entry.resetcmd, std::nullopt);
  EXPECT_EQ(device_entry.opentimeout, 3600u);
  EXPECT_EQ(device_entry.minrewindtime, 25u);
  EXPECT_EQ(device_entry.asbufsize, 262144u);
  EXPECT_EQ(device_entry.rmtsh, std::string("/usr/bin/rsh"));
}

TEST_F(DeviceTableTest, GlobalLineBeforeTheEntryCountsAfterItNot) {
  use_table("#+MAXWRITES=20\n/dev/a\n#+MAXWRITES=30\n#+RECYCLEDAYS=9\n/dev/b\n");
  find_device_entry("/dev/a");
  EXPECT_EQ(global_params.MAXWRITES, 20);
  EXPECT_EQ(global_params.RECYCLEDAYS, 7);  // after the entry: no effect
  find_device_entry("/dev/b");
  // Reading on to /dev/b applies both later lines, and the last MAXWRITES wins.
  EXPECT_EQ(global_params.MAXWRITES, 30);
  EXPECT_EQ(global_params.RECYCLEDAYS, 9);
  find_device_entry(nullptr);  // the default device is the first entry
  // The default device reads only up to the first entry, so only the first MAXWRITES line counts.
  EXPECT_EQ(global_params.MAXWRITES, 20);
  EXPECT_EQ(global_params.RECYCLEDAYS, 7);
}

TEST_F(DeviceTableTest, EnvironmentWinsOverGlobalLines) {
  // Besides the environment beating MAXWRITES, this shows that a blank after "#+" is allowed and
  // that a quoted string loses its quotes.
  use_table("#+MAXWRITES=20\n#+ VORTABONLY=yes\n#+MOUNTCMD=\"/bin/echo mounting\"\n/dev/a\n");
  setenv("MAXWRITES", "5", 1);
  find_device_entry("/dev/a");
  EXPECT_EQ(global_params.MAXWRITES, 5);
  EXPECT_TRUE(global_params.VORTABONLY);
  EXPECT_EQ(global_params.MOUNTCMD, "/bin/echo mounting");
}

TEST_F(DeviceTableTest, GlobalLineWithoutAValueOrAnUnknownNameChangesNothing) {
  // No value, an unknown name, a switch that is neither yes nor no, and a longer name that only
  // starts with MAXWRITES all leave the defaults.
  use_table("#+MAXWRITES\n#+NOSUCH=1\n#+VORTABONLY=maybe\n#+MAXWRITESX=3\n/dev/a\n");
  find_device_entry("/dev/a");
  EXPECT_EQ(global_params.MAXWRITES, 1000);
  EXPECT_FALSE(global_params.VORTABONLY);
}

struct BufferCase {
  const char* keywords;
  std::uint32_t minbufsize;
};

TEST_F(DeviceTableTest, MinimumBufferSizeIsKeptBetween2048AndBufsize) {
  // Each case traces `settle_entry`: 1000 rises to 2048, 0 stays 0, 4k is kept, and bufsize caps
  // 64k at 32k. 1000 rises to 2048 and is then capped at 1024.
  const BufferCase cases[] = {
      {"minbufsize=1000", 2048},
      {"minbufsize=0", 0},
      {"minbufsize=4k", 4096},
      {"minbufsize=64k bufsize=32k", 32768},
      {"minbufsize=1000 bufsize=1024", 1024},
  };
  for (const BufferCase& c : cases) {
    use_table(std::string("/dev/a ") + c.keywords + "\n");
    find_device_entry("/dev/a");
    EXPECT_EQ(device_entry.minbufsize, c.minbufsize) << c.keywords;
  }
}

struct LineErrorCase {
  const char* table;
  const char* device;
  int error_line;  // 0: no error reported
  std::uint32_t bufsize;
  long maxwrites;
};

TEST_F(DeviceTableTest, ValueThatDoesNotFitIsAnErrorInItsLine) {
  const LineErrorCase cases[] = {
      {"/dev/a bufsize=4g\n", "/dev/a", 1, 20480, 1000},
      {"/dev/a bufsize=64m\n", "/dev/a", 0, 67108864u, 1000},
      {"# tapes\n/dev/b\n/dev/a tape \\\n  bufsize=65m\n", "/dev/a", 3, 20480, 1000},
      {"/dev/a \\\n tape \\\n size=8192g\n/dev/b bufsize=4g\n", "/dev/a", 1, 20480, 1000},
      {"/dev/b bufsize=4g\n/dev/a bufsize=8k\n", "/dev/a", 0, 8192, 1000},
      {"#+MAXWRITES=5g\n/dev/a bufsize=8k\n", "/dev/a", 1, 8192, 1000},
      {"#+MAXWRITES=4294967295\n/dev/a\n", "/dev/a", 0, 20480, 4294967295L},
      {"#\n#+VORTABONLY=maybe\n#+MAXWRITES=0x100000000\n/dev/a\n", "/dev/a", 3, 20480, 1000},
  };
  for (const LineErrorCase& c : cases) {
    use_table(c.table);
    std::string table = dir_ + "/vortab";
    Strings before = diagnostics();
    ASSERT_NE(find_device_entry(c.device), nullptr) << c.table;
    Strings after = diagnostics();
    // Diagnostics pile up across the loop, so only the messages added by this lookup are compared.
    Strings reported(after.begin() + static_cast<long>(before.size()), after.end());
    Strings expected;
    if (c.error_line != 0)
      expected.push_back("vor: [W080] \"" + table + "\": warning - line " + std::to_string(c.error_line) +
                         ", obsolete vortab format");
    EXPECT_EQ(reported, expected) << c.table;
    EXPECT_EQ(device_entry.bufsize, c.bufsize) << c.table;
    EXPECT_EQ(global_params.MAXWRITES, c.maxwrites) << c.table;
  }
}

TEST_F(DeviceTableTest, QuietLookupLeavesLineErrorsUnreported) {
  // Both values are refused as in the reporting case; only the messages are missing.
  use_table("#+MAXWRITES=5g\n/dev/a bufsize=4g\n");
  ASSERT_NE(find_device_entry("/dev/a", false), nullptr);
  EXPECT_EQ(device_entry.bufsize, 20480u);
  EXPECT_EQ(global_params.MAXWRITES, 1000);
  EXPECT_EQ(diagnostics(), Strings{});
}

struct ZbufCase {
  const char* table_value;
  const char* environment;
  long expected;
};

TEST_F(DeviceTableTest, CompressionBufferIsRoundedAfterEveryLookup) {
  const ZbufCase cases[] = {
      {"4000", nullptr, 3584},   {"10000", nullptr, 8960}, {"100", nullptr, 3584},
      {nullptr, nullptr, 1050112}, {nullptr, "10000", 8960}, {"4000", "10000", 8960},
  };
  for (const ZbufCase& c : cases) {
    std::string table = c.table_value ? std::string("#+ZBUFSIZE=") + c.table_value + "\n" : "";
    use_table(table + "/dev/a\n");
    if (c.environment) setenv("ZBUFSIZE", c.environment, 1);
    else unsetenv("ZBUFSIZE");
    find_device_entry("/dev/a");
    EXPECT_EQ(global_params.ZBUFSIZE, c.expected) << (c.table_value ? c.table_value : "-");
  }
}

struct FmtcmdCase {
  std::string keywords;
  bool format_flag;
  const char* command;
};

TEST_F(DeviceTableTest, FormatCommandAndFlag) {
  const FmtcmdCase cases[] = {
      {"fmtcmd=\"fdformat %s\"", true, "fdformat /dev/fd0"},
      {"", false, "format -f /dev/fd0"},
      {"format", true, "format -f /dev/fd0"},
      {"fmtcmd=", true, ""},
      {"fmtcmd=" + std::string(95, 'y'), true, ""},
  };
  for (const FmtcmdCase& c : cases) {
    use_table("/dev/fd0 " + c.keywords + "\n");
    ASSERT_NE(find_device_entry("/dev/fd0"), nullptr);
    EXPECT_EQ(device_entry.has(kDeviceFormat), c.format_flag) << c.keywords;
    EXPECT_EQ(device_entry.fmtcmd, std::string(c.command)) << c.keywords;
  }
}

TEST_F(DeviceTableTest, HasEntryKeepsTheCurrentEntry) {
  use_table("#+MAXWRITES=20\n/dev/a bufsize=4k\n#+MAXWRITES=30\n/dev/b\n");
  // /dev/a is answered from the record. /dev/b and /dev/c are real quiet lookups, yet the /dev/a
  // entry and its MAXWRITES of 20 survive them.
  ASSERT_NE(find_device_entry("/dev/a"), nullptr);
  EXPECT_TRUE(device_has_entry("/dev/a"));
  EXPECT_TRUE(device_has_entry("/dev/b"));
  EXPECT_FALSE(device_has_entry("/dev/c"));
  EXPECT_EQ(device_entry.name, "/dev/a");
  EXPECT_EQ(device_entry.bufsize, 4096u);
  EXPECT_EQ(global_params.MAXWRITES, 20);
}

// --- Untrusted tables ----------------------------------------------------------

const char* const kSampleTable =
    "#+MAXWRITES=20\n"
    "#+MOUNTCMD=\"/bin/true now\"\n"
    "/dev/nst0 | /dev/st0 \\\n"
    "   devname=\"SCSI tape\" tape rawtape size=100m bufsize=64k minbufsize=1000 \\\n"
    "   zrerr=EIO|ENOSPC fmtcmd=\"mt -f %s erase\" openretries=0x3 iotimeout=010\n"
    "# floppy\n"
    "/dev/fd0 size=1440k bufsize=18k format\n";

// Looks every name of interest up; nothing may crash or leave nonsense.
void look_everything_up() {
  for (const char* name : {"/dev/st0", "/dev/nst0", "/dev/fd0", "/dev/none"}) {
    DeviceEntry* entry = find_device_entry(name);
    if (entry != nullptr) {
      EXPECT_EQ(entry->name, name);
    }
    // These must hold after any table, whatever ZBUFSIZE line it held or lost.
    ASSERT_GE(global_params.ZBUFSIZE, 3584);
    ASSERT_EQ(global_params.ZBUFSIZE % 1792, 0);
    ASSERT_TRUE(device_entry.minbufsize == 0 || device_entry.minbufsize <= device_entry.bufsize ||
                device_entry.bufsize < 2048);
    // A found entry always has fmtcmd set, because `settle_entry` assigns it even when formatting
    // refuses the template.
    ASSERT_TRUE(device_entry.fmtcmd.has_value() || entry == nullptr);
  }
  // Also runs the no-name path, which reads to the first entry.
  find_device_entry(nullptr);
}

TEST_F(DeviceTableTest, SampleTableReadsAsWritten) {
  use_table(kSampleTable);
  ASSERT_NE(find_device_entry("/dev/st0"), nullptr);
  EXPECT_EQ(device_entry.devname, std::string("SCSI tape"));
  EXPECT_EQ(device_entry.size, 51200u);
  EXPECT_EQ(device_entry.bufsize, 65536u);
  // minbufsize=1000 rises to 2048. The next two lines show that "0x3" is read as hex and "010" as
  // octal.
  EXPECT_EQ(device_entry.minbufsize, 2048u);
  EXPECT_EQ(device_entry.openretries, 3u);
  EXPECT_EQ(device_entry.iotimeout, 8u);
  EXPECT_EQ(device_entry.fmtcmd, std::string("mt -f /dev/st0 erase"));
  EXPECT_EQ(global_params.MOUNTCMD, "/bin/true now");
  EXPECT_EQ(global_params.MAXWRITES, 20);
}

TEST_F(DeviceTableTest, TruncatedTablesNeverBreakTheLookup) {
  const std::string table = kSampleTable;
  for (std::size_t length = 0; length <= table.size(); ++length) {
    use_table(table.substr(0, length));
    look_everything_up();
    // An ASSERT inside the helper only returns from the helper; `HasFatalFailure` stops the loop
    // here and reports the failing length.
    if (HasFatalFailure()) FAIL() << "at length " << length;
  }
}

TEST_F(DeviceTableTest, MutatedTablesNeverBreakTheLookup) {
  // A fixed seed makes every round repeat exactly.
  std::mt19937 random(20261212);
  const std::string table = kSampleTable;
  const char kSpecials[] = "\\\"|=#+ \t\n\r\0%xk9";
  // `sizeof - 1` drops only the final terminator, so the embedded '\0' remains among the specials.
  const std::string specials(kSpecials, sizeof kSpecials - 1);
  for (int round = 0; round < 400; ++round) {
    std::string mutated = table;
    int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      std::size_t at = random() % mutated.size();
      switch (random() % 4) {
        // The changes are a random byte, a special character, the deletion of up to 10 characters,
        // or an insertion of up to 1999 copies of one special.
        case 0: mutated[at] = static_cast<char>(random() % 256); break;
        case 1: mutated[at] = specials[random() % specials.size()]; break;
        case 2: mutated.erase(at, 1 + random() % 10); break;
        default: mutated.insert(at, std::string(random() % 2000, specials[random() % specials.size()])); break;
      }
      // Keeps the string non-empty, so the next `random() % mutated.size()` never divides by zero.
      if (mutated.empty()) mutated = "x";
    }
    use_table(mutated);
    look_everything_up();
    if (HasFatalFailure()) FAIL() << "in round " << round;
  }
}

TEST_F(DeviceTableTest, HugeAndBinaryLinesAreSafe) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  use_table(std::string(100000, 'a') + "\n" + binary + binary + "\n\"unterminated /dev/x tape\n" +
            "/dev/q fmtcmd=\"%s%s%s%n\n/dev/end size=" + std::string(400, '9') + "g\n" +
            std::string(5000, '\\') + "\n/dev/lost\n");
  EXPECT_EQ(find_device_entry("/dev/x"), nullptr);
  ASSERT_NE(find_device_entry("/dev/q"), nullptr);
  // The open quote runs to the line end. Only the first "%s" receives the name; each later "%s"
  // prints "(?)", and "%n" stays as written.
  EXPECT_EQ(device_entry.fmtcmd, std::string("/dev/q(?)(?)%n"));
  ASSERT_NE(find_device_entry("/dev/end"), nullptr);
  EXPECT_EQ(device_entry.size, 0u);  // past 32 bits: an error in that line
  ASSERT_FALSE(diagnostics().empty());
  EXPECT_NE(diagnostics().back().find("\": warning - line 7, obsolete vortab format"), std::string::npos);
  EXPECT_EQ(find_device_entry("/dev/lost"), nullptr);  // joined to the backslashes, no room left
}

}  // namespace
}  // namespace vor
