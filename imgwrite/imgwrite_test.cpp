// End-to-end tests of imgwrite: the built program runs on a simulated machine
// that each test describes (drives backed by files, geometry, media type,
// failing calls with their error codes and texts).  The tests check what a
// user sees (standard output, standard error, exit status), what the program
// did to the machine (its journal) and the diskette byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testsupport::RunResult;

// Bytes per track of a 1.44 MB diskette: 512 × 18 = 9216, the bufsize the program prints.
constexpr std::size_t kTrack144 = 512 * 18;
// Two heads and 80 cylinders: 9216 × 160 = 1474560 bytes.
constexpr std::size_t kDiskette144 = kTrack144 * 2 * 80;
constexpr char kFreshDisketteByte = '\xF6';  // what a newly formatted diskette holds
constexpr const char* kLine144 = "3.5\", 1.44MB, 512 bytes/sector\n";

// One simulated drive. The defaults make a 1.44 MB drive A: that reports media type 2.
struct DriveSpec {
  std::string name = "A:";
  int cylinders = 80;
  int heads = 2;
  int sectors = 18;
  int sector_size = 512;
  // The media type the simulated geometry reports; the program writes only to types 1 to 10.
  int media = 2;

  std::size_t track() const { return static_cast<std::size_t>(sectors) * sector_size; }
  // With the defaults, 9216 × 2 × 80 = 1474560.
  std::size_t capacity() const { return track() * heads * cylinders; }
};

// Bytes that differ from track to track, from a fixed seed.
std::string image_bytes(std::size_t size) {
  // A fixed seed makes every run produce the same image, so a failure repeats exactly.
  std::minstd_rand generator(20240611);
  std::string bytes(size, '\0');
  // Only the low byte of each draw is kept.
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// What a diskette holds after the image went onto it track by track: the
// image, its last track filled up with zeros, then what the diskette held.
std::string written_diskette(std::string before, const std::string& image, std::size_t track) {
  // Tracks touched, rounded up: a 10000-byte image with 9216-byte tracks touches 2.
  const std::size_t tracks = (image.size() + track - 1) / track;
  // Zeros go over whole tracks first and the image goes over them after. For 10000 bytes, bytes
  // 10000 to 18431 end up zero and the rest keeps the diskette's old bytes.
  std::fill_n(before.begin(), tracks * track, '\0');
  before.replace(0, image.size(), image);
  return before;
}

// A machine for one run of imgwrite, described in a temporary directory.
class SimulatedMachine {
 public:
  // Each machine first names its journal file, where the simulated system logs the program's
  // calls.
  SimulatedMachine() { add("journal " + journal_path()); }

  // Statements pile up and are written out only by run(), so every add() must come before the run
  // it should affect.
  void add(const std::string& statement) { description_ += statement + "\n"; }

  // Adds a drive holding a freshly formatted diskette; returns its file.
  std::string add_drive(const DriveSpec& drive) {
    // The file name comes from the drive letter: "A:" uses drive-A.img, so two drives with one
    // letter would share a file.
    const std::string file = dir_.file("drive-" + drive.name.substr(0, 1) + ".img");
    // Filled with kFreshDisketteByte so written and unwritten areas can be told apart.
    testsupport::write_file(file, std::string(drive.capacity(), kFreshDisketteByte));
    add("drive " + drive.name + " file=" + file + " cylinders=" + std::to_string(drive.cylinders) +
        " heads=" + std::to_string(drive.heads) + " sectors=" + std::to_string(drive.sectors) +
        " sector-size=" + std::to_string(drive.sector_size) +
        " media=" + std::to_string(drive.media));
    return file;
  }

  std::string add_image(const std::string& bytes) {
    // The name is always the same, so a second image in one machine replaces the first.
    const std::string file = dir_.file("boot.img");
    testsupport::write_file(file, bytes);
    return file;
  }

  RunResult run(const std::vector<std::string>& args,
                std::optional<std::string> argv0 = std::nullopt) {
    const std::string machine = dir_.file("machine.txt");
    // Rewritten on every run, so statements added later reach only later runs.
    testsupport::write_file(machine, description_);
    testsupport::RunRequest request;
    request.program = IMGWRITE_PROGRAM;
    request.argv0 = std::move(argv0);
    request.args = args;
    // The program under test finds the machine description through this environment variable.
    request.env = {{"IMGWRITE_MACHINE", machine}};
    request.timeout_seconds = 20;
    return testsupport::run_program(request);
  }

  std::vector<std::string> journal() const {
    // A missing journal reads as empty, which is what runs that touched nothing expect.
    return testsupport::split_lines(testsupport::read_file(journal_path()).value_or(""));
  }

 private:
  std::string journal_path() const { return dir_.file("journal"); }

  testsupport::TempDir dir_;
  std::string description_;
};

// Counts lines equal to line in full, not lines that merely start with it.
long count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// Everything the program took it gave back: files and drives closed, locks
// released, memory freed.
void expect_all_released(const std::vector<std::string>& journal) {
  // Each journal verb maps to a resource class and to +1 for taking or −1 for giving back. For
  // example, "lock A:" and "unlock A:" both count under "lock A:".
  const std::map<std::string, std::pair<std::string, int>> effects = {
      {"open-file", {"handle ", +1}}, {"open-drive", {"handle ", +1}}, {"close", {"handle ", -1}},
      {"lock", {"lock ", +1}},        {"unlock", {"lock ", -1}},       {"alloc", {"memory ", +1}},
      {"free", {"memory ", -1}},
  };
  std::map<std::string, int> held;
  for (const std::string& line : journal) {
    const auto space = line.find(' ');
    const auto effect = effects.find(line.substr(0, space));
    // Lines with other verbs, such as geometry or write, do not change what is held.
    if (effect == effects.end()) continue;
    // The key joins the class and the rest of the line, so "open-file X" and "close X" meet under
    // "handle X".
    const std::string what = effect->second.first + line.substr(space + 1);
    held[what] += effect->second.second;
    EXPECT_GE(held[what], 0) << "given back before it was taken: " << line;
  }
  // Each key must come back to zero by the end of the run.
  for (const auto& [what, count] : held) EXPECT_EQ(count, 0) << "not given back: " << what;
}

// ---------------------------------------------------------------------------
// Wrong use and the wrong system: status 1, nothing touched.

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string argv0;
  std::string platform;  // "platform N" statement, or empty
  std::string err;
};

class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, ReportsOnStandardErrorAndExitsWithOne) {
  const UsageCase& c = GetParam();
  SimulatedMachine machine;
  // Without a platform statement the cases get past the system check, so the simulated system
  // reports Windows NT by default.
  if (!c.platform.empty()) machine.add(c.platform);
  const RunResult result = machine.run(c.args, c.argv0);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
  // An empty journal shows nothing was opened, locked or allocated before the refusal.
  EXPECT_EQ(machine.journal(), std::vector<std::string>{});
}

// SystemCheckedBeforeArguments gives no arguments on a non-NT platform and expects the system
// message, so the platform check must come first. WindowsPathNamesTheProgram shows the name cut
// after the last backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    testing::Values(
        UsageCase{"NoArguments", {}, "/usr/local/bin/imgwrite", "", "Usage: imgwrite file drive:\n"},
        UsageCase{"OneArgument", {"boot.img"}, "/usr/local/bin/imgwrite", "",
                  "Usage: imgwrite file drive:\n"},
        UsageCase{"ThreeArguments", {"boot.img", "A:", "B:"}, "imgwrite", "",
                  "Usage: imgwrite file drive:\n"},
        UsageCase{"WindowsPathNamesTheProgram", {"boot.img"}, "C:\\tools\\imgwrite.exe", "",
                  "Usage: imgwrite.exe file drive:\n"},
        UsageCase{"OneCharacterDrive", {"boot.img", "A"}, "imgwrite", "", "Invalid arg -- A"},
        UsageCase{"ThreeCharacterDrive", {"boot.img", "A:\\"}, "imgwrite", "",
                  "Invalid arg -- A:\\"},
        UsageCase{"EmptyDrive", {"boot.img", ""}, "imgwrite", "", "Invalid arg -- "},
        UsageCase{"NotWindowsNT", {"boot.img", "A:"}, "imgwrite", "platform 1",
                  "This program works under Windows NT only\n"},
        UsageCase{"SystemCheckedBeforeArguments", {}, "imgwrite", "platform 0",
                  "This program works under Windows NT only\n"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Media that are not floppies: status 1 after the volume was locked, and the
// volume unlocked again.

struct RefusedMediaCase {
  int media;
  std::string err;
};

class RefusedMediaTest : public testing::TestWithParam<RefusedMediaCase> {};

TEST_P(RefusedMediaTest, RefusesAndUnlocksTheVolume) {
  SimulatedMachine machine;
  // Drive C: with the case's media type. Its geometry is the 1.44 MB default, so only the media
  // type differs.
  DriveSpec drive{.name = "C:", .media = GetParam().media};
  const std::string diskette = machine.add_drive(drive);
  const std::string image = machine.add_image(image_bytes(kTrack144));
  const RunResult result = machine.run({image, "C:"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().err);
  // The image is closed before the volume is unlocked and closed. No allocation or write appears,
  // because the program stops right after reading the geometry.
  const std::vector<std::string> expected_journal = {
      "open-file " + image, "open-drive C:", "lock C:", "geometry C:",
      "close " + image,     "unlock C:",     "close C:"};
  EXPECT_EQ(machine.journal(), expected_journal);
  // The diskette still holds only fresh bytes.
  EXPECT_EQ(testsupport::read_file(diskette), std::string(drive.capacity(), kFreshDisketteByte));
}

// 0, 13 and 200 all lie outside 1 to 12, so each of them gets the generic message.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedMediaTest,
                         testing::Values(RefusedMediaCase{12, "No suicides today, please!"},
                                         RefusedMediaCase{11, "Unsupported media type"},
                                         RefusedMediaCase{0, "Unknown media type"},
                                         RefusedMediaCase{13, "Unknown media type"},
                                         RefusedMediaCase{200, "Unknown media type"}),
                         [](const auto& info) { return "Media" + std::to_string(info.param.media); });

// ---------------------------------------------------------------------------
// Copies: every floppy type is named, and the diskette ends up holding the
// image, its last track padded with zeros.

struct CopyCase {
  std::string name;
  DriveSpec drive;
  std::size_t image_size;
  std::string media_line;
};

class CopyTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, WritesTheImageTrackByTrack) {
  const CopyCase& c = GetParam();
  SimulatedMachine machine;
  const std::string diskette = machine.add_drive(c.drive);
  const std::string bytes = image_bytes(c.image_size);
  const std::string image = machine.add_image(bytes);

  const RunResult result = machine.run({image, c.drive.name});

  const std::size_t track = c.drive.track();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // For Media1 this is the media line, then "bufsize is 7680" (512 × 15), then "20000 bytes
  // written".
  EXPECT_EQ(result.out, c.media_line + "\nbufsize is " + std::to_string(track) + "\n" +
                            std::to_string(c.image_size) + " bytes written\n");
  const std::vector<std::string> journal = machine.journal();
  // Tracks rounded up: 20000 bytes with 7680-byte tracks gives 3 writes.
  const long tracks = static_cast<long>((c.image_size + track - 1) / track);
  // Every write is a full track, even the short last one.
  EXPECT_EQ(count(journal, "write " + c.drive.name + " " + std::to_string(track)), tracks);
  // Checks that no write of another size or to another drive slips in.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                          [](const std::string& line) { return line.starts_with("write "); }),
            tracks);
  expect_all_released(journal);
  const std::string before(c.drive.capacity(), kFreshDisketteByte);
  EXPECT_TRUE(testsupport::read_file(diskette) == written_diskette(before, bytes, track))
      << "the diskette does not hold the image as written track by track";
}

// Only the media type and geometry vary; the drive is always A:.
DriveSpec floppy(int media, int cylinders, int heads, int sectors, int sector_size = 512) {
  return DriveSpec{"A:", cylinders, heads, sectors, sector_size, media};
}

// Media8 has 4 sectors of 1024 bytes, so its track is 4096 bytes; Media4's 753 cylinders, 6 heads
// and 9 sectors give about 20.8 MB.
INSTANTIATE_TEST_SUITE_P(
    MediaTypes, CopyTest,
    testing::Values(
        CopyCase{"Media1", floppy(1, 80, 2, 15), 20000, "5.25\", 1.2MB, 512 bytes/sector"},
        CopyCase{"Media2", floppy(2, 80, 2, 18), 20000, "3.5\", 1.44MB, 512 bytes/sector"},
        CopyCase{"Media3", floppy(3, 80, 2, 36), 20000, "3.5\", 2.88MB, 512 bytes/sector"},
        CopyCase{"Media4", floppy(4, 753, 6, 9), 20000, "3.5\", 20.8MB, 512 bytes/sector"},
        CopyCase{"Media5", floppy(5, 80, 2, 9), 20000, "3.5\", 720KB, 512 bytes/sector"},
        CopyCase{"Media6", floppy(6, 40, 2, 9), 20000, "5.25\", 360KB, 512 bytes/sector"},
        CopyCase{"Media7", floppy(7, 40, 2, 8), 20000, "5.25\", 320KB, 512 bytes/sector"},
        CopyCase{"Media8", floppy(8, 40, 2, 4, 1024), 20000, "5.25\", 320KB, 1024 bytes/sector"},
        CopyCase{"Media9", floppy(9, 40, 1, 9), 20000, "5.25\", 180KB, 512 bytes/sector"},
        CopyCase{"Media10", floppy(10, 40, 1, 8), 20000, "5.25\", 160KB, 512 bytes/sector"}),
    [](const auto& info) { return info.param.name; });

// EmptyImage reads 0 bytes at once, so it makes no write and prints "0 bytes written".
// ExactlyOneTrack makes a single write with no padding. LowerCaseDrive uses b: with the default
// geometry.
INSTANTIATE_TEST_SUITE_P(
    ImageSizes, CopyTest,
    testing::Values(
        CopyCase{"OneByte", floppy(2, 80, 2, 18), 1, "3.5\", 1.44MB, 512 bytes/sector"},
        CopyCase{"ExactlyOneTrack", floppy(2, 80, 2, 18), kTrack144, "3.5\", 1.44MB, 512 bytes/sector"},
        CopyCase{"EmptyImage", floppy(2, 80, 2, 18), 0, "3.5\", 1.44MB, 512 bytes/sector"},
        CopyCase{"LowerCaseDrive", DriveSpec{.name = "b:"}, 10000, "3.5\", 1.44MB, 512 bytes/sector"}),
    [](const auto& info) { return info.param.name; });

// The cases the program is used for, with the figures a user sees spelled out.
TEST(ImageWriterTest, FullDisketteImageIsCopiedExactly) {
  SimulatedMachine machine;
  const std::string diskette = machine.add_drive(DriveSpec{});
  const std::string bytes = image_bytes(kDiskette144);
  const RunResult result = machine.run({machine.add_image(bytes), "A:"});
  EXPECT_EQ(result.exit_code, 0);
  // 1474560 bytes fill 160 full tracks, so nothing is padded.
  EXPECT_EQ(result.out, std::string(kLine144) + "bufsize is 9216\n1474560 bytes written\n");
  EXPECT_EQ(count(machine.journal(), "write A: 9216"), 160);
  EXPECT_TRUE(testsupport::read_file(diskette) == bytes);
}

TEST(ImageWriterTest, ShortLastTrackIsPaddedWithZerosNotThePreviousTrack) {
  SimulatedMachine machine;
  const std::string diskette = machine.add_drive(DriveSpec{});
  const std::string bytes = image_bytes(10000);
  const RunResult result = machine.run({machine.add_image(bytes), "A:"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, std::string(kLine144) + "bufsize is 9216\n10000 bytes written\n");
  // 10000 bytes fill one track and 784 bytes of a second, so there are 2 writes.
  EXPECT_EQ(count(machine.journal(), "write A: 9216"), 2);
  const std::string written = testsupport::read_file(diskette).value_or("");
  ASSERT_EQ(written.size(), kDiskette144);
  EXPECT_EQ(written.substr(0, 10000), bytes);
  // The first track's tail, which a stale buffer would repeat, is not zeros.
  ASSERT_NE(bytes.substr(784, 8432), std::string(8432, '\0'));
  // Diskette bytes 10000 to 18431 must be zeros: 2 × 9216 − 10000 = 8432.
  EXPECT_EQ(written.substr(10000, 2 * kTrack144 - 10000), std::string(8432, '\0'));
  // Past the second track the diskette keeps its fresh bytes.
  EXPECT_EQ(written.substr(2 * kTrack144), std::string(kDiskette144 - 2 * kTrack144, kFreshDisketteByte));
}

// ---------------------------------------------------------------------------
// Failing system calls: the call's text, " -- ", the system's text; status 2;
// everything taken is given back.

struct FailureCase {
  std::string name;
  std::vector<std::string> statements;  // added to a machine with a 1.44 MB drive A:
  std::string drive = "A:";
  std::string image_path;  // empty: a 10000-byte image
  std::string err;         // "IMAGE" stands for the image's path
  std::string out;
  // Full-track writes expected before the failure.
  long writes = 0;
};

class FailureTest : public testing::TestWithParam<FailureCase> {};

// Replaces only the first "IMAGE"; each expected text holds it at most once.
std::string replace_image(std::string text, const std::string& image) {
  const auto at = text.find("IMAGE");
  return at == std::string::npos ? text : text.replace(at, 5, image);
}

TEST_P(FailureTest, ReportsTheSystemTextAndReleasesEverything) {
  const FailureCase& c = GetParam();
  SimulatedMachine machine;
  machine.add_drive(DriveSpec{});
  for (const std::string& statement : c.statements) machine.add(statement);
  std::string image = machine.add_image(image_bytes(10000));
  // A case path replaces the created image, which is then left unused.
  if (!c.image_path.empty()) image = c.image_path;

  const RunResult result = machine.run({image, c.drive});

  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, replace_image(c.err, image));
  EXPECT_EQ(result.out, c.out);
  const std::vector<std::string> journal = machine.journal();
  // Failures before the copy loop expect 0 writes here.
  EXPECT_EQ(count(journal, "write A: 9216"), c.writes);
  expect_all_released(journal);
}

// Output printed before the copy loop: the media line, then "bufsize is 9216".
const std::string kLineAndBuffer = std::string(kLine144) + "bufsize is 9216\n";

// after=1 lets one call succeed first: SecondWrite and SecondRead each expect one write before
// failing. MissingImage and UnknownDrive give no fail statement and rely on the simulated system
// failing with code 2. NoSystemText gives no text, so the fallback shows. Alloc fails after the
// media line but before bufsize is printed.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailureTest,
    testing::Values(
        FailureCase{"Version", {"fail version 87", "text 87 The parameter is incorrect."},
                    "A:", "", "GetVersionEx() -- The parameter is incorrect.\n", ""},
        FailureCase{"OpenImage",
                    {"fail open-file 32",
                     "text 32 The process cannot access the file because it is being used by "
                     "another process."},
                    "A:", "",
                    "Could not open IMAGE -- The process cannot access the file because it is "
                    "being used by another process.\n", ""},
        FailureCase{"MissingImage", {"text 2 The system cannot find the file specified."}, "A:",
                    "/nonexistent/boot.img",
                    "Could not open IMAGE -- The system cannot find the file specified.\n", ""},
        FailureCase{"OpenDrive", {"fail open-drive 5", "text 5 Access is denied."}, "A:", "",
                    "Could not open A: -- Access is denied.\n", ""},
        FailureCase{"UnknownDrive", {"text 2 The system cannot find the file specified."}, "Q:",
                    "", "Could not open Q: -- The system cannot find the file specified.\n", ""},
        FailureCase{"Lock",
                    {"fail lock 32",
                     "text 32 The process cannot access the file because it is being used by "
                     "another process."},
                    "A:", "",
                    "Could not lock A: -- The process cannot access the file because it is "
                    "being used by another process.\n", ""},
        FailureCase{"Geometry", {"fail geometry 21", "text 21 The device is not ready."}, "A:", "",
                    "Could not get disk information for A: -- The device is not ready.\n", ""},
        FailureCase{"Alloc",
                    {"fail alloc 8",
                     "text 8 Not enough storage is available to process this command."},
                    "A:", "",
                    "VirualAlloc(): 9216 bytes -- Not enough storage is available to process "
                    "this command.\n",
                    kLine144},
        FailureCase{"FirstWrite", {"fail write 19", "text 19 The media is write protected."},
                    "A:", "", "WriteFile(): A: -- The media is write protected.\n",
                    kLineAndBuffer},
        FailureCase{"SecondWrite",
                    {"fail write 19 after=1", "text 19 The media is write protected."}, "A:", "",
                    "WriteFile(): A: -- The media is write protected.\n", kLineAndBuffer, 1},
        FailureCase{"SecondRead",
                    {"fail read 23 after=1", "text 23 Data error (cyclic redundancy check)."},
                    "A:", "", "ReadFile(): IMAGE -- Data error (cyclic redundancy check).\n",
                    kLineAndBuffer, 1},
        FailureCase{"NoSystemText", {"fail write 21"}, "A:", "",
                    "WriteFile(): A: -- [FormatMessage failed]\n", kLineAndBuffer}),
    [](const auto& info) { return info.param.name; });

TEST(ImageWriterTest, ImageLargerThanTheDisketteFailsAfterTheLastTrack) {
  SimulatedMachine machine;
  const std::string diskette = machine.add_drive(DriveSpec{});
  // Only the text for code 27 is given; the write past the last track fails with that code without
  // a fail statement.
  machine.add("text 27 The drive cannot find the sector requested.");
  // One byte more than 1474560, so a 161st track is read.
  const std::string bytes = image_bytes(kDiskette144 + 1);
  const RunResult result = machine.run({machine.add_image(bytes), "A:"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, kLineAndBuffer);
  EXPECT_EQ(result.err, "WriteFile(): A: -- The drive cannot find the sector requested.\n");
  // Exactly 160 full-track writes are counted before the failing one.
  EXPECT_EQ(count(machine.journal(), "write A: 9216"), 160);
  expect_all_released(machine.journal());
  // The diskette holds the first 1474560 image bytes and nothing more.
  EXPECT_TRUE(testsupport::read_file(diskette) == bytes.substr(0, kDiskette144));
}

TEST(ImageWriterTest, ImageThatIsADirectoryCannotBeOpened) {
  SimulatedMachine machine;
  machine.add_drive(DriveSpec{});
  machine.add("text 5 Access is denied.");
  // "/" is a directory, which the simulated system refuses to open, with code 5.
  const RunResult result = machine.run({"/", "A:"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "Could not open / -- Access is denied.\n");
  // The failed open is the only journal line, since nothing was taken and so nothing is given
  // back.
  EXPECT_EQ(machine.journal(), std::vector<std::string>{"failed open-file 5"});
}

}  // namespace
