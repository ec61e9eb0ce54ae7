// End-to-end tests of the device table: vor run with VORTAB as a file, as
// table text or missing, the -hh and -hhh reports, the set-up checks that
// read the table, and the raw-partition table of -r.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive_files.h"
#include "run_program.h"

namespace {

using testsupport::RunRequest;
using testsupport::RunResult;
using testsupport::split_lines;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// The global lines that -hh prints, in this order, when neither the table nor the environment sets
// a global; the report tests splice them in after the first heading and a blank line.
const Strings kDefaultGlobals = {
    "VORTABONLY=NO",          "DEVNAMECHECK=YES",
    "MATCHLEVEL=2",           "MAXFILENAMELEN=255",
    "MAXWRITES=1000",         "OVERWRITEPROTECT=YES",
    "READCHECKLEVEL=1",       "RECYCLEDAYS=7",
    "ZBUFSIZE=1050112",       "ZINBUFSIZE=4096",
    "DIRDATESELECT=NO",       "ZOUTBUFSIZE=6144",
    "MOUNTCMD=\"(null)\"",    "UNMOUNTCMD=\"(null)\"",
    "VORHELP=\"/vor/vorhelp\"", "VORMAXWARNINGS=1000",
    "VORMAXERRORS=500",       "VORXPAT=\"/etc/vorxpat\"",
    "VORRAW=\"/etc/vorraw\"", "VORSMARTREST=\"/etc/vorsmartrest\"",
    "VORREMOVELOG=\"/usr/adm/vorremovelog\"", "VORTMPDIR=\"/usr/tmp\"",
    "VORAUTOMOUNT=YES",
};

// The keyword lines of an entry "/dev/nst0|/dev/st0 size=100m zrerr=EIO|ENOSPC"
// looked up as /dev/st0.
const Strings kTapeKeywords = {
    "devname=\"\"",       "tape: OFF",          "rawtape: OFF",       "reblocks: OFF",
    "ignoreclose: OFF",   "noautoscan: OFF",    "rawfloppy: OFF",     "shmcopy: OFF",
    "format: OFF",        "eject: OFF",         "qfwrite: OFF",       "reopen: OFF",
    "noreopen: OFF",      "norewind: OFF",      "advance: OFF",       "openrw: OFF",
    "largefile: OFF",     "resetcmd=\"(null)\"", "fmtcmd=\"format -f /dev/st0\"",
    "rfmcmd=\"(null)\"",  "wfmcmd=\"(null)\"",  "retencmd=\"(null)\"", "rewindcmd=\"(null)\"",
    "positioncmd=\"(null)\"", "locatecmd=\"(null)\"", "ejectcmd=\"(null)\"",
    "openretries=1",      "iotimeout=0",        "iowait=0",           "opentimeout=3600",
    "maxrewindtime=0",    "minrewindtime=25",   "size=102400K",       "bufsize=20480",
    "asbufsize=262144",   "maxbufsize=0",       "minbufsize=0",       "blocksize=0",
    "endnulls=0",         "shmseg=0",           "shmmax=0",           "shmall=0",
    "seek=0",             "prerr=0",            "pwerr=0",            "zrerr=29",
    "zwerr=0",            "frerr=0",            "fwerr=0",            "wperr=0",
    "ederr=0",            "rmtsh=\"/usr/bin/rsh\"", "rmtsvr=\"/etc/rmt\"",
};

// Checks only that the path exists (stat returns 0); the missing-table test needs this because vor
// falls back to /etc/vortab, the file its expected warning names.
bool system_table_exists() {
  struct stat status{};
  return stat("/etc/vortab", &status) == 0;
}

// Each test gets its own TempDir, so the vortab and vorraw files written by one test never reach
// another.
class VorDeviceTableTest : public ::testing::Test {
 protected:
  // The child sees only PATH, an empty VOREXECLOG and the given entries; an entry in `env`
  // replaces a default of the same name, because assignment overwrites it.
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunRequest r;
    r.program = testsupport::build_dir() + "/bin/vor";
    r.args = std::move(args);
    r.env = {{"PATH", "/usr/bin:/bin"}, {"VOREXECLOG", ""}};
    for (auto& [k, v] : env) r.env[k] = v;
    return testsupport::run_program(r);
  }
  // Every call rewrites the same dir_/vortab and returns its path, so a loop that calls it once
  // per case keeps only the current case's table on disk.
  std::string table(const std::string& text) {
    testsupport::write_file(dir_.file("vortab"), text);
    return dir_.file("vortab");
  }
  // The -hh report of `device` with VORTAB set to `vortab`; the value of
  // line `key=` (or "key: ").
  static std::string value_of(const RunResult& r, const std::string& key) {
    // The prefix test is rfind(prefix, 0) == 0 and is case-sensitive, so "MAXWRITES" and "zrerr"
    // never match each other; "tape" does not match "rawtape: OFF", because the line must start
    // with the key. The first matching line wins.
    for (const std::string& line : split_lines(r.out)) {
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
      if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
    }
    // A sentinel, so that a lookup that finds nothing fails with a readable value rather than an
    // empty string.
    return "<missing>";
  }
  TempDir dir_;
};

// VORTAB holds the entry itself rather than a path; the expected zrerr=29 equals 5 | 28, the EIO
// and ENOSPC codes that the -hhh report lists, and size=100m shows as 100 × 1024 = 102400K.
TEST_F(VorDeviceTableTest, ParameterReportOfAnEntryGivenAsVortabText) {
  RunResult r = run({"-hh", "-f", "/dev/st0"}, {{"VORTAB", "/dev/nst0|/dev/st0 size=100m zrerr=EIO|ENOSPC"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Strings expected = {"**** environment variables / global vortab parameters ****", ""};
  expected.insert(expected.end(), kDefaultGlobals.begin(), kDefaultGlobals.end());
  for (const char* line : {"", "", "**** vortab parameters for device: /dev/st0 ****", ""}) expected.push_back(line);
  expected.insert(expected.end(), kTapeKeywords.begin(), kTapeKeywords.end());
  for (const char* line : {"", "", "**** system info ****", ""}) expected.push_back(line);
  Strings lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), expected.size() + 2);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  EXPECT_EQ(lines[expected.size()].rfind("compile date: ", 0), 0u);
  EXPECT_GT(lines[expected.size()].size(), std::string("compile date: ").size());
  EXPECT_EQ(lines[expected.size() + 1].rfind(" compiled on: Linux", 0), 0u);
}

// The table here is only "/dev/st0", so the report comes out the same whatever the table holds.
TEST_F(VorDeviceTableTest, ErrorCodeReport) {
  RunResult r = run({"-hhh", "-f", "/dev/st0"}, {{"VORTAB", table("/dev/st0\n")}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string pairs =
      "EPERM=1 ENOENT=2 ESRCH=3 EINTR=4 EIO=5 ENXIO=6 E2BIG=7 ENOEXEC=8 EBADF=9 ECHILD=10 EAGAIN=11 "
      "ENOMEM=12 EACCES=13 EFAULT=14 ENOTBLK=15 EBUSY=16 EEXIST=17 EXDEV=18 ENODEV=19 ENOTDIR=20 "
      "EISDIR=21 EINVAL=22 ENFILE=23 EMFILE=24 ENOTTY=25 ETXTBSY=26 EFBIG=27 ENOSPC=28 ESPIPE=29 "
      "EROFS=30 EMLINK=31 EPIPE=32 EDOM=33 ERANGE=34 EWOULDBLOCK=11 EINPROGRESS=115 EALREADY=114 "
      "ENOTSOCK=88 EDESTADDRREQ=89 EMSGSIZE=90 EPROTOTYPE=91 ENOPROTOOPT=92 EPROTONOSUPPORT=93 "
      "ESOCKTNOSUPPORT=94 EOPNOTSUPP=95 EPFNOSUPPORT=96 EAFNOSUPPORT=97 EADDRINUSE=98 EADDRNOTAVAIL=99 "
      "ENETDOWN=100 ENETUNREACH=101 ENETRESET=102 ECONNABORTED=103 ECONNRESET=104 ENOBUFS=105 "
      "EISCONN=106 ENOTCONN=107 ESHUTDOWN=108 ETIMEDOUT=110 ECONNREFUSED=111 ELOOP=40 ENAMETOOLONG=36 "
      "ENOTEMPTY=39 ENOMSG=42 EIDRM=43 ECHRNG=44 EL2NSYNC=45 EL3HLT=46 EL3RST=47 ELNRNG=48 EUNATCH=49 "
      "ENOCSI=50 EL2HLT=51 EDEADLOCK=35";
  std::string expected = "\n\n**** error code definitions ****\n\n";
  // Turns the space-separated pairs into one line each, followed by a final newline.
  for (char c : pairs) expected += c == ' ' ? '\n' : c;
  expected += '\n';
  EXPECT_EQ(r.out, expected);
  // 5 + 74 − 1 = 78: the two blank lines, the heading, one blank line and the 74 name=value pairs,
  // counted apart from the full-string comparison above.
  EXPECT_EQ(split_lines(r.out).size(), 5u + 74u - 1u);
}

// Skipped where /etc/vortab exists, because the expected W058 warning names that file and the
// fallback would succeed; the two warnings make the exit code 1.
TEST_F(VorDeviceTableTest, MissingTablesGiveTwoWarningsAndTheInternalDefaultDevice) {
  if (system_table_exists()) GTEST_SKIP() << "this machine has an /etc/vortab";
  RunResult r = run({"-hh"}, {{"VORTAB", dir_.file("missing")}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vor: [W058] \"/etc/vortab\": can't access for read: errno = 2, No such file or directory\n"
            "vor: [W065] warning - using internal default device table\n");
  EXPECT_NE(r.out.find("**** vortab parameters for device: /dev/rmt0 ****"), std::string::npos);
  EXPECT_EQ(value_of(r, "zrerr"), "5");
  EXPECT_EQ(value_of(r, "reopen"), "ON");
  EXPECT_EQ(value_of(r, "norewind"), "OFF");
}

// One table text, extra environment variables, and the MAXWRITES value that -hh should report.
struct GlobalLineCase {
  std::string table;
  std::map<std::string, std::string> env;
  std::string maxwrites;
};

TEST_F(VorDeviceTableTest, GlobalLinesBeforeTheEntryUnlessTheEnvironmentSetsThem) {
  // Cases: a "#+" line before the entry applies; the environment beats it; a "#+" line after the
  // matching entry is not applied, leaving the default 1000; a "#+" line after another entry but
  // before the matching one applies, and spaces around "|" still match /dev/st0.
  const GlobalLineCase cases[] = {
      {"#+MAXWRITES=20\n/dev/nst0|/dev/st0 size=100m\n", {}, "20"},
      {"#+MAXWRITES=20\n/dev/nst0|/dev/st0 size=100m\n", {{"MAXWRITES", "7"}}, "7"},
      {"/dev/nst0|/dev/st0 size=100m\n#+MAXWRITES=20\n", {}, "1000"},
      {"/dev/other\n#+MAXWRITES=20\n/dev/nst0 | /dev/st0\n", {}, "20"},
  };
  for (const GlobalLineCase& c : cases) {
    // A copy, because `c` is const and VORTAB has to be added for each case.
    std::map<std::string, std::string> env = c.env;
    env["VORTAB"] = table(c.table);
    RunResult r = run({"-hh", "-f", "/dev/st0"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(value_of(r, "MAXWRITES"), c.maxwrites) << c.table;
  }
}

// The report shows values after vor adjusts them: ZBUFSIZE 10000 becomes 8960, minbufsize 1000
// becomes 2048, 0x3c reads as 60, and "%s" in fmtcmd becomes the device name.
TEST_F(VorDeviceTableTest, ReportShowsTheRoundedValues) {
  RunResult r = run({"-hh", "-f", "/dev/fd0"},
                    {{"VORTAB", table("#+ZBUFSIZE=10000\n/dev/fd0 minbufsize=1000 fmtcmd=\"fdformat %s\" "
                                      "iotimeout=0x3c devname=\"floppy drive\" tape eject\n")}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r, "ZBUFSIZE"), "8960");
  EXPECT_EQ(value_of(r, "minbufsize"), "2048");
  EXPECT_EQ(value_of(r, "fmtcmd"), "\"fdformat /dev/fd0\"");
  EXPECT_EQ(value_of(r, "format"), "ON");
  EXPECT_EQ(value_of(r, "iotimeout"), "60");
  EXPECT_EQ(value_of(r, "devname"), "\"floppy drive\"");
  EXPECT_EQ(value_of(r, "eject"), "ON");
}

TEST_F(VorDeviceTableTest, ExampleTableDescribesItsDevices) {
  // Reads the example table that ships in the source tree, so these expectations follow that
  // file's entries.
  const std::string example = std::string(VOR_SOURCE_DIR) + "/etc/vortab";
  struct Case {
    const char* device;
    const char* key;
    const char* value;
  } cases[] = {
      {"/dev/st0", "zrerr", "5"},          {"/dev/st0", "norewind", "OFF"},
      {"/dev/nst0", "norewind", "ON"},     {"/dev/fd0", "fmtcmd", "\"fdformat /dev/fd0\""},
      {"/dev/fd0u1440", "size", "1440K"},  {"/var/backups/vor.archive", "seek", "2048"},
      {"/dev/st0", "RECYCLEDAYS", "7"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"-hh", "-f", c.device}, {{"VORTAB", example}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(value_of(r, c.key), c.value) << c.device;
  }
  // With no -f, -h reports the default device, which here is the table's first entry.
  RunResult r = run({"-h"}, {{"VORTAB", example}});  // the default device: the first entry
  EXPECT_NE(r.out.find("\tarchive:              /dev/st0\n"), std::string::npos) << r.out;
}

// A plain archive file without an entry keeps the default buffer of 20480
// bytes; only an entry that says bufsize=0 gets 2048 bytes and a warning.
TEST_F(VorDeviceTableTest, BufferSizeOfDevicesWithAndWithoutAnEntry) {
  // The file is never created; -h only reports the settings.
  const std::string archive = dir_.file("archive.vor");
  RunResult plain = run({"-h", "-f", archive}, {{"VORTAB", table("/dev/st0\n")}});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(plain.out.find("\tbuffer size:          20k bytes\n"), std::string::npos) << plain.out;
  // An entry that matches the archive path with bufsize=0 gets the W094 warning and exit 1, and
  // its buffer is set to 2k.
  RunResult zero = run({"-h", "-f", archive}, {{"VORTAB", table(archive + " bufsize=0\n")}});
  EXPECT_EQ(zero.exit_code, 1);
  EXPECT_EQ(zero.err, "vor: [W094] warning - buffer size automatically adjusted to 2Kb\n");
  EXPECT_NE(zero.out.find("\tbuffer size:          2k bytes\n"), std::string::npos) << zero.out;
  // bufsize=10k shows as 10k bytes and size=100m as 100 × 1024 = 102400 Kilobytes.
  RunResult sized = run({"-h", "-f", archive}, {{"VORTAB", table(archive + " bufsize=10k size=100m\n")}});
  EXPECT_EQ(sized.exit_code, 0) << sized.err;
  EXPECT_NE(sized.out.find("\tbuffer size:          10k bytes\n"), std::string::npos);
  EXPECT_NE(sized.out.find("\tmedia size:           102400 Kilobytes"), std::string::npos) << sized.out;
}

// The table text, extra environment, arguments, and the exit code and stderr expected from one
// set-up check.
struct SetupCase {
  std::string table;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  int exit_code;
  std::string err;
};

TEST_F(VorDeviceTableTest, SetupChecksThatReadTheTable) {
  const std::string archive = dir_.file("a.vor");
  testsupport::write_archive(archive);
  // Cases: VORTABONLY=YES, whether from the environment or from a "#+" line, rejects a device with
  // no entry; VORTABONLY=NO in the environment overrides the table; a table with no entries and no
  // -f gives E081; MOUNTCMD and UNMOUNTCMD must be runnable, so a missing path, a plain file or a
  // directory fails, and both failures are reported, MOUNTCMD first.
  const SetupCase cases[] = {
      {"/dev/st0\n", {{"VORTABONLY", "YES"}}, {"-t", "-f", archive}, 2,
       "vor: [W133] warning - no entry for device \"" + archive + "\" in \"vortab\"\n"},
      {"#+VORTABONLY=YES\n/dev/st0\n", {}, {"-t", "-f", archive}, 2,
       "vor: [W133] warning - no entry for device \"" + archive + "\" in \"vortab\"\n"},
      {"#+VORTABONLY=YES\n/dev/st0\n", {{"VORTABONLY", "NO"}}, {"-t", "-f", archive}, 0, ""},
      {"#+VORTABONLY=YES\n" + archive + "\n", {}, {"-t", "-f", archive}, 0, ""},
      {"# nothing\n", {}, {"-t"}, 2, "vor: [E081] no default device in vortab file, use -f option\n"},
      {"#+MOUNTCMD=/no/such/mount\n/dev/st0\n", {}, {"-t", "-f", archive}, 2,
       "vor: [E225] error - unable to execute MOUNTCMD=\"/no/such/mount\"\n"},
      // Commands that can be run pass the check, and run around the volume.
      {"#+UNMOUNTCMD=\"/bin/true now\"\n#+MOUNTCMD=/bin/true\n/dev/st0\n", {}, {"-t", "-f", archive}, 0, ""},
      {"/dev/st0\n", {{"UNMOUNTCMD", "/etc/passwd"}}, {"-t", "-f", archive}, 2,
       "vor: [E225] error - unable to execute UNMOUNTCMD=\"/etc/passwd\"\n"},
      {"/dev/st0\n", {{"MOUNTCMD", "/usr"}, {"UNMOUNTCMD", "/usr/bin"}}, {"-t", "-f", archive}, 2,
       "vor: [E225] error - unable to execute MOUNTCMD=\"/usr\"\n"
       "vor: [E225] error - unable to execute UNMOUNTCMD=\"/usr/bin\"\n"},
  };
  // Each case rewrites the table file and runs vor once; the message is part of the comparison, so
  // any extra warning fails the case.
  for (const SetupCase& c : cases) {
    std::map<std::string, std::string> env = c.env;
    env["VORTAB"] = table(c.table);
    RunResult r = run(c.args, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.table;
    EXPECT_EQ(r.err, c.err) << c.table;
  }
}

TEST_F(VorDeviceTableTest, RawPartitionsNamedWithR) {
  const std::string archive = dir_.file("a.vor");
  // A raw-partition table with a comment line and two rows of device, size, block size and start;
  // the archive's own row is the one vor rejects below.
  testsupport::write_file(dir_.file("vorraw"), "# device size blocksize start\n/dev/null 100b 512 0\n" +
                                                   archive + " 1 1 0\n");
  testsupport::write_archive(archive);
  std::map<std::string, std::string> env = {{"VORTAB", table("/dev/st0\n")}, {"VORRAW", dir_.file("vorraw")}};
  struct Case {
    std::string name;
    int exit_code;
    std::string err;
  } cases[] = {
      {"/dev/null", 0, ""},
      {"/dev/zero", 2, "vor: [E229] error - no raw-device description in vorraw table: \"/dev/zero\"\n"},
      {archive, 1, "vor: [W230] warning - invalid raw-device specified (& ignored): \"" + archive + "\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"-t", "-r", c.name, "-f", archive}, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // Points VORRAW at a path that does not exist, so -r fails with E228 and exit 2.
  env["VORRAW"] = dir_.file("no-vorraw");
  RunResult r = run({"-t", "-r", "/dev/null", "-f", archive}, env);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vor: [E228] error - unable to read raw-partition file: \"" + dir_.file("no-vorraw") + "\"\n");
  // A "#+VORRAW" line of the device table names the raw-partition table too.
  env.erase("VORRAW");
  env["VORTAB"] = table("#+VORRAW=" + dir_.file("vorraw") + "\n/dev/st0\n");
  r = run({"-t", "-r", "/dev/null", "-f", archive}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
