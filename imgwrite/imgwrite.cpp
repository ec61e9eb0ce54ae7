// imgwrite: copies a floppy image file raw onto a floppy drive, track by track.
//
//   imgwrite file drive:        for example: imgwrite boot.img A:
//
// It checks that it runs on Windows NT, locks the drive's volume, names the
// inserted medium, refuses anything that is not a floppy, and then writes the
// image one track at a time.  main is one straight sequence; every way out,
// the normal end included, goes through finish(), which reports, releases what
// the program holds and exits with 0 (copied), 1 (wrong use, wrong system or
// unsuitable medium) or 2 (a system call failed).

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

// What the program holds, released by finish().
platform::Handle image = platform::kInvalidHandle;
platform::Handle drive = platform::kInvalidHandle;
unsigned char* track_buffer = nullptr;
std::uint32_t track_size = 0;

constexpr int kCopied = 0;
constexpr int kRefused = 1;
constexpr int kSystemFailed = 2;

// Media types 1 to 10 are floppies the program writes to, announced by these
// lines; 11 is other removable media, 12 a fixed disk.
constexpr const char* kFloppyLines[] = {
    nullptr,
    "5.25\", 1.2MB, 512 bytes/sector",
    "3.5\", 1.44MB, 512 bytes/sector",
    "3.5\", 2.88MB, 512 bytes/sector",
    "3.5\", 20.8MB, 512 bytes/sector",
    "3.5\", 720KB, 512 bytes/sector",
    "5.25\", 360KB, 512 bytes/sector",
    "5.25\", 320KB, 512 bytes/sector",
    "5.25\", 320KB, 1024 bytes/sector",
    "5.25\", 180KB, 512 bytes/sector",
    "5.25\", 160KB, 512 bytes/sector",
};
constexpr std::uint32_t kLastFloppyType = 10;
constexpr std::uint32_t kRemovableMedia = 11;
constexpr std::uint32_t kFixedMedia = 12;

void release_all() {
  if (image != platform::kInvalidHandle) platform::close_handle(image);
  if (drive != platform::kInvalidHandle) {
    platform::device_control(drive, platform::Control::kUnlockVolume, nullptr, 0);
    platform::close_handle(drive);
  }
  if (track_buffer != nullptr) platform::decommit_memory(track_buffer, track_size);
}

// The system's texts end in a line break; the report supplies its own.
int length_without_line_break(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  return static_cast<int>(length);
}

// Reports format (if any) on standard error, releases everything and exits
// with level.  From level 2 on, the report names the system's error: its text
// for the thread's last error code follows " -- ".
[[noreturn]] __attribute__((format(printf, 2, 3)))
void finish(int level, const char* format = nullptr, ...) {
  const platform::ErrorCode error = platform::last_error();
  char* text = level >= kSystemFailed ? platform::system_text(error) : nullptr;
  if (format != nullptr) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (level >= kSystemFailed) {
      const char* shown = text != nullptr ? text : "[FormatMessage failed]";
      std::fprintf(stderr, " -- %.*s\n", length_without_line_break(shown), shown);
    }
  }
  if (text != nullptr) platform::release_text(text);
  release_all();
  std::exit(level);
}

// Prints the line of a floppy medium; any other medium ends the program.
void announce_media(std::uint32_t media_type) {
  if (media_type >= 1 && media_type <= kLastFloppyType) {
    std::printf("%s\n", kFloppyLines[media_type]);
    return;
  }
  if (media_type == kRemovableMedia) finish(kRefused, "Unsupported media type");
  if (media_type == kFixedMedia) finish(kRefused, "No suicides today, please!");
  finish(kRefused, "Unknown media type");
}

// The program's own name: its path cut after the last path separator.
const char* program_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (std::strchr(platform::kPathSeparators, *p) != nullptr) name = p + 1;
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t platform_id = 0;
  if (!platform::query_platform_id(platform_id)) finish(kSystemFailed, "GetVersionEx()");
  if (platform_id != platform::kPlatformWindowsNT) {
    finish(kRefused, "This program works under Windows NT only\n");
  }
  if (argc != 3) finish(kRefused, "Usage: %s file drive:\n", program_name(argc > 0 ? argv[0] : ""));
  const char* const file_name = argv[1];
  const char* const drive_name = argv[2];
  if (std::strlen(drive_name) != 2) finish(kRefused, "Invalid arg -- %s", drive_name);
  char volume_name[8];
  std::snprintf(volume_name, sizeof volume_name, "\\\\.\\%s", drive_name);

  image = platform::open_existing(file_name, platform::Access::kRead);
  if (image == platform::kInvalidHandle) finish(kSystemFailed, "Could not open %s", file_name);
  drive = platform::open_existing(volume_name, platform::Access::kReadWrite);
  if (drive == platform::kInvalidHandle) finish(kSystemFailed, "Could not open %s", drive_name);
  if (!platform::device_control(drive, platform::Control::kLockVolume, nullptr, 0)) {
    finish(kSystemFailed, "Could not lock %s", drive_name);
  }
  platform::DiskGeometry geometry{};
  if (!platform::device_control(drive, platform::Control::kGetDriveGeometry, &geometry,
                                sizeof geometry)) {
    finish(kSystemFailed, "Could not get disk information for %s", drive_name);
  }
  announce_media(geometry.media_type);

  track_size = geometry.bytes_per_sector * geometry.sectors_per_track;
  track_buffer = static_cast<unsigned char*>(platform::commit_memory(track_size));
  if (track_buffer == nullptr) {
    finish(kSystemFailed, "VirualAlloc(): %d bytes", static_cast<int>(track_size));
  }
  std::printf("bufsize is %d\n", static_cast<int>(track_size));

  long long total = 0;
  std::uint32_t got = 0;
  while (platform::read_file(image, track_buffer, track_size, got) && got > 0) {
    // A short last read leaves the rest of the track blank, never stale.
    if (got < track_size) std::memset(track_buffer + got, 0, track_size - got);
    std::uint32_t put = 0;
    if (!platform::write_file(drive, track_buffer, track_size, put)) {
      finish(kSystemFailed, "WriteFile(): %s", drive_name);
    }
    total += got;
  }
  if (platform::last_error() != 0) finish(kSystemFailed, "ReadFile(): %s", file_name);
  std::printf("%lld bytes written\n", total);
  finish(kCopied);
}
