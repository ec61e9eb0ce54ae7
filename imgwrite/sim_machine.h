// The simulated Windows NT machine that the Linux build of imgwrite runs on.
//
// A test describes the machine in a small text file named by the environment
// variable IMGWRITE_MACHINE: its platform id, its floppy drives (each backed by
// a file that holds the diskette's bytes, with its geometry and media type),
// which calls fail with which error codes, the system's texts for those codes,
// and a journal file where every effect on the machine is written down.  This
// module owns that description, its parser, and the bookkeeping common to all
// simulated calls (injected failures, the last error code, the journal).
// platform_sim.cpp builds the platform interface on top of it.
//
// The description, one statement a line, '#' starts a comment:
//
//   platform 1                  the version query reports id 1 (default 2, NT)
//   journal /tmp/t/journal      append one line per effect to this file
//   text 21 The device is not ready.
//                               the system's text for code 21 (the simulation
//                               ends it with "\r\n", as the system does)
//   drive A: file=/tmp/t/a.img cylinders=80 heads=2 sectors=18 sector-size=512 media=2
//                               a drive; the values shown are the defaults, a
//                               1.44 MB diskette; file= is required
//   fail write 21 after=2       two writes succeed, then writes fail with 21
//
// Calls that can be made to fail: version, open-file, open-drive, lock,
// geometry, alloc, read, write.
//
// Journal lines: "open-file PATH", "open-drive A:", "lock A:", "geometry A:",
// "alloc SIZE", "read GOT", "write A: SIZE", "unlock A:", "close NAME",
// "free SIZE", and "failed CALL CODE" for every call that failed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Call { kVersion, kOpenFile, kOpenDrive, kLock, kGeometry, kAlloc, kRead, kWrite, kUnlock };

/// The name a call has in descriptions and in the journal.
std::string_view call_name(Call call);

/// Error codes the simulation raises by itself, as the system does.
namespace error {
constexpr std::uint32_t kInvalidFunction = 1;
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kNotReady = 21;
constexpr std::uint32_t kSectorNotFound = 27;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kNotLocked = 158;
}  // namespace error

struct Drive {
  std::string name;  // "A:"
  std::string file;  // the diskette's bytes
  std::int64_t cylinders = 80;
  std::uint32_t heads = 2;
  std::uint32_t sectors = 18;
  std::uint32_t sector_size = 512;
  std::uint32_t media = 2;

  std::uint64_t capacity() const {
    return static_cast<std::uint64_t>(cylinders) * heads * sectors * sector_size;
  }
};

struct Failure {
  std::uint32_t code = 0;
  unsigned after = 0;  // calls that succeed before the failures start
};

struct Description {
  std::uint32_t platform_id = 2;
  std::string journal;
  std::map<std::uint32_t, std::string> texts;
  std::vector<Drive> drives;
  std::map<Call, Failure> failures;
};

/// Parses a description.  On a bad statement returns nullopt and sets error to
/// "line N: what is wrong".
std::optional<Description> parse_description(std::string_view text, std::string& error);

/// The machine while the program runs.
class Machine {
 public:
  explicit Machine(Description description) : description_(std::move(description)) {}

  std::uint32_t platform_id() const { return description_.platform_id; }

  /// Counts one call; when the description makes this one fail, sets the
  /// last error, journals the failure and returns true.
  bool injected_failure(Call call);

  /// The call failed with code: sets the last error and journals it.
  void fail(Call call, std::uint32_t code);

  /// Appends a line to the journal, if there is one.
  void note(const std::string& line) const;

  /// The drive with this name (letters in any case), or null.
  const Drive* find_drive(std::string_view name) const;

  /// The system's text for code, or null when it has none.
  const std::string* text(std::uint32_t code) const;

  std::uint32_t last_error() const { return last_error_; }

 private:
  Description description_;
  std::map<Call, unsigned> calls_;
  std::uint32_t last_error_ = 0;
};

}  // namespace sim
